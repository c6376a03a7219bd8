// Row extraction of format 2.1 tables: walk order, progress and log, stop requests,
// the decoding of keys and fields, and damaged trees and records.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/table_key.h"
#include "tests/support/reader_run.h"
#include "tests/support/format2_builder.h"
#include "tests/support/format2_session.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::RowKey;
using testing_support::V2Bytes;
using testing_support::V2Image;
using testing_support::V2RowRecord;
using testing_support::V2SchemaRecord;
using testing_support::V2Session;
using Fields = std::vector<std::optional<std::string>>;
using Rows = std::vector<std::vector<std::string>>;

// Builds small format 2.1 files in memory, writes them to a temporary directory and loads their
// first table through a recording host. The tests then check the rows delivered, the progress
// positions and the last log line. LoadedTable does the opening, the column setup and the load in
// one step, and its helpers read the host's record back as UTF-8 text. WalkImage gives a nine-row,
// three-level tree that the walk-order, stop and tree-damage tests share; the value and
// record-damage tests put a single row on the root page. kRoot is the root page number that
// TableImage writes into the schema.
constexpr uint32_t kRoot = 3;

// A file with one table whose root is page 3; the test writes the table's pages.
V2Image TableImage(const std::string& statement) {
  V2Image image;
  image.AddPage();
  // The schema row's root field names kRoot, so each test writes the table's content with
  // WriteBTreePage(kRoot, ...).
  image.WriteBTreePage(2, {{0, RowKey(1), V2SchemaRecord("table", "t", "t", kRoot, statement)}});
  return image;
}

// Stops the load once a given number of rows has been inserted.
class StoppingHost : public RecordingHost {
 public:
  explicit StoppingHost(int stop_after) : stop_after_(stop_after) {}
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override {
    const int64_t index = RecordingHost::InsertRow(position, first_cell);
    // The flag is set only after the row has been inserted, so the stop_after-th row is still
    // delivered.
    if (++inserted_ == stop_after_) Session().StopRequested = true;
    return index;
  }

 private:
  int stop_after_;
  int inserted_ = 0;
};

// Parses a built file and calls LoadRows for its first table as the rows worker
// does; keeps the host's record of the load.
class LoadedTable {
 public:
  LoadedTable(const V2Image& image, RecordingHost& host, std::optional<uint32_t> root = {}) {
    testing_support::WriteBytes(dir_ / "t.db", image.Image());
    session_.emplace(host, dir_ / "t.db");
    // Rows left over from opening the file are cleared, and the progress positions reported so far
    // are counted, so that Positions() returns only those of this load.
    host.DeleteAllRows();
    positions_before_ = host.ProgressPositions().size();
    sqlite_ver2& parser = session_->parser();
    if (parser.catalog.tables.empty()) {
      ADD_FAILURE() << "no table";
      return;
    }
    // The table is copied, so overriding its root below leaves the parser's catalog as it was
    // parsed.
    CatalogTable table = parser.catalog.tables.at(0);
    for (size_t column = 0; column < table.columns.size(); ++column)
      host.InsertColumn(static_cast<int32_t>(column), ColumnHeading(table, column));
    // Without an override the root from the schema is kept; the tests override it with 0 or with a
    // page past the end of the file.
    table.root_page = root.value_or(table.root_page);
    testing_support::LoadInto(parser, host, table);
  }

  RecordingHost& host() { return session_->host(); }
  Rows Delivered() {
    Rows rows;
    for (const auto& row : host().DeliveredRows()) {
      std::vector<std::string> texts;
      for (const CString& cell : row) texts.push_back(platform::Utf16ToUtf8(cell));
      rows.push_back(std::move(texts));
    }
    return rows;
  }
  std::vector<std::string> FirstColumn() {
    std::vector<std::string> ids;
    // An empty row contributes an empty string, so the list stays aligned with Delivered().
    for (const auto& row : Delivered()) ids.push_back(row.empty() ? "" : row[0]);
    return ids;
  }
  std::vector<uint64_t> Positions() {
    const auto all = host().ProgressPositions();
    return std::vector<uint64_t>(all.begin() + static_cast<std::ptrdiff_t>(positions_before_), all.end());
  }
  std::string LastLogLine() {
    const auto lines = host().LogLines();
    return lines.empty() ? "" : platform::Utf16ToUtf8(lines.back());
  }

 private:
  testing_support::TempDir dir_;
  std::optional<V2Session> session_;
  size_t positions_before_ = 0;
};

// --- walk order, progress, stop -----------------------------------------------------

// Root page 3: rows 10 and 20 with left children 4 and 5, right child 6. Page 4:
// row 5 with left child 7, right child 8. Leaves: 7 (rows 1, 2), 8 (6), 5 (15),
// 6 (25, 26).
V2Image WalkImage() {
  // Pages are added until page 8 exists, because the tree uses pages 3 to 8.
  V2Image image = TableImage("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  while (image.page_count() < 8) image.AddPage();
  auto row = [](uint32_t left, int32_t id) {
    // The first field is stored as null, so the INTEGER PRIMARY KEY column shows the row key
    // instead, as the value tests check.
    return V2Image::Cell{left, RowKey(id), V2RowRecord({std::nullopt, "r" + std::to_string(id)})};
  };
  // The third argument is the page's right child, which is followed after the left children of its
  // cells.
  image.WriteBTreePage(3, {row(4, 10), row(5, 20)}, 6);
  image.WriteBTreePage(4, {row(7, 5)}, 8);
  image.WriteBTreePage(7, {row(0, 1), row(0, 2)});
  image.WriteBTreePage(8, {row(0, 6)});
  image.WriteBTreePage(5, {row(0, 15)});
  image.WriteBTreePage(6, {row(0, 25), row(0, 26)});
  return image;
}

// Each page's own rows come before its children. Root 3 gives 10 and 20. Its left child 4 gives 5,
// then 4's children 7 (1, 2) and 8 (6). Page 5 gives 15, and the right child 6 gives 25 and 26.
const std::vector<std::string> kWalkOrder = {"10", "20", "5", "1", "2", "6", "15", "25", "26"};

TEST(V2RowsTest, WalksEachPageThenItsChildrenDepthFirst) {
  RecordingHost host;
  LoadedTable table(WalkImage(), host);
  EXPECT_EQ(table.FirstColumn(), kWalkOrder);
  // Index 3 is the first row of leaf 7, checked whole: key 1 and text r1.
  EXPECT_EQ(table.Delivered()[3], (std::vector<std::string>{"1", "r1"}));
  EXPECT_EQ(table.LastLogLine(), "Table thave9 entry");
  // The range is the row count, and each row reports its running number as its position.
  EXPECT_EQ(host.ProgressRange(), 9u);
  EXPECT_EQ(table.Positions(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(V2RowsTest, ATableWithoutRowsLogsACountOfNothing) {
  struct Case {
    const char* label;
    std::optional<uint32_t> root;
  };
  // Three ways to end up with no rows: an empty root page, root 0, and root 4000, far past the end
  // of the file.
  for (const Case& c : {Case{"empty root page", std::nullopt}, Case{"root page 0", 0u},
                        Case{"root page beyond the file", 4000u}}) {
    SCOPED_TRACE(c.label);
    V2Image image = TableImage("CREATE TABLE t (a)");
    // The root page is written empty in each case, so only the root override differs between them.
    image.WriteBTreePage(kRoot, {});
    RecordingHost host;
    LoadedTable table(image, host, c.root);
    EXPECT_TRUE(table.Delivered().empty());
    EXPECT_EQ(table.LastLogLine(), "Table thave0 entry");
    EXPECT_EQ(host.ProgressRange(), 0u);
  }
}

struct StopCase {
  const char* name;
  int stop_after;
  std::vector<uint64_t> positions;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class V2StopTest : public testing::TestWithParam<StopCase> {};

// The rows read before the stop stay; no further row or child page is read. On its
// way out, each level of the walk that still had a child to follow reports the stop,
// with 0 below the root and the row count at the root; the level that read the
// last row reports 0.
TEST_P(V2StopTest, KeepsTheRowsReadSoFar) {
  StoppingHost host(GetParam().stop_after);
  LoadedTable table(WalkImage(), host);
  // Only the first stop_after rows of kWalkOrder may be delivered.
  EXPECT_EQ(table.FirstColumn(),
            std::vector<std::string>(kWalkOrder.begin(), kWalkOrder.begin() + GetParam().stop_after));
  EXPECT_EQ(table.Positions(), GetParam().positions);
}

// Stopping at the root after one row gives positions 1, then the row count 9. Stopping after four
// rows, in leaf 7, gives 1 to 4, two zeros and then 9. Stopping on the last row gives 1 to 9 and a
// closing 0.
INSTANTIATE_TEST_SUITE_P(Stops, V2StopTest,
                         testing::Values(StopCase{"on_the_root_page", 1, {1, 9}},
                                         StopCase{"two_levels_down", 4, {1, 2, 3, 4, 0, 0, 9}},
                                         StopCase{"at_the_last_child", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// --- keys and fields ------------------------------------------------------------------

struct ValueCase {
  const char* label;
  // The row key; the cases span -5 to 2147483647, the largest signed 32-bit value.
  int32_t key;
  // The fields as stored in the record; nullopt writes a null.
  Fields stored;
  // The texts expected in the grid, one per column.
  std::vector<std::string> shown;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class V2ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(V2ValueTest, ShowsTheValueAsStored) {
  V2Image image = TableImage("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  image.WriteBTreePage(kRoot, {{0, RowKey(GetParam().key), V2RowRecord(GetParam().stored)}});
  RecordingHost host;
  LoadedTable table(image, host);
  EXPECT_EQ(table.Delivered(), Rows{GetParam().shown});
}

const std::string kLong300(300, 'p');
// The text is built from increasing numbers, so a piece read twice or out of order would change
// it; the loop stops at the first length of at least 3000 characters.
const std::string kLong3000 = [] {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ",";
  return text;
}();
const std::string kLong70000(70000, 'q');

// In the key column a stored null shows the row key, while a stored value, as in stored_key_value,
// is shown in its place. A missing trailing field shows NULL. Text that is not valid UTF-8, as in
// eight_bit_text, is shown as the UTF-8 text listed. Long fields of 300, 3000 and 70000 bytes must
// come back whole, and so must the field after them.
INSTANTIATE_TEST_SUITE_P(
    Values, V2ValueTest,
    testing::Values(
        ValueCase{"key_column_shows_the_row_number", 7, {std::nullopt, "x", "y"}, {"7", "x", "y"}},
        ValueCase{"row_number_above_16_bits", 65537, {std::nullopt, "x", "y"}, {"65537", "x", "y"}},
        ValueCase{"largest_row_number", 2147483647, {std::nullopt, "x", "y"}, {"2147483647", "x", "y"}},
        ValueCase{"negative_row_number", -5, {std::nullopt, "x", "y"}, {"-5", "x", "y"}},
        ValueCase{"stored_key_value", 3, {"77", "x", "y"}, {"77", "x", "y"}},
        ValueCase{"null_and_empty_text", 1, {std::nullopt, std::nullopt, ""}, {"1", "NULL", ""}},
        ValueCase{"apostrophe", 1, {std::nullopt, "O'Brien", "x"}, {"1", "O'Brien", "x"}},
        ValueCase{"utf8_text", 1, {std::nullopt, "caf\xc3\xa9 \xe4\xb8\xad", "x"},
                  {"1", "caf\xc3\xa9 \xe4\xb8\xad", "x"}},
        ValueCase{"eight_bit_text", 1, {std::nullopt, "caf\xe9 na\xefve \x80", "x"},
                  {"1", "caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac", "x"}},
        ValueCase{"two_byte_offsets", 1, {std::nullopt, kLong300, "after"}, {"1", kLong300, "after"}},
        ValueCase{"three_byte_offsets", 1, {std::nullopt, kLong70000, "after"},
                  {"1", kLong70000, "after"}},
        ValueCase{"text_over_several_overflow_pages", 1, {std::nullopt, kLong3000, "after"},
                  {"1", kLong3000, "after"}},
        ValueCase{"fewer_fields_than_columns", 2, {std::nullopt, "x"}, {"2", "x", "NULL"}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

// --- damaged records and trees --------------------------------------------------------

struct RecordDamage {
  const char* label;
  // Builds the damaged file; it is called once per run of the test.
  std::function<V2Image()> build;
  // The two cells of the single row as shown.
  std::vector<std::string> shown;
};
void PrintTo(const RecordDamage& c, std::ostream* os) { *os << c.label; }

class V2RecordDamageTest : public testing::TestWithParam<RecordDamage> {};

TEST_P(V2RecordDamageTest, ShowsWhatCanBeRead) {
  RecordingHost host;
  LoadedTable table(GetParam().build(), host);
  EXPECT_EQ(table.Delivered(), Rows{GetParam().shown});
}

// Table t (a, b) with one row of the given data bytes.
V2Image RawRowImage(const V2Bytes& data) {
  // Two text columns and no integer key, so both cells come from the record bytes.
  V2Image image = TableImage("CREATE TABLE t (a TEXT, b TEXT)");
  // data goes in as the record bytes unchanged, so a test can pass bytes that no well-formed
  // record would have.
  image.WriteBTreePage(kRoot, {{0, RowKey(1), data}});
  return image;
}

// A row whose first field (2,000 bytes) runs over two overflow pages, pages 4 and 5;
// `patch` damages the chain.
V2Image ChainImage(uint32_t next_of_first_overflow_page) {
  V2Image image = RawRowImage(V2RowRecord({std::string(2000, 'a'), "tail"}));
  // Overwrites the first four bytes of overflow page 4, its link to the next page: 4000 points
  // past the file, and 4 points back to the page itself.
  image.Put32(4, 0, next_of_first_overflow_page);
  return image;
}

// 232 bytes in the cell and 1020 on the first overflow page, less 6 bytes of offsets.
const std::string kChainPrefix(232 + 1020 - 6, 'a');

// A field whose offset leaves the record, or whose offsets run backward, shows NULL, while an
// earlier readable field keeps its text. A broken overflow chain keeps the bytes read up to the
// break, kChainPrefix, and the field after it shows NULL.
INSTANTIATE_TEST_SUITE_P(
    Damage, V2RecordDamageTest,
    testing::Values(
        RecordDamage{"offsets_beyond_the_record", [] { return RawRowImage({3, 200, 250, 'x', 0}); },
                     {"x", "NULL"}},
        RecordDamage{"offsets_out_of_order", [] { return RawRowImage({3, 5, 4, 'a', 0, 'b', 0}); },
                     {"a", "NULL"}},
        RecordDamage{"offset_table_longer_than_the_record", [] { return RawRowImage({200}); },
                     {"NULL", "NULL"}},
        RecordDamage{"negative_data_size",
                     [] {
                       V2Image image = RawRowImage(V2RowRecord({"a", "b"}));
                       image.PageBytes(kRoot)[8 + 9] = 0x80;
                       return image;
                     },
                     {"NULL", "NULL"}},
        RecordDamage{"overflow_page_beyond_the_file", [] { return ChainImage(4000); },
                     {kChainPrefix, "NULL"}},
        RecordDamage{"overflow_chain_loops", [] { return ChainImage(4); }, {kChainPrefix, "NULL"}}),
    [](const testing::TestParamInfo<RecordDamage>& info) { return std::string(info.param.label); });

struct TreeDamage {
  const char* label;
  // Damages the WalkImage file before it is loaded.
  void (*patch)(V2Image&);
  // The first-column values expected, in delivery order.
  std::vector<std::string> order;
};
void PrintTo(const TreeDamage& c, std::ostream* os) { *os << c.label; }

class V2TreeDamageTest : public testing::TestWithParam<TreeDamage> {};

TEST_P(V2TreeDamageTest, WalksWhatCanBeReadOnce) {
  V2Image image = WalkImage();
  GetParam().patch(image);
  RecordingHost host;
  LoadedTable table(image, host);
  EXPECT_EQ(table.FirstColumn(), GetParam().order);
  // The progress range counts only the rows actually read, so it equals the number delivered.
  EXPECT_EQ(host.ProgressRange(), GetParam().order.size());
}

// Offsets of the two cells on page 7 as WalkImage writes them.
constexpr uint16_t kPage7First = 8;
// The offset of page 7's second cell, which follows the first cell.
constexpr uint16_t kPage7Second = 8 + 12 + 4 + 6;

// A link back to the root from leaf 8 is not followed again. A root right child set to page 4,
// which has already been walked, is not followed either, so 25 and 26 are lost; a right child at
// page 4000 loses the same two rows. Page 4's left child pointing at page 4 itself loses leaf 7
// (rows 1 and 2). A next-cell link looping back to the first cell still gives each row once. A
// next-cell link of 1020, past the page, ends page 7 after row 1.
INSTANTIATE_TEST_SUITE_P(
    Damage, V2TreeDamageTest,
    testing::Values(
        TreeDamage{"child_leads_back_to_the_root", [](V2Image& i) { i.Put32(8, 0, kRoot); }, kWalkOrder},
        TreeDamage{"child_leads_back_to_itself", [](V2Image& i) { i.Put32(4, 8, 4); },
                   {"10", "20", "5", "6", "15", "25", "26"}},
        TreeDamage{"child_page_beyond_the_file", [](V2Image& i) { i.Put32(kRoot, 0, 4000); },
                   {"10", "20", "5", "1", "2", "6", "15"}},
        TreeDamage{"page_shared_by_two_parents", [](V2Image& i) { i.Put32(kRoot, 0, 4); },
                   {"10", "20", "5", "1", "2", "6", "15"}},
        TreeDamage{"next_cell_loops", [](V2Image& i) { i.Put16(7, kPage7Second + 6, kPage7First); },
                   kWalkOrder},
        TreeDamage{"next_cell_past_the_page", [](V2Image& i) { i.Put16(7, kPage7First + 6, 1020); },
                   {"10", "20", "5", "1", "6", "15", "25", "26"}}),
    [](const testing::TestParamInfo<TreeDamage>& info) { return std::string(info.param.label); });

}  // namespace
