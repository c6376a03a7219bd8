// The record list's row store: list positions mapped onto rows kept in delivery
// order, compared with a list that really moves its rows; cells set in any order;
// texts larger than a block; texts of every character width, kept one byte a
// letter where they fit; readers while a writer appends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "catalog/recovered_data.h"
#include "viewer/host.h"
#include "viewer/row_store.h"

namespace {

using Table = std::vector<std::vector<CString>>;

// What a list control does with the same calls, one move at a time.
class ReferenceList {
 public:
  int64_t InsertRow(int64_t position, const CString& first) {
    const int64_t index = std::clamp<int64_t>(position, 0, static_cast<int64_t>(rows_.size()));
    rows_.insert(rows_.begin() + index, std::vector<CString>{first});
    return index;
  }
  void SetCell(int64_t row, int32_t column, const CString& text) {
    if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0) return;
    auto& cells = rows_[static_cast<size_t>(row)];
    if (cells.size() <= static_cast<size_t>(column)) cells.resize(static_cast<size_t>(column) + 1);
    cells[static_cast<size_t>(column)] = text;
  }
  const Table& rows() const { return rows_; }

 private:
  Table rows_;
};

Table Displayed(const RowStore& store) {
  Table out;
  for (int64_t p = 0; p < store.RowCount(); ++p) out.push_back(store.Row(p));
  return out;
}

// The display table with trailing empty cells dropped (the store keeps only the
// cells a row received; an explicitly set empty cell is the same to a reader).
Table Trimmed(Table table) {
  for (auto& row : table)
    while (!row.empty() && row.back().empty()) row.pop_back();
  return table;
}

CString Text(const std::string& ascii) { return CString(ascii.begin(), ascii.end()); }

TEST(RowStore, RowsInsertedAtPositionOneShowFirstThenNewestToOldest) {
  RowStore store;
  EXPECT_EQ(store.InsertRow(1, u"A"), 0);
  EXPECT_EQ(store.InsertRow(1, u"B"), 1);
  EXPECT_EQ(store.InsertRow(1, u"C"), 1);
  store.SetCell(1, 2, u"c2");  // the row just inserted
  EXPECT_EQ(Displayed(store), (Table{{u"A"}, {u"C", u"", u"c2"}, {u"B"}}));
  EXPECT_EQ(store.DeliveredRow(2), (std::vector<CString>{u"C", u"", u"c2"}));
  EXPECT_EQ(store.DeliveredIndex(1), 2);
  EXPECT_EQ(store.NewestDisplayRow(), 1);
  EXPECT_EQ(RowStore::InsertedDisplayRows(0, 3), (std::pair<int64_t, int64_t>{0, 2}));
  EXPECT_EQ(RowStore::InsertedDisplayRows(3, 5), (std::pair<int64_t, int64_t>{1, 2}));
  EXPECT_EQ(store.Cell(5, 0), u"");
  EXPECT_EQ(store.Cell(0, 9), u"");
}

// Scripts of insertions and cell changes, at the parsers' position and at any
// other, against a list that moves its rows.
TEST(RowStore, AgreesWithAListThatMovesItsRows) {
  struct Script {
    const char* name;
    int64_t other_position_every;  // 0: always position 1
    bool cells_out_of_order;
  };
  const Script scripts[] = {
      {"position 1 only, cells in order", 0, false},
      {"position 1 only, cells set again and backwards", 0, true},
      {"sometimes the top, the end or beyond it", 7, false},
      {"mixed positions and cell orders", 3, true},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    std::mt19937 random(7);
    RowStore store;
    ReferenceList reference;
    for (int r = 0; r < 400; ++r) {
      int64_t position = 1;
      if (script.other_position_every != 0 && r % script.other_position_every == 0)
        position = static_cast<int64_t>(random() % (reference.rows().size() + 3)) - 1;
      const CString first = Text("r" + std::to_string(r));
      const int64_t index = reference.InsertRow(position, first);
      ASSERT_EQ(store.InsertRow(position, first), index);
      for (int32_t column = 1; column < 5; ++column) {
        const CString text = Text(std::string(random() % 6, 'a' + column) + std::to_string(r));
        store.SetCell(index, column, text);
        reference.SetCell(index, column, text);
      }
      if (script.cells_out_of_order && reference.rows().size() > 1) {
        const auto row = static_cast<int64_t>(random() % reference.rows().size());
        const auto column = static_cast<int32_t>(random() % 7);
        const CString text = Text("late" + std::to_string(r));
        store.SetCell(row, column, text);
        reference.SetCell(row, column, text);
      }
    }
    ASSERT_EQ(store.RowCount(), static_cast<int64_t>(reference.rows().size()));
    EXPECT_EQ(Trimmed(Displayed(store)), Trimmed(reference.rows()));
  }
}

TEST(RowStore, TextsLargerThanABlockAndClear) {
  RowStore store;
  const CString huge(3'000'000, u'h');  // more than one block of text
  store.InsertRow(1, u"first");
  store.SetCell(0, 1, huge);
  store.InsertRow(1, huge);
  store.SetCell(1, 1, u"tail");
  for (int i = 0; i < 1000; ++i) store.InsertRow(1, Text(std::string(5000, 'x')));
  EXPECT_EQ(store.DeliveredRow(0), (std::vector<CString>{u"first", huge}));
  EXPECT_EQ(store.DeliveredRow(1), (std::vector<CString>{huge, u"tail"}));
  EXPECT_EQ(store.Cell(1, 0), CString(5000, u'x'));

  const uint64_t generation = store.Generation();
  store.Clear();
  EXPECT_EQ(store.RowCount(), 0);
  EXPECT_NE(store.Generation(), generation);
  EXPECT_EQ(store.InsertRow(1, u"again"), 0);
  EXPECT_EQ(Displayed(store), (Table{{u"again"}}));
}

// Delivers each row the parsers' way, checks it while it still grows and once
// later rows have followed it, through both the delivered and the display order.
TEST(RowStore, CellsKeepTheirTextsAtEveryCharacterWidthAndRowLength) {
  const CString kMax8(255, u'a');
  std::vector<CString> many_cells;
  for (int c = 0; c < 20000; ++c) many_cells.push_back(c % 3 == 0 ? CString() : Text(std::to_string(c)));
  struct Case {
    const char* name;
    Table rows;
  };
  const Case cases[] = {
      {"one byte a letter", {{u"abc", u"\u00e9t\u00e9", u"\u00ff"}, {u"x"}}},
      {"a wide letter in a later cell",
       {{u"plain", u"caf\u00e9", u"\u0100", u"\u4e2d\u6587"}, {u"after", u"\u00ff"}}},
      {"last one-byte letter and first wider one",
       {{u"\u00ff\u0100"}, {u"\u00ff"}, {u"\u0100"}, {u"\u00ff", u"\u0100", u"\u00ff"}}},
      {"NUL and control characters", {{CString(u"a\0b", 3), u"\x01", CString(1, u'\0')}}},
      {"surrogate pairs and a lone surrogate",
       {{u"\U0001F600", u"x\U00010000y"}, {CString(1, u'\xD800'), u"\u00e9"}}},
      {"empty cells", {{u"", u"", u"x", u""}, {u""}, {u"", u"\u4e2d", u""}}},
      {"row lengths at the end offset widths",
       {{kMax8},
        {kMax8, u"b"},
        {kMax8.substr(1), u"\u4e2d"},
        {CString(65535, u'c')},
        {CString(65534, u'c'), u"de"},
        {CString(70000, u'\u00e9'), u"\u0100", u"f"},
        {u"g", CString(65536, u'\u4e2d')}}},
      {"hundreds of cells", {many_cells, {u"\u4e2d", u"", u"z"}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RowStore store;
    for (size_t r = 0; r < test.rows.size(); ++r) {
      const std::vector<CString>& row = test.rows[r];
      const int64_t at = store.InsertRow(1, row[0]);
      for (size_t c = 1; c < row.size(); ++c) store.SetCell(at, static_cast<int32_t>(c), row[c]);
      ASSERT_EQ(store.DeliveredRow(static_cast<int64_t>(r)), row) << "growing row " << r;
    }
    store.InsertRow(1, u"next");
    const int64_t count = store.RowCount();
    for (size_t r = 0; r < test.rows.size(); ++r) {
      const auto delivered = static_cast<int64_t>(r);
      EXPECT_EQ(store.DeliveredRow(delivered), test.rows[r]) << "row " << r;
      const int64_t display = delivered == 0 ? 0 : count - delivered;
      const auto last = static_cast<int32_t>(test.rows[r].size() - 1);
      EXPECT_EQ(store.Cell(display, last), test.rows[r].back()) << "row " << r;
      EXPECT_EQ(store.Cell(display, last + 1), u"") << "row " << r;
    }
  }
}

// Rows delivered and later rewritten, older ones and the growing one, with texts
// that mix one-byte and wider letters, against a list that keeps them as given;
// the same store runs the script again after a Clear.
TEST(RowStore, RewritesWithWiderLettersAgreeWithAListAndSurviveClear) {
  const CString letters[] = {u"a", u"\u00e9", u"\u00ff", u"\u0100", u"\u4e2d", u"\U0001F600", u""};
  std::mt19937 random(11);
  auto text = [&](size_t max_letters, size_t wide_from) {
    CString out;
    const size_t count = random() % (max_letters + 1);
    for (size_t i = 0; i < count; ++i) out += letters[random() % wide_from];
    if (wide_from == std::size(letters) && random() % 4 == 0) out += u"\u0100";
    return out;
  };
  RowStore store;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first load" : "after Clear");
    if (pass == 1) store.Clear();
    ReferenceList reference;
    for (int r = 0; r < 300; ++r) {
      // Most rows start with one-byte letters only; some receive wider ones later.
      const CString first = text(4, 3);
      const int64_t index = reference.InsertRow(1, first);
      ASSERT_EQ(store.InsertRow(1, first), index);
      for (int32_t column = 1; column < 4; ++column) {
        const CString cell = text(r % 50 == 0 ? 150 : 6, column == 3 ? std::size(letters) : 3);
        store.SetCell(index, column, cell);
        reference.SetCell(index, column, cell);
      }
      for (int change = 0; change < 2; ++change) {
        const auto row = static_cast<int64_t>(random() % reference.rows().size());
        const auto column = static_cast<int32_t>(random() % 6);
        const CString cell = text(5, std::size(letters));
        store.SetCell(row, column, cell);
        reference.SetCell(row, column, cell);
      }
    }
    ASSERT_EQ(store.RowCount(), static_cast<int64_t>(reference.rows().size()));
    EXPECT_EQ(Trimmed(Displayed(store)), Trimmed(reference.rows()));
  }
}

// A reader on another thread sees only whole, consistent cells while the writer
// appends rows and fills them.
TEST(RowStore, ReadersWhileTheWriterAppends) {
  RowStore store;
  constexpr int kRows = 20000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    std::mt19937 random(3);
    while (!done.load()) {
      const int64_t count = store.RowCount();
      if (count == 0) continue;
      const int64_t row = static_cast<int64_t>(random() % static_cast<uint64_t>(count));
      const std::vector<CString> cells = store.Row(row);
      if (cells.empty()) {
        ++bad;
        continue;
      }
      for (size_t c = 1; c < cells.size(); ++c) {
        if (cells[c] != cells[0] + Text(std::to_string(c))) ++bad;
      }
    }
  });
  for (int r = 0; r < kRows; ++r) {
    const CString first = Text("row" + std::to_string(r) + "-");
    const int64_t index = store.InsertRow(1, first);
    for (int32_t c = 1; c < 4; ++c) store.SetCell(index, c, first + Text(std::to_string(c)));
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(store.RowCount(), kRows);
  EXPECT_EQ(store.Row(1), (std::vector<CString>{u"row19999-", u"row19999-1", u"row19999-2",
                                                u"row19999-3"}));
}

// A host that keeps the record list as texts only, the way the default
// AppendRecord hands them over.
class TextListHost : public Host {
 public:
  explicit TextListHost(RowStore& store) : store_(store) {}
  void SetProgressRange(uint64_t) override {}
  void SetProgressPosition(uint64_t) override {}
  void AppendLogLine(const CString&) override {}
  TreeItem InsertTreeItem(const CString&, TreeItem, InsertPosition) override { return kNoTreeItem; }
  void SetTreeItemData(TreeItem, int32_t) override {}
  void ExpandTreeItem(TreeItem) override {}
  int64_t InsertRow(int64_t position, std::u16string_view first) override { return store_.InsertRow(position, first); }
  void SetCell(int64_t row, int32_t column, std::u16string_view text) override { store_.SetCell(row, column, text); }
  MessageAnswer ShowMessage(const MessageBoxRequest&) override { return MessageAnswer::Ok; }

 private:
  RowStore& store_;
};

std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Rows kept as values show exactly the texts the same rows get as texts: every
// value type, both text encodings, zero bytes, short and ended-early records, row
// ids of either sign, and rows given as texts in between.
TEST(RowStore, TypedRowsShowTheTextsTheirRowsGetAsTexts) {
  std::vector<RecordRow> rows(7);
  rows[0].AddInteger(INT64_MIN);
  rows[0].AddReal(0.1);
  rows[0].AddBytes(ValueType::Text, std::string_view("caf\xC3\xA9\0tail", 10));
  rows[0].AddNull();
  rows[1].encoding = TextEncoding::Utf16LittleEndian;
  rows[1].AddBytes(ValueType::Text, Utf16Le(u"\u4E2D\u6587 text"));
  rows[1].AddBytes(ValueType::Blob, std::string("\0\1\2", 3));
  rows[1].AddReal(-1e300);
  rows[2].AddInteger(7);  // a short but whole record: the other cells empty
  rows[3].AddInteger(8);
  rows[3].AddBytes(ValueType::Text, "cut", true);  // ended early: two cells only
  rows[4].encoding = TextEncoding::Utf16BigEndian;
  rows[4].AddBytes(ValueType::Text, std::string("\0A\0B\0", 5));  // an odd last byte
  rows[4].AddAbsent();
  rows[4].AddInteger(-1);
  rows[5].complete = false;  // abandoned after its first value
  rows[5].AddReal(3.5);
  rows[6].AddBytes(ValueType::Text, std::string(70000, 'x'));  // wider end offsets
  rows[6].AddInteger(INT64_MAX);
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].has_row_id = i % 2 == 0;
    rows[i].row_id = static_cast<int64_t>(i) * -3;
  }
  constexpr int32_t kColumns = 4;

  RowStore as_texts, as_values;
  TextListHost host(as_texts);
  for (size_t i = 0; i < rows.size(); ++i) {
    host.AppendRecord(rows[i], kColumns);
    as_values.AppendRecord(rows[i], CellsToFill(rows[i], kColumns));
    if (i == 3) {
      // A row given as texts in the middle.
      host.InsertRow(1, u"plain");
      as_values.InsertRow(1, u"plain");
    }
  }
  EXPECT_EQ(Displayed(as_values), Displayed(as_texts));
  EXPECT_EQ(as_values.Row(0), (std::vector<CString>{u"-9223372036854775808", u"0.100000", u"caf\u00E9", u"NULL"}))
      << "the first row delivered stays first";

  // The values read back as they were handed over.
  for (size_t i = 0; i < rows.size(); ++i) {
    const int64_t delivered = static_cast<int64_t>(i < 4 ? i : i + 1);
    RecordRow back;
    ASSERT_TRUE(as_values.DeliveredRecord(delivered, back));
    const StoredRowInfo info = as_values.DeliveredInfo(delivered);
    EXPECT_TRUE(info.typed);
    EXPECT_EQ(info.has_row_id, rows[i].has_row_id) << i;
    if (rows[i].has_row_id) EXPECT_EQ(info.row_id, rows[i].row_id) << i;
    EXPECT_EQ(back.encoding, rows[i].encoding) << i;
    for (int32_t c = 0; c < static_cast<int32_t>(back.values.size()); ++c) {
      const Value& want = rows[i].At(static_cast<size_t>(c));
      const StoredValue got = as_values.DeliveredValue(delivered, c);
      EXPECT_EQ(got.type, want.type) << i << "," << c;
      EXPECT_EQ(got.integer, want.integer) << i << "," << c;
      EXPECT_EQ(got.real, want.real) << i << "," << c;
      EXPECT_EQ(got.cut_short, want.cut_short) << i << "," << c;
      EXPECT_EQ(got.bytes, std::string(rows[i].BytesOf(want))) << i << "," << c;
      EXPECT_EQ(back.BytesOf(back.values[static_cast<size_t>(c)]), rows[i].BytesOf(want)) << i << "," << c;
    }
  }
  // The row given as texts reads back as UTF-16 text.
  EXPECT_FALSE(as_values.DeliveredInfo(4).typed);
  EXPECT_EQ(as_values.DeliveredValue(4, 0).bytes, Utf16Le(u"plain"));
}

TEST(RowStore, ATypedRowKeepsItsOriginAndBecomesTextsWhenACellIsSet) {
  RowStore store;
  RecordRow row;
  row.has_row_id = true;
  row.row_id = 42;
  row.origin = {RowSource::FreelistPage, RowStatus::Deleted, 123456789012, 4000};
  row.AddInteger(1);
  row.AddBytes(ValueType::Blob, "\xFF\xFE");
  store.AppendRecord(row, 3);
  const StoredRowInfo info = store.DeliveredInfo(0);
  EXPECT_EQ(info.origin.source, RowSource::FreelistPage);
  EXPECT_EQ(info.origin.status, RowStatus::Deleted);
  EXPECT_EQ(info.origin.page, 123456789012u);
  EXPECT_EQ(info.origin.cell_offset, 4000u);
  EXPECT_EQ(info.cells, 3u);
  EXPECT_EQ(store.Row(0), (std::vector<CString>{u"1", u"< Blob Data >", u""}));

  store.SetCell(0, 1, u"changed");
  EXPECT_EQ(store.Row(0), (std::vector<CString>{u"1", u"changed", u""}));
  EXPECT_FALSE(store.DeliveredInfo(0).typed);
}

}  // namespace

namespace {

// A recovered set is shown where it is kept: in the order rows appended at
// position 1 would take, typed, with the set's columns (Absent past a short row's
// values) and an origin cell in the row's own encoding; it stays readable when its
// owner lets it go, the writers leave it alone and Clear ends it.
TEST(RowStore, ShowsARecoveredSetTypedWithItsOrigin) {
  auto set = std::make_shared<RecoveredSet>();
  for (int64_t id = 1; id <= 3; ++id) {
    RecordRow row;
    row.has_row_id = id != 2;
    row.row_id = id;
    row.origin = {RowSource::FreelistPage, RowStatus::Deleted, 7, static_cast<uint32_t>(100 * id)};
    row.encoding = id == 3 ? TextEncoding::Utf16BigEndian : TextEncoding::Utf8;
    row.AddInteger(id * 10);
    if (id != 2) row.AddBytes(ValueType::Text, id == 3 ? std::string("\0z", 2) : std::string("a"));
    set->rows.Add(row);
  }
  RowStore store;
  store.InsertRow(1, u"dropped");
  const uint64_t generation = store.Generation();
  store.ShowRecoveredSet(set, 2);
  const std::weak_ptr<RecoveredSet> watch = set;
  set.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_NE(store.Generation(), generation);

  ASSERT_EQ(store.RowCount(), 3);
  EXPECT_EQ(store.DisplayOrder(), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(store.Row(1), (std::vector<CString>{u"30", u"z", u"freelist page 7, deleted, whole record"}));
  EXPECT_EQ(store.DeliveredRow(1), (std::vector<CString>{u"20", u"", u"freelist page 7, deleted, whole record"}));
  EXPECT_EQ(store.DeliveredValue(0, 0).type, ValueType::Integer);
  EXPECT_EQ(store.DeliveredValue(1, 1).type, ValueType::Absent);
  EXPECT_EQ(store.DeliveredValue(2, 2).bytes.substr(0, 4), std::string("\0f\0r", 4));  // UTF-16BE
  const StoredRowInfo info = store.DeliveredInfo(2);
  EXPECT_TRUE(info.typed && info.has_row_id);
  EXPECT_EQ(info.row_id, 3);
  EXPECT_EQ(info.origin.cell_offset, 300u);
  EXPECT_FALSE(store.DeliveredInfo(1).has_row_id);
  RecordRow back;
  ASSERT_TRUE(store.DeliveredRecord(2, back));
  EXPECT_EQ(back.encoding, TextEncoding::Utf16BigEndian);
  ASSERT_EQ(back.values.size(), 3u);
  EXPECT_EQ(back.At(0).integer, 30);

  store.InsertRow(1, u"ignored");
  store.SetCell(0, 0, u"ignored");
  EXPECT_EQ(store.RowCount(), 3);
  EXPECT_EQ(store.Cell(0, 0), u"10");
  store.Clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(store.RowCount(), 0);
}

// The display order of more rows than one slice of its copy, in the list's own
// order and in an order of the rows' own places (rows put at the end).
TEST(RowStore, DisplayOrderOfManyRowsInEitherOrder) {
  constexpr uint32_t kRows = 150'000;
  for (const bool at_end : {false, true}) {
    RowStore store;
    for (uint32_t r = 0; r < kRows; ++r) store.InsertRow(at_end ? r : 1, u"x");
    const std::vector<uint32_t> order = store.DisplayOrder();
    ASSERT_EQ(order.size(), kRows) << at_end;
    for (const uint32_t p : {0u, 1u, 65'535u, 65'536u, 131'072u, kRows - 1})
      EXPECT_EQ(order[p], at_end ? p : (p == 0 ? 0 : kRows - p)) << at_end << " " << p;
  }
}

}  // namespace
