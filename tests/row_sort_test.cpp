// Sorting by compact keys: the order of a plain stable sort over whole values, for
// texts and blobs that share long beginnings, differ only in their length or past
// a zero byte, and for numbers of both kinds; with ties read whole at once and
// ordered 8 bytes at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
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
  };
  const Case cases[] = {
      {"ascending, ties read whole", false, size_t{64} << 20, false},
      {"descending, ties read whole", true, size_t{64} << 20, false},
      {"ascending, ties 8 bytes at a time", false, 0, false},
      {"descending, ties 8 bytes at a time", true, 0, false},
      {"every other row, ties read whole", false, size_t{64} << 20, true},
      {"every other row, ties 8 bytes at a time", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The list's own order as the input, so that equals keep it.
    std::vector<uint32_t> own = store.DisplayOrder();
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

}  // namespace
