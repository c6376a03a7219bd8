// Schema discovery of format 2.1 files: how stored CREATE statements become table
// keys and tree items, and how the schema walk copes with damaged schema pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format2/v2_statements.h"
#include "tests/support/format2_builder.h"
#include "tests/support/format2_session.h"
#include "tests/support/table_keys.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::RowKey;
using testing_support::V2Image;
using testing_support::V2SchemaRecord;
using testing_support::V2Session;

// Tests how format 2.1 schema records become catalog entries and tree items. AnalyseV2Table and
// RootPageBefore are checked directly on statement text. The other tests build files with
// SchemaImage or DamageImage and write them through V2ParseTest. They then open each file in a
// V2Session and read back the catalog keys, the items of each tree group, the log lines and the
// table rows. Keys are compared as UTF-8 text, for example "t+id < P.K >~name ~#3": the table
// name, its columns separated by ~ with the integer key marked, and the root page after #.
std::string U8(const CString& text) { return platform::Utf16ToUtf8(text); }

// --- table statements ------------------------------------------------------------

struct TableCase {
  const char* label;
  std::string statement;
  uint32_t root_page;
  std::string key;  // "" when the statement adds nothing
  // The expected stored name, with a blank on each side, as in " t ".
  std::string stored_name;
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.label; }

class V2TableStatementTest : public testing::TestWithParam<TableCase> {};

TEST_P(V2TableStatementTest, GivesTheKeyAndTheStoredName) {
  const TableCase& c = GetParam();
  // A statement with no name or no column list gives no table at all.
  const auto table = AnalyseV2Table(c.statement, c.root_page);
  if (c.key.empty()) {
    EXPECT_FALSE(table.has_value());
    return;
  }
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(U8(testing_support::KeyOf(table->entry)), c.key);
  // A missing stored name prints as -, which no case expects.
  EXPECT_EQ(U8(table->entry.stored_name.value_or(u"-")), c.stored_name);
}

// Going by these cases: a column with a type is followed by a blank in the key, and one without a
// type is not. CHECK, UNIQUE, PRIMARY KEY and FOREIGN KEY clauses add no column. Commas inside
// quotes or parentheses do not split columns. Names keep their brackets or quotes. Only INTEGER
// PRIMARY KEY is marked. A statement cut short keeps the columns read before its end.
INSTANTIATE_TEST_SUITE_P(
    Statements, V2TableStatementTest,
    testing::Values(
        TableCase{"plain", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", 3,
                  "t+id < P.K >~name ~#3", " t "},
        TableCase{"sizes_with_commas",
                  "CREATE TABLE orders (oid INTEGER PRIMARY KEY, who INTEGER, amount NUMERIC(10,2), "
                  "note TEXT, UNIQUE (who, oid))",
                  5, "orders+oid < P.K >~who ~amount ~note ~#5",
                  " orders "},
        TableCase{"char_sizes_and_check",
                  "CREATE TABLE people (id INTEGER PRIMARY KEY, first varchar(20), last char (30), "
                  "age int, CHECK (age >= 0))",
                  3, "people+id < P.K >~first ~last ~age ~#3",
                  " people "},
        TableCase{"comma_inside_quotes_and_nested_parentheses",
                  "CREATE TABLE q (a TEXT DEFAULT 'x,y', b INTEGER CHECK (b IN (1,2)), \"c,d\" TEXT)",
                  4, "q+a ~b ~\"c,d\" ~#4",
                  " q "},
        TableCase{"constraint_words_only_as_whole_words",
                  "CREATE TABLE w (checked TEXT, uniqueness TEXT, constraints TEXT, CHECK (checked <> ''))",
                  6, "w+checked ~uniqueness ~constraints ~#6",
                  " w "},
        TableCase{"quoted_names_whole",
                  "CREATE TABLE [odd table] ([first col] TEXT, \"second col\" INTEGER, third)", 8,
                  "[odd table]+[first col] ~\"second col\" ~third~#8",
                  " [odd table] "},
        TableCase{"key_constraints_end_the_columns",
                  "CREATE TABLE p (a TEXT, b TEXT, PRIMARY KEY (a, b))", 7, "p+a ~b ~#7",
                  " p "},
        TableCase{"foreign_key_constraint",
                  "CREATE TABLE f (a INTEGER, b TEXT, FOREIGN KEY (a) REFERENCES p(a))", 9,
                  "f+a ~b ~#9", " f "},
        TableCase{"only_integer_keys_marked",
                  "CREATE TABLE k (code TEXT PRIMARY KEY, n INT PRIMARY KEY, label TEXT)", 10,
                  "k+code ~n ~label ~#10", " k "},
        TableCase{"lines_and_lower_case",
                  "create table m (\n  a integer primary key,\n  b text\n)", 2,
                  "m+a < P.K >~b ~#2", " m "},
        TableCase{"root_page_above_16_bits", "CREATE TABLE g (a)", 70000, "g+a~#70000",
                  " g "},
        TableCase{"cut_short_keeps_the_columns_read", "CREATE TABLE c (a TEXT, b", 2,
                  "c+a ~b~#2", " c "},
        TableCase{"no_name", "CREATE TABLE )", 2, "", ""},
        TableCase{"no_column_list", "CREATE TABLE t", 2, "", ""}),
    [](const testing::TestParamInfo<TableCase>& info) { return std::string(info.param.label); });

struct RootCase {
  std::string record;
  uint32_t root_page;
};

TEST(V2RootPageTest, ReadsTheDigitsBeforeTheStatementAsThirtyTwoBits) {
  // Each \000 is written out in full so that the digit after it is not taken into the escape, and
  // the length argument keeps the embedded zero bytes in the string.
  const RootCase cases[] = {
      {std::string("table\0t\0t\0003\0CREATE", 19), 3},
      {std::string("table\0t\0t\00070000\0CREATE", 23), 70000},
      {std::string("t\0004294967295\0CREATE", 19), 4294967295u},
      {std::string("t\0004294967296\0CREATE", 19), 0},  // no page has that number
      {std::string("table\0t\0t\0\0CREATE", 17), 0},
      {std::string("\0CREATE", 7), 0},
  };
  // RootPageBefore gets the position of CREATE and reads the digits just before it. 4294967295,
  // the largest 32-bit value, is kept; 4294967296 does not fit and gives 0, and so does an empty
  // digit field.
  for (const RootCase& c : cases) {
    const size_t at = c.record.find("CREATE");
    EXPECT_EQ(RootPageBefore(c.record, at), c.root_page) << c.record.substr(0, at);
  }
}

// --- Parse over built files -------------------------------------------------------

struct SchemaEntry {
  std::string type, name, table;
  uint32_t root;
  std::string sql;
};

// A file whose schema page holds `entries`, each table's root an empty page.
V2Image SchemaImage(const std::vector<SchemaEntry>& entries, bool big_endian = false) {
  V2Image image(big_endian);
  std::vector<V2Image::Cell> cells;
  int32_t row = 1;
  // Pages are added until each root page exists, and a root of 0, as views and triggers use, adds
  // none; rows get keys 1, 2, ... in entry order.
  for (const SchemaEntry& e : entries) {
    while (image.page_count() < e.root) image.AddPage();
    cells.push_back({0, RowKey(row++), V2SchemaRecord(e.type, e.name, e.table, e.root, e.sql)});
  }
  image.WriteBTreePage(2, cells);
  return image;
}

std::vector<std::string> Texts(const std::vector<V2Session::Object>& objects) {
  std::vector<std::string> texts;
  // Each item becomes text=index, the index being the number the item carries.
  for (const auto& object : objects) texts.push_back(U8(object.text) + "=" + std::to_string(object.index));
  return texts;
}

std::vector<std::string> LogLines(RecordingHost& host) {
  std::vector<std::string> lines;
  for (const CString& line : host.LogLines()) {
    const std::string text = U8(line);
    // Keeps only the lines announcing a found object and drops the rest of the log.
    if (text.find(" is found") != std::string::npos) lines.push_back(text);
  }
  return lines;
}

class V2ParseTest : public testing::Test {
 protected:
  // Distinct names let one test write more than one file into the same directory.
  std::filesystem::path Write(const V2Image& image, const std::string& name = "s.db") {
    const auto path = dir_ / name;
    testing_support::WriteBytes(path, image.Image());
    return path;
  }
  testing_support::TempDir dir_;
};

TEST_F(V2ParseTest, RegistersEachKindByItsOwnRules) {
  // The entries are a table, two indexes, an automatic index with no statement, a table with an
  // eight-bit name, a second table t at another root, a view whose statement does not begin with
  // CREATE, and a trigger.
  const V2Image image = SchemaImage({
      {"table", "t", "t", 3, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"},
      {"index", "i", "t", 4, "CREATE INDEX i ON t (a, b)"},
      {"index", "u", "t", 5, "CREATE UNIQUE INDEX u ON t (name)"},
      {"index", "(t autoindex 1)", "t", 6, ""},
      {"table", "caf\xe9", "caf\xe9", 7, "CREATE TABLE caf\xe9 (x)"},
      {"table", "t", "t", 8, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"},
      {"view", "v", "v", 0, "%REATE VIEW v AS SELECT name FROM t"},
      {"trigger", "tr", "t", 0, "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"},
  });
  V2Session session(Write(image));
  sqlite_ver2& parser = session.parser();

  // Only these four objects log a found line; the unique index, the view and the trigger are
  // registered without one.
  EXPECT_EQ(LogLines(session.host()),
            (std::vector<std::string>{"Table t is found", "Index i is found", "Table caf\xc3\xa9 is found",
                                      "Table t is found"}));
  std::vector<std::string> keys;
  for (const CString& key : testing_support::KeysOf(parser.catalog)) keys.push_back(U8(key));
  // Both tables named t keep their own key, told apart by the root page, and the eight-bit name
  // comes out as UTF-8.
  EXPECT_EQ(keys, (std::vector<std::string>{"t+id < P.K >~name ~#3", "caf\xc3\xa9+x~#7",
                                            "t+id < P.K >~name ~#8"}));
  // An index is one entry whatever its columns; the statement is kept whole.
  std::vector<std::string> indexes;
  for (const CatalogIndex& index : parser.catalog.indexes)
    indexes.push_back(U8(index.stored_name.value_or(u"-")) + "|" + U8(index.statement));
  // The automatic index, having no statement, is not among the indexes, and each stored name
  // carries its table, as in " i ON t ".
  EXPECT_EQ(indexes, (std::vector<std::string>{" i ON t |CREATE INDEX i ON t (a, b)",
                                               " u ON t |CREATE UNIQUE INDEX u ON t (name)"}));
  ASSERT_EQ(parser.catalog.views.size(), 1u);
  // The view's statement is stored unchanged even though it does not start with CREATE.
  EXPECT_EQ(parser.catalog.views[0].statement, u"%REATE VIEW v AS SELECT name FROM t");

  // One item per name, carrying the last index registered under it; the list is
  // registered from its end, each new name first.
  EXPECT_EQ(Texts(session.Objects(kTablesGroup)),
            (std::vector<std::string>{" caf\xc3\xa9 =1", " t =2"}));
  EXPECT_EQ(Texts(session.Objects(kIndexesGroup)),
            (std::vector<std::string>{" i ON t =0", " u ON t =1"}));
  EXPECT_EQ(Texts(session.Objects(kViewsGroup)), (std::vector<std::string>{" v=0"}));
  EXPECT_EQ(Texts(session.Objects(kTriggersGroup)), (std::vector<std::string>{"tr=0"}));
  // The name " t " maps to table indexes 2 and 0, the second table t coming first.
  EXPECT_EQ(session.host().Session().TableNameMap.at(u" t "), (std::vector<int32_t>{2, 0}));
  // Every group's node ends up expanded.
  for (int group : {kTablesGroup, kIndexesGroup, kViewsGroup, kTriggersGroup})
    EXPECT_TRUE(session.host().Node(session.host().Session().GroupItems[group]).expanded);
}

TEST_F(V2ParseTest, BigEndianFilesReadLikeLittleEndianOnes) {
  const std::vector<SchemaEntry> entries = {
      {"table", "t", "t", 3, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"},
      {"index", "i", "t", 4, "CREATE INDEX i ON t (name)"},
  };
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    // Page 3, the table root, is then rewritten as an interior page whose cell's left child is the
    // new leaf.
    V2Image image = SchemaImage(entries, big_endian);
    // A long row on an interior root: cell header, child pointers and the overflow
    // chain all carry multi-byte integers.
    const uint32_t leaf = image.AddPage();
    image.WriteBTreePage(leaf, {{0, RowKey(1), testing_support::V2RowRecord({std::nullopt, "a"})}});
    image.WriteBTreePage(
        3, {{leaf, RowKey(2), testing_support::V2RowRecord({std::nullopt, std::string(3000, 'x')})}});
    V2Session session(Write(image, big_endian ? "be.db" : "le.db"));
    ASSERT_EQ(session.Objects(kTablesGroup).size(), 1u);
    EXPECT_EQ(Texts(session.Objects(kIndexesGroup)), (std::vector<std::string>{" i ON t =0"}));
    // Row 2 sits on the root and row 1 on the leaf; the rows are sorted, so only their contents
    // are compared.
    const auto rows = testing_support::SortedUtf8(session.LoadTable(session.Objects(kTablesGroup)[0]));
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", std::string(3000, 'x')}}));
  }
}

// Damage to the schema pages: what can be read is listed, the walk ends.
struct SchemaDamage {
  const char* label;
  // Receives the file and the offsets of the cells on page 2 that DamageImage returned.
  void (*patch)(V2Image&, const std::vector<uint16_t>& cells);
  std::vector<std::string> keys;
};
void PrintTo(const SchemaDamage& c, std::ostream* os) { *os << c.label; }

constexpr uint32_t kSecondSchemaPage = 5;

// Schema page 2 holds tables a and b and has page 5 (table c) as its right child;
// page 5's cell has page 6 (table d) as its left child.
V2Image DamageImage(std::vector<uint16_t>& page2_cells) {
  // Pages up to 6 must exist before pages 5 and 6 are written.
  V2Image image;
  while (image.page_count() < 6) image.AddPage();
  image.WriteBTreePage(6, {{0, RowKey(4), V2SchemaRecord("table", "d", "d", 3, "CREATE TABLE d (x)")}});
  image.WriteBTreePage(kSecondSchemaPage,
                       {{6, RowKey(3), V2SchemaRecord("table", "c", "c", 3, "CREATE TABLE c (x)")}});
  // WriteBTreePage returns the offsets of the cells it wrote, and the patches use them to find a's
  // and b's cells; b's 300-character column name makes its record long enough to continue on an
  // overflow page.
  page2_cells = image.WriteBTreePage(
      2,
      {{0, RowKey(1), V2SchemaRecord("table", "a", "a", 3, "CREATE TABLE a (x)")},
       {0, RowKey(2), V2SchemaRecord("table", "b", "b", 3,
                                     "CREATE TABLE b (" + std::string(300, 'y') + " TEXT, z)")}},
      kSecondSchemaPage);
  return image;
}

class V2SchemaDamageTest : public V2ParseTest, public testing::WithParamInterface<SchemaDamage> {};

TEST_P(V2SchemaDamageTest, ListsWhatCanBeRead) {
  std::vector<uint16_t> cells;
  V2Image image = DamageImage(cells);
  GetParam().patch(image, cells);
  V2Session session(Write(image));
  std::vector<std::string> keys;
  for (const CString& key : testing_support::KeysOf(session.parser().catalog)) keys.push_back(U8(key));
  EXPECT_EQ(keys, GetParam().keys);
}

// The rest of b's key: the 300-character column, typed TEXT and so followed by a blank, then the
// untyped z and root 3.
const std::string kLongColumn = std::string(300, 'y') + " ~z~#3";

// A looping next-cell link, or a left child leading back to page 2, still lists all four tables
// once. A right child past the file loses c and d, which hang below it. A next-cell link past the
// page loses b. A broken overflow chain cuts b's statement inside its long column name.
INSTANTIATE_TEST_SUITE_P(
    Damage, V2SchemaDamageTest,
    testing::Values(
        SchemaDamage{"intact", [](V2Image&, const std::vector<uint16_t>&) {},
                     {"a+x~#3", "b+" + kLongColumn, "c+x~#3", "d+x~#3"}},
        SchemaDamage{"next_cell_loops",
                     [](V2Image& image, const std::vector<uint16_t>& cells) {
                       // Points b's next-cell link back at a's cell.
                       image.Put16(2, cells[1] + 6, cells[0]);
                     },
                     {"a+x~#3", "b+" + kLongColumn, "c+x~#3", "d+x~#3"}},
        SchemaDamage{"left_child_is_an_ancestor",
                     [](V2Image& image, const std::vector<uint16_t>&) {
                       image.Put32(6, 8, 2);  // page 6's cell leads back to page 2
                     },
                     {"a+x~#3", "b+" + kLongColumn, "c+x~#3", "d+x~#3"}},
        SchemaDamage{"right_child_beyond_the_file",
                     [](V2Image& image, const std::vector<uint16_t>&) { image.Put32(2, 0, 4000); },
                     {"a+x~#3", "b+" + kLongColumn}},
        SchemaDamage{"overflow_page_beyond_the_file",
                     [](V2Image& image, const std::vector<uint16_t>& cells) {
                       // Writes page 4000 where b's cell names its overflow page.
                       image.Put32(2, cells[1] + 248, 4000);
                     },
                     // The statement breaks off inside the long column's name: of the
                     // 232 local bytes, 12 are field offsets, 12 the fields before the
                     // statement and 16 "CREATE TABLE b (".
                     {"a+x~#3", "b+" + std::string(232 - 40, 'y') + "~#3", "c+x~#3", "d+x~#3"}},
        SchemaDamage{"cell_offset_past_the_page",
                     [](V2Image& image, const std::vector<uint16_t>& cells) {
                       // Sends a's next-cell link to 1020, past the page, so b is never reached
                       // while the right child still is.
                       image.Put16(2, cells[0] + 6, 1020);
                     },
                     {"a+x~#3", "c+x~#3", "d+x~#3"}}),
    [](const testing::TestParamInfo<SchemaDamage>& info) { return std::string(info.param.label); });

TEST_F(V2ParseTest, AFileOfOnePageListsNothing) {
  V2Image image;
  auto bytes = image.Image();
  // Cut to a single page, the file has no page 2 to hold the schema.
  bytes.resize(V2Image::kPageSize);
  const auto path = dir_ / "one.db";
  testing_support::WriteBytes(path, bytes);
  V2Session session(path);
  EXPECT_TRUE(session.parser().catalog.tables.empty());
  EXPECT_TRUE(session.Objects(kTablesGroup).empty());
  // Even with nothing listed, the tables node is expanded.
  EXPECT_TRUE(session.host().Node(session.host().Session().GroupItems[kTablesGroup]).expanded);
}

}  // namespace
