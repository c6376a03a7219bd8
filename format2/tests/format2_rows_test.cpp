// Row extraction of format 2.1 tables: walk order, progress and log, stop requests,
// the decoding of keys and fields, and damaged trees and records.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format2/sqlite_ver2.h"
#include "tests/support/format2_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"
#include "tests/support/typed_cells.h"

namespace {

using testing_support::Int;
using testing_support::kNull;
using testing_support::RowKey;
using testing_support::Text;
using testing_support::V2Bytes;
using testing_support::V2Image;
using testing_support::V2RowRecord;
using testing_support::V2SchemaRecord;
using Fields = std::vector<std::optional<std::string>>;
using Rows = std::vector<testing_support::TypedRow>;

constexpr uint32_t kRoot = 3;

// A file with one table whose root is page 3; the test writes the table's pages.
V2Image TableImage(const std::string& statement) {
  V2Image image;
  image.AddPage();
  image.WriteBTreePage(2, {{0, RowKey(1), V2SchemaRecord("table", "t", "t", kRoot, statement)}});
  return image;
}

// Parses a built file as the session does (pages of 1024 bytes, texts confirmed
// as UTF-8) and loads its first table, at `root` when given; keeps the rows and
// what the load reported.
class LoadedTable {
 public:
  explicit LoadedTable(const V2Image& image, std::optional<uint32_t> root = {}, size_t stop_after = 0) {
    testing_support::WriteBytes(dir_ / "t.db", image.Image());
    testing_support::ReadOptions options;
    options.page_size = 1024;
    options.text = testing_support::TextChoice{true, false};
    testing_support::ParsedFile parsed(std::make_unique<sqlite_ver2>(), dir_ / "t.db", options);
    if (parsed.catalog().tables.empty()) {
      ADD_FAILURE() << "no table";
      return;
    }
    CatalogTable table = parsed.catalog().tables.at(0);
    table.root_page = root.value_or(table.root_page);
    loaded_ = parsed.Load(table, stop_after);
  }

  Rows Delivered() const { return testing_support::TypedCells(loaded_.rows); }
  std::vector<std::string> FirstColumn() const {
    std::vector<std::string> ids;
    for (const auto& row : Delivered()) ids.push_back(row.empty() ? "" : row[0]);
    return ids;
  }
  const std::vector<uint64_t>& Positions() const { return loaded_.report.positions; }
  uint64_t Range() const { return loaded_.report.range; }
  std::string LastNote() const { return loaded_.report.notes.empty() ? "" : loaded_.report.notes.back(); }

 private:
  testing_support::TempDir dir_;
  testing_support::LoadedRows loaded_;
};

// --- walk order, progress, stop -----------------------------------------------------

// Root page 3: rows 10 and 20 with left children 4 and 5, right child 6. Page 4:
// row 5 with left child 7, right child 8. Leaves: 7 (rows 1, 2), 8 (6), 5 (15),
// 6 (25, 26).
V2Image WalkImage() {
  V2Image image = TableImage("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  while (image.page_count() < 8) image.AddPage();
  auto row = [](uint32_t left, int32_t id) {
    return V2Image::Cell{left, RowKey(id), V2RowRecord({std::nullopt, "r" + std::to_string(id)})};
  };
  image.WriteBTreePage(3, {row(4, 10), row(5, 20)}, 6);
  image.WriteBTreePage(4, {row(7, 5)}, 8);
  image.WriteBTreePage(7, {row(0, 1), row(0, 2)});
  image.WriteBTreePage(8, {row(0, 6)});
  image.WriteBTreePage(5, {row(0, 15)});
  image.WriteBTreePage(6, {row(0, 25), row(0, 26)});
  return image;
}

// The key column's values: each row's number, as its stored key is NULL.
const std::vector<std::string> kWalkOrder = {Int(10), Int(20), Int(5), Int(1), Int(2),
                                             Int(6),  Int(15), Int(25), Int(26)};

TEST(V2RowsTest, WalksEachPageThenItsChildrenDepthFirst) {
  LoadedTable table(WalkImage());
  EXPECT_EQ(table.FirstColumn(), kWalkOrder);
  ASSERT_EQ(table.Delivered().size(), 9u);
  EXPECT_EQ(table.Delivered()[3], (testing_support::TypedRow{Int(1), Text("r1")}));
  EXPECT_EQ(table.LastNote(), "Table thave9 entry");
  EXPECT_EQ(table.Range(), 9u);
  EXPECT_EQ(table.Positions(), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(V2RowsTest, ATableWithoutRowsLogsACountOfNothing) {
  struct Case {
    const char* label;
    std::optional<uint32_t> root;
  };
  for (const Case& c : {Case{"empty root page", std::nullopt}, Case{"root page 0", 0u},
                        Case{"root page beyond the file", 4000u}}) {
    SCOPED_TRACE(c.label);
    V2Image image = TableImage("CREATE TABLE t (a)");
    image.WriteBTreePage(kRoot, {});
    LoadedTable table(image, c.root);
    EXPECT_TRUE(table.Delivered().empty());
    EXPECT_EQ(table.LastNote(), "Table thave0 entry");
    EXPECT_EQ(table.Range(), 0u);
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
  LoadedTable table(WalkImage(), {}, static_cast<size_t>(GetParam().stop_after));
  EXPECT_EQ(table.FirstColumn(),
            std::vector<std::string>(kWalkOrder.begin(), kWalkOrder.begin() + GetParam().stop_after));
  EXPECT_EQ(table.Positions(), GetParam().positions);
}

INSTANTIATE_TEST_SUITE_P(Stops, V2StopTest,
                         testing::Values(StopCase{"on_the_root_page", 1, {1, 9}},
                                         StopCase{"two_levels_down", 4, {1, 2, 3, 4, 0, 0, 9}},
                                         StopCase{"at_the_last_child", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// --- keys and fields ------------------------------------------------------------------

struct ValueCase {
  const char* label;
  int32_t key;
  Fields stored;
  testing_support::TypedRow read;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class V2ValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(V2ValueTest, ShowsTheValueAsStored) {
  V2Image image = TableImage("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  image.WriteBTreePage(kRoot, {{0, RowKey(GetParam().key), V2RowRecord(GetParam().stored)}});
  LoadedTable table(image);
  EXPECT_EQ(table.Delivered(), Rows{GetParam().read});
}

const std::string kLong300(300, 'p');
const std::string kLong3000 = [] {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ",";
  return text;
}();
const std::string kLong70000(70000, 'q');

// A NULL stored in the key column reads as the row number; the fields are texts,
// stored bytes as they are (eight-bit text too: how it shows is the display's).
INSTANTIATE_TEST_SUITE_P(
    Values, V2ValueTest,
    testing::Values(
        ValueCase{"key_column_shows_the_row_number", 7, {std::nullopt, "x", "y"}, {Int(7), Text("x"), Text("y")}},
        ValueCase{"row_number_above_16_bits", 65537, {std::nullopt, "x", "y"},
                  {Int(65537), Text("x"), Text("y")}},
        ValueCase{"largest_row_number", 2147483647, {std::nullopt, "x", "y"},
                  {Int(2147483647), Text("x"), Text("y")}},
        ValueCase{"negative_row_number", -5, {std::nullopt, "x", "y"}, {Int(-5), Text("x"), Text("y")}},
        ValueCase{"stored_key_value", 3, {"77", "x", "y"}, {Text("77"), Text("x"), Text("y")}},
        ValueCase{"null_and_empty_text", 1, {std::nullopt, std::nullopt, ""}, {Int(1), kNull, Text("")}},
        ValueCase{"apostrophe", 1, {std::nullopt, "O'Brien", "x"}, {Int(1), Text("O'Brien"), Text("x")}},
        ValueCase{"utf8_text", 1, {std::nullopt, "caf\xc3\xa9 \xe4\xb8\xad", "x"},
                  {Int(1), Text("caf\xc3\xa9 \xe4\xb8\xad"), Text("x")}},
        ValueCase{"eight_bit_text", 1, {std::nullopt, "caf\xe9 na\xefve \x80", "x"},
                  {Int(1), Text("caf\xe9 na\xefve \x80"), Text("x")}},
        ValueCase{"two_byte_offsets", 1, {std::nullopt, kLong300, "after"}, {Int(1), Text(kLong300), Text("after")}},
        ValueCase{"three_byte_offsets", 1, {std::nullopt, kLong70000, "after"},
                  {Int(1), Text(kLong70000), Text("after")}},
        ValueCase{"text_over_several_overflow_pages", 1, {std::nullopt, kLong3000, "after"},
                  {Int(1), Text(kLong3000), Text("after")}},
        ValueCase{"fewer_fields_than_columns", 2, {std::nullopt, "x"}, {Int(2), Text("x"), kNull}}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

// --- damaged records and trees --------------------------------------------------------

struct RecordDamage {
  const char* label;
  std::function<V2Image()> build;
  testing_support::TypedRow read;
};
void PrintTo(const RecordDamage& c, std::ostream* os) { *os << c.label; }

class V2RecordDamageTest : public testing::TestWithParam<RecordDamage> {};

TEST_P(V2RecordDamageTest, ShowsWhatCanBeRead) {
  LoadedTable table(GetParam().build());
  EXPECT_EQ(table.Delivered(), Rows{GetParam().read});
}

// Table t (a, b) with one row of the given data bytes.
V2Image RawRowImage(const V2Bytes& data) {
  V2Image image = TableImage("CREATE TABLE t (a TEXT, b TEXT)");
  image.WriteBTreePage(kRoot, {{0, RowKey(1), data}});
  return image;
}

// A row whose first field (2,000 bytes) runs over two overflow pages, pages 4 and 5;
// `patch` damages the chain.
V2Image ChainImage(uint32_t next_of_first_overflow_page) {
  V2Image image = RawRowImage(V2RowRecord({std::string(2000, 'a'), "tail"}));
  image.Put32(4, 0, next_of_first_overflow_page);
  return image;
}

// 232 bytes in the cell and 1020 on the first overflow page, less 6 bytes of offsets.
const std::string kChainPrefix(232 + 1020 - 6, 'a');

INSTANTIATE_TEST_SUITE_P(
    Damage, V2RecordDamageTest,
    testing::Values(
        RecordDamage{"offsets_beyond_the_record", [] { return RawRowImage({3, 200, 250, 'x', 0}); },
                     {Text("x"), kNull}},
        RecordDamage{"offsets_out_of_order", [] { return RawRowImage({3, 5, 4, 'a', 0, 'b', 0}); },
                     {Text("a"), kNull}},
        RecordDamage{"offset_table_longer_than_the_record", [] { return RawRowImage({200}); },
                     {kNull, kNull}},
        RecordDamage{"negative_data_size",
                     [] {
                       V2Image image = RawRowImage(V2RowRecord({"a", "b"}));
                       image.PageBytes(kRoot)[8 + 9] = 0x80;
                       return image;
                     },
                     {kNull, kNull}},
        RecordDamage{"overflow_page_beyond_the_file", [] { return ChainImage(4000); },
                     {Text(kChainPrefix), kNull}},
        RecordDamage{"overflow_chain_loops", [] { return ChainImage(4); }, {Text(kChainPrefix), kNull}}),
    [](const testing::TestParamInfo<RecordDamage>& info) { return std::string(info.param.label); });

struct TreeDamage {
  const char* label;
  void (*patch)(V2Image&);
  std::vector<std::string> order;
};
void PrintTo(const TreeDamage& c, std::ostream* os) { *os << c.label; }

class V2TreeDamageTest : public testing::TestWithParam<TreeDamage> {};

TEST_P(V2TreeDamageTest, WalksWhatCanBeReadOnce) {
  V2Image image = WalkImage();
  GetParam().patch(image);
  LoadedTable table(image);
  EXPECT_EQ(table.FirstColumn(), GetParam().order);
  EXPECT_EQ(table.Range(), GetParam().order.size());
}

std::vector<std::string> Ids(std::initializer_list<int64_t> ids) {
  std::vector<std::string> cells;
  for (int64_t id : ids) cells.push_back(Int(id));
  return cells;
}

// Offsets of the two cells on page 7 as WalkImage writes them.
constexpr uint16_t kPage7First = 8;
constexpr uint16_t kPage7Second = 8 + 12 + 4 + 6;

INSTANTIATE_TEST_SUITE_P(
    Damage, V2TreeDamageTest,
    testing::Values(
        TreeDamage{"child_leads_back_to_the_root", [](V2Image& i) { i.Put32(8, 0, kRoot); }, kWalkOrder},
        TreeDamage{"child_leads_back_to_itself", [](V2Image& i) { i.Put32(4, 8, 4); },
                   Ids({10, 20, 5, 6, 15, 25, 26})},
        TreeDamage{"child_page_beyond_the_file", [](V2Image& i) { i.Put32(kRoot, 0, 4000); },
                   Ids({10, 20, 5, 1, 2, 6, 15})},
        TreeDamage{"page_shared_by_two_parents", [](V2Image& i) { i.Put32(kRoot, 0, 4); },
                   Ids({10, 20, 5, 1, 2, 6, 15})},
        TreeDamage{"next_cell_loops", [](V2Image& i) { i.Put16(7, kPage7Second + 6, kPage7First); },
                   kWalkOrder},
        TreeDamage{"next_cell_past_the_page", [](V2Image& i) { i.Put16(7, kPage7First + 6, 1020); },
                   Ids({10, 20, 5, 1, 6, 15, 25, 26})}),
    [](const testing::TestParamInfo<TreeDamage>& info) { return std::string(info.param.label); });

}  // namespace
