// Sorting by compact keys: the order of a plain stable sort over whole values, for
// texts and blobs that share long beginnings, differ only in their length or past
// a zero byte, and for numbers of both kinds; with ties read whole at once and
// ordered 8 bytes at a time. A sort told to stop reads few rows after that.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "viewer/row_sort.h"
#include "viewer/row_store.h"

namespace {

struct Cell {
  ValueType type = ValueType::Absent;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // UTF-8 without zeros for texts, any bytes for blobs
};

int Rank(const Cell& cell) {
  switch (cell.type) {
    case ValueType::Absent: return 0;
    case ValueType::Null: return 1;
    case ValueType::Integer:
    case ValueType::Real: return 2;
    case ValueType::Text: return 3;
    case ValueType::Blob: return 4;
  }
  return 0;
}

// The order row_sort.h describes, over whole values.
int Reference(const Cell& a, const Cell& b) {
  if (Rank(a) != Rank(b)) return Rank(a) < Rank(b) ? -1 : 1;
  if (Rank(a) == 2) {
    const long double x = a.type == ValueType::Real ? a.real : a.integer;
    const long double y = b.type == ValueType::Real ? b.real : b.integer;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (Rank(a) < 2) return 0;
  const int order = a.bytes.compare(b.bytes);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::vector<Cell> Cells(size_t count) {
  std::mt19937 random(7);
  const std::string stems[] = {"customer ", "customer 1234567", "", "\xC3\xA9t\xC3\xA9 ", "a"};
  std::vector<Cell> cells;
  for (size_t i = 0; i < count; ++i) {
    Cell cell;
    switch (random() % 8) {
      case 0: cell.type = ValueType::Null; break;
      case 1:
        cell.type = ValueType::Integer;
        cell.integer = static_cast<int64_t>(random() % 200) - 100;
        break;
      case 2:
        cell.type = ValueType::Real;
        cell.real = (static_cast<double>(random() % 400) - 200) / 4;
        break;
      case 3: {
        cell.type = ValueType::Blob;
        cell.bytes = std::string(random() % 20, '\0');
        for (char& c : cell.bytes) c = static_cast<char>(random() % 3);  // zeros among them
        break;
      }
      case 4: cell.type = ValueType::Absent; break;
      default:
        cell.type = ValueType::Text;
        cell.bytes = stems[random() % 5] + std::to_string(random() % 300);
        if (random() % 4 == 0) cell.bytes += std::string(random() % 30, 'x');
        break;
    }
    cells.push_back(cell);
  }
  return cells;
}

TEST(RowSort, CompactKeysGiveTheOrderOfWholeValues) {
  const std::vector<Cell> cells = Cells(3000);
  RowStore store;
  RecordRow row;
  for (const Cell& cell : cells) {
    row.Clear();
    switch (cell.type) {
      case ValueType::Absent: break;
      case ValueType::Null: row.AddNull(); break;
      case ValueType::Integer: row.AddInteger(cell.integer); break;
      case ValueType::Real: row.AddReal(cell.real); break;
      case ValueType::Text:
      case ValueType::Blob: row.AddBytes(cell.type, cell.bytes); break;
    }
    if (cell.type == ValueType::Absent) {
      row.complete = false;
      store.AppendRecord(row, 0);
    } else {
      store.AppendRecord(row, 1);
    }
  }
  struct Case {
    const char* label;
    bool descending;
    size_t whole_bytes;
    bool every_other_row;  // a part of the rows, not every row of the store
    bool delivery_order = false;  // every row, in delivery order instead of the list's own
  };
  const Case cases[] = {
      {"ascending, ties read whole", false, size_t{64} << 20, false},
      {"descending, ties read whole", true, size_t{64} << 20, false},
      {"ascending, ties 8 bytes at a time", false, 0, false},
      {"descending, ties 8 bytes at a time", true, 0, false},
      {"every other row, ties read whole", false, size_t{64} << 20, true},
      {"every other row, ties 8 bytes at a time", true, 0, true},
      {"every row in delivery order, ties read whole", false, size_t{64} << 20, false, true},
      {"every row in delivery order, ties 8 bytes at a time", true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The list's own order as the input, so that equals keep it.
    std::vector<uint32_t> own = store.DisplayOrder();
    if (c.delivery_order) std::sort(own.begin(), own.end());
    if (c.every_other_row)
      own.erase(std::remove_if(own.begin(), own.end(), [](uint32_t row) { return row % 2 == 1; }), own.end());
    std::vector<uint32_t> expected = own;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return c.descending ? Reference(cells[b], cells[a]) < 0 : Reference(cells[a], cells[b]) < 0;
    });
    std::vector<uint32_t> rows = own;
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(SortRowsWithin(store, 0, c.descending, rows, cancel, c.whole_bytes));
    EXPECT_EQ(rows, expected);
  }
}

// Every value of the column shares its first bytes ("customer 17", "customer 4"):
// the first window orders nothing, and the order comes from the bytes after it.
TEST(RowSort, TextsThatAllShareTheirFirstWindowSortByWhatFollows) {
  RowStore store;
  RecordRow row;
  std::vector<std::string> texts;
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Numbers of 1 to 12 digits, so that some values end inside the second window,
    // and repeats, so that equals keep the list's order.
    texts.push_back("customer " + std::to_string(random() % (i % 3 == 0 ? 50u : 1000000000000u)));
    row.Clear();
    row.AddBytes(ValueType::Text, texts.back());
    store.AppendRecord(row, 1);
  }
  struct Case {
    const char* label;
    bool descending;
    size_t whole_bytes;
  };
  for (const Case c : {Case{"ascending, ties read whole", false, size_t{64} << 20},
                       Case{"descending, ties 8 bytes at a time", true, 0},
                       Case{"ascending, ties 8 bytes at a time", false, 0}}) {
    SCOPED_TRACE(c.label);
    std::vector<uint32_t> rows = store.DisplayOrder();
    std::vector<uint32_t> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return c.descending ? texts[b] < texts[a] : texts[a] < texts[b];
    });
    const std::atomic<bool> cancel{false};
    ASSERT_TRUE(SortRowsWithin(store, 0, c.descending, rows, cancel, c.whole_bytes));
    EXPECT_EQ(rows, expected);
  }
}

// Rows kept as their place, read again through this reader, which counts the rows
// it is asked for and raises `stop` at the `stop_at`-th.
class CountingReader final : public RowPlaceReader {
 public:
  CountingReader(std::atomic<bool>& stop, size_t stop_at) : stop_(stop), stop_at_(stop_at) {}
  bool Read(uint32_t page, uint32_t, RecordRow& out) override {
    if (++reads == stop_at_) stop_ = true;
    out.Clear();
    out.AddBytes(ValueType::Text, "customer " + std::to_string(page % 1000));
    return true;
  }
  size_t reads = 0;

 private:
  std::atomic<bool>& stop_;
  size_t stop_at_;
};

// The window sorts tens of millions of rows; Stop and a new click must end a sort
// within a few thousand rows, in every round that reads the rows.
TEST(RowSort, AStoppedSortReadsFewRowsMore) {
  constexpr uint32_t kRows = 200000;
  struct Case {
    const char* what;
    size_t stop_at;  // the row read at which the stop comes
  };
  for (const Case c : {Case{"first round", 1000}, Case{"first round, late", 150000},
                       Case{"a round of ties", kRows + 5000}}) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> stop{false};
    auto reader = std::make_shared<CountingReader>(stop, c.stop_at);
    RowStore store;
    store.ReadPlacesWith(reader, 1);
    RecordRow row;
    row.AddBytes(ValueType::Text, "x");
    row.rereadable = true;
    row.origin.source = RowSource::LiveTree;
    row.origin.status = RowStatus::Live;
    for (uint32_t r = 0; r < kRows; ++r) {
      row.origin.page = r + 1;
      store.AppendRecord(row, 1);
    }
    ASSERT_EQ(store.PlacedRows(), kRows);
    std::vector<uint32_t> rows = store.DisplayOrder();
    EXPECT_FALSE(SortRowsWithin(store, 0, false, rows, stop, 0));
    EXPECT_LE(reader->reads, c.stop_at + 8192);
  }
}

}  // namespace
