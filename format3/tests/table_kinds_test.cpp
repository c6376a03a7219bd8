// Tables that are not plain rowid tables: WITHOUT ROWID tables (rows in an index
// b-tree), generated columns, STRICT tables and virtual tables. Files written by the
// sqlite3 program are read through the whole parse and every row is compared with
// the engine's own values; damaged WITHOUT ROWID trees are built page by page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "format3/sqlite_ver3.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"
#include "tests/support/typed_cells.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Row = TypedRow;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

std::string Hex(std::string_view bytes) { return UpperHex(bytes); }

// One stored value as typed_cells.h writes it, texts as the hex of their stored
// bytes (the engine's hex() gives those in the file's encoding).
std::string Render(const RecordRow& row, const Value& value) {
  if (value.type == ValueType::Text) return "T" + Hex(row.BytesOf(value));
  return TypedCell(row, value);
}

std::vector<Row> Rendered(const std::vector<RecordRow>& rows) {
  std::vector<Row> out;
  for (const RecordRow& row : rows) {
    Row rendered;
    for (const Value& value : row.values) rendered.push_back(Render(row, value));
    if (!row.complete) rendered.push_back(kIncomplete);
    out.push_back(rendered);
  }
  return out;
}

bool AnyRowId(const std::vector<RecordRow>& rows) {
  for (const RecordRow& row : rows)
    if (row.has_row_id) return true;
  return false;
}

// Each finding's text; its kind where it has none.
std::vector<std::string> FindingTexts(const CollectedReport& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.findings) {
    if (!finding.skipped.empty())
      texts.push_back(platform::Utf16ToUtf8(finding.skipped));
    else if (finding.kind == FindingKind::ReadError)
      texts.push_back("ReadError");
    else if (finding.kind == FindingKind::CellAreaCorrupt)
      texts.push_back("CellAreaCorrupt");
    else
      texts.push_back("kind " + std::to_string(static_cast<int>(finding.kind)));
  }
  return texts;
}

// --- a file read as the program reads it --------------------------------------------------

// The whole parse of a file made by the sqlite3 program. The file dialog confirms
// UTF-8 files as such; the parse takes UTF-16 from the header itself.
std::unique_ptr<ParsedFile> Parse(const fs::path& file) {
  ReadOptions options;
  options.page_size = std::stoll(Sqlite(file, "pragma page_size;"));
  options.text = TextChoice{Sqlite(file, "pragma encoding;") == "UTF-8\n", false};
  auto parsed = std::make_unique<ParsedFile>(std::make_unique<sqlite_ver3>(), file, options);
  EXPECT_EQ(parsed->outcome(), ParseOutcome::Read);
  return parsed;
}

// --- what the engine holds ------------------------------------------------------------------

// Every row of `table` in the order its b-tree holds them (rowid order, or the
// primary key's order of a WITHOUT ROWID table, which a plain scan follows), each
// declared column rendered as Render does; VIRTUAL generated columns, which the
// record does not store, as A.
std::vector<Row> EngineRows(const fs::path& db, const std::string& table) {
  std::vector<std::string> columns;
  std::vector<bool> virtual_column;
  for (const std::string& line :
       Split(Sqlite(db, "select name, hidden from pragma_table_xinfo('" + table + "');"), '\n')) {
    const auto bar = line.rfind('|');
    if (line.substr(bar + 1) == "1") continue;  // a virtual table's hidden column
    columns.push_back(line.substr(0, bar));
    virtual_column.push_back(line.substr(bar + 1) == "2");
  }
  std::string select = "select ''";
  for (const std::string& column : columns) {
    const std::string c = "\"" + column + "\"";
    select += " || char(31) || case typeof(" + c + ") when 'null' then 'N' when 'integer' then 'I' || " +
              c + " when 'real' then 'R' || ieee754_mantissa(" + c + ") || ',' || ieee754_exponent(" +
              c + ") when 'text' then 'T' || hex(" + c + ") else 'B' || hex(" + c + ") end";
  }
  const bool has_rowid =
      Sqlite(db, "select sql like '%without%rowid%' from sqlite_master where name = '" + table +
                     "';") == "0\n";
  select += " from \"" + table + "\"" + (has_rowid ? " order by rowid;" : ";");
  std::vector<Row> rows;
  for (const std::string& line : Split(Sqlite(db, select), '\n')) {
    const std::vector<std::string> fields = Split(line + "\x1f", '\x1f');
    Row row;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string& f = fields[i];
      if (virtual_column.at(i - 1)) {
        row.push_back("A");
      } else if (f[0] == 'R') {
        const auto comma = f.find(',');
        row.push_back(Real(
            std::ldexp(std::stod(f.substr(1, comma - 1)), std::stoi(f.substr(comma + 1)))));
      } else {
        row.push_back(f);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// --- every row as the engine holds it -----------------------------------------------------

struct EngineCase {
  const char* name;
  int page_size;
  const char* encoding;
  const char* sql;  // makes table t
  bool without_rowid;
};

void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }

// A WITHOUT ROWID table whose values spill from leaf and interior cells alike (long
// keys), with thousands of rows on small pages: several levels.
constexpr const char* kSpillingSql = R"sql(
CREATE TABLE t(id INTEGER, body, k TEXT, note TEXT, PRIMARY KEY(k)) WITHOUT ROWID;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO t SELECT i,
  CASE WHEN i % 50 = 0 THEN randomblob(1500) WHEN i % 7 = 0 THEN NULL ELSE i * 0.5 END,
  printf('%06d', (i * 7919) % 3001) || CASE WHEN i % 97 = 0 THEN printf('%.1200c', 'k') ELSE '' END,
  CASE WHEN i % 61 = 0 THEN printf('%.2000c', 'n') ELSE 'n' || i END
FROM n;
)sql";

constexpr const char* kTwoColumnKeySql = R"sql(
CREATE TABLE t(a INT, b TEXT, c BLOB, d, PRIMARY KEY(d, b DESC)) WITHOUT ROWID;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
INSERT INTO t SELECT i, 'b' || i, CASE WHEN i % 3 = 0 THEN x'00ff10' ELSE NULL END,
  CASE i % 4 WHEN 0 THEN i % 5 WHEN 1 THEN 'd' || (i % 3) WHEN 2 THEN (i % 5) + 0.5 ELSE x'aa' END
FROM n;
)sql";

class EngineParity : public testing::TestWithParam<EngineCase> {};

TEST_P(EngineParity, EveryRowUnderItsDeclaredColumn) {
  const EngineCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "made.db";
  Sqlite(db, "PRAGMA page_size = " + std::to_string(c.page_size) + ";\nPRAGMA encoding = '" +
                 c.encoding + "';\nBEGIN;\n" + c.sql + "\nCOMMIT;\n");
  const auto parsed = Parse(db);
  const CatalogTable* table = parsed->Table("t");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->without_rowid, c.without_rowid);

  const LoadedRows loaded = parsed->Load(*table);
  const std::vector<Row> rows = Rendered(loaded.rows);
  const std::vector<Row> expected = EngineRows(db, "t");
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], expected[i]) << "row " << i;
  EXPECT_TRUE(loaded.report.findings.empty()) << FindingTexts(loaded.report).front();
  EXPECT_EQ(AnyRowId(loaded.rows), !c.without_rowid);
  // The progress counts every cell that holds a row.
  EXPECT_EQ(loaded.report.range, rows.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tables, EngineParity,
    testing::Values(
        EngineCase{"single_key_in_the_middle", 1024, "UTF-8", R"sql(
CREATE TABLE t(a TEXT, k INTEGER PRIMARY KEY, b REAL, c) WITHOUT ROWID;
INSERT INTO t VALUES ('x', 5, 1.5, NULL), ('y', -3, 2, x'00ff'), ('', 1000000000000, -0.25, 7),
  (NULL, 0, NULL, 'z'), ('big', 9223372036854775807, 1e300, 2.5);
)sql", true},
        EngineCase{"key_of_two_columns_in_another_order", 1024, "UTF-8", kTwoColumnKeySql, true},
        EngineCase{"key_of_two_columns_utf16be", 512, "UTF-16be", kTwoColumnKeySql, true},
        EngineCase{"values_that_spill_over_several_levels", 512, "UTF-8", kSpillingSql, true},
        EngineCase{"values_that_spill_utf16le", 1024, "UTF-16le", kSpillingSql, true},
        EngineCase{"generated_columns_in_the_middle", 4096, "UTF-8", R"sql(
CREATE TABLE t(a INTEGER, v TEXT AS (a * 2) VIRTUAL, b TEXT, s AS (b || '!') STORED, c REAL,
  w AS (a + 1), d);
INSERT INTO t(a, b, c, d) VALUES (1, 'one', 1.5, x'01'), (2, NULL, 3, 'dd'), (NULL, 'three', NULL, 4);
)sql", false},
        EngineCase{"generated_columns_beside_the_row_key", 4096, "UTF-8", R"sql(
CREATE TABLE t(x TEXT, v AS (x || id), id INTEGER PRIMARY KEY, s AS (id * 2) STORED, y REAL);
INSERT INTO t(x, id, y) VALUES ('a', 10, 1), ('b', 20, NULL), (NULL, 30, 0.5);
)sql", false},
        EngineCase{"generated_columns_without_rowid", 1024, "UTF-8", R"sql(
CREATE TABLE t(a, v AS (a || 'v'), k TEXT PRIMARY KEY, s AS (k || a) STORED, z REAL) WITHOUT ROWID;
INSERT INTO t(a, k, z) VALUES (1, 'q', 1), ('two', 'b', 2.5), (NULL, 'm', NULL);
)sql", true},
        EngineCase{"strict", 1024, "UTF-8", R"sql(
CREATE TABLE t(a INT, b TEXT, c REAL, d BLOB, e ANY, f INTEGER) STRICT;
INSERT INTO t VALUES (1, 'x', 2, x'00', '12', NULL), (NULL, '7', 2.5, NULL, 12, -5),
  (3, '', 1e300, x'', 1.5, 0);
)sql", false},
        EngineCase{"without_rowid_and_strict", 1024, "UTF-8", R"sql(
CREATE TABLE t(a INT, b TEXT, c ANY, d REAL, PRIMARY KEY(b, a)) WITHOUT ROWID, STRICT;
INSERT INTO t VALUES (1, 'x', '12', 3), (2, 'x', 12, 4.5), (1, 'a', x'01', NULL);
)sql", true}),
    [](const testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// --- the catalog ---------------------------------------------------------------------------

std::string StoredOrder(const CatalogTable& table) {
  std::string text;
  for (int32_t column : table.stored_order) text += std::to_string(column);
  return text;
}

// Per column: "-" plain, "V" VIRTUAL, "S" STORED.
std::string GeneratedKinds(const CatalogTable& table) {
  std::string text;
  for (const CatalogColumn& column : table.columns)
    text += column.generated == GeneratedColumn::Virtual  ? 'V'
            : column.generated == GeneratedColumn::Stored ? 'S'
                                                          : '-';
  return text;
}

// Per column: B blob, T text, N numeric, I integer, R real.
std::string Affinities(const CatalogTable& table) {
  std::string text;
  for (const CatalogColumn& column : table.columns)
    text += "BTNIR"[static_cast<int>(column.affinity)];
  return text;
}

TEST(TableCatalog, OptionsColumnOrderGeneratedColumnsAndStrictAffinities) {
  TempDir dir;
  const fs::path db = dir / "made.db";
  Sqlite(db, R"sql(
CREATE TABLE plain(a INT, b ANY, c);
CREATE TABLE wr(a, b ANY, c, PRIMARY KEY(c, a)) without   rowid;
CREATE TABLE st(a INT, b INTEGER, c REAL, d TEXT, e BLOB, f ANY) Strict;
CREATE TABLE both_(a INT, b TEXT, PRIMARY KEY(b)) STRICT, WITHOUT ROWID;
CREATE TABLE gen(a, v AS (a) VIRTUAL, s AS (a) STORED, d GENERATED ALWAYS AS (a));
CREATE TABLE keyed(id INTEGER PRIMARY KEY, v AS (id));
)sql");
  const auto parsed = Parse(db);
  struct Expected {
    const char* name;
    bool without_rowid, strict;
    const char* stored_order;
    const char* generated;
    const char* affinities;
    int32_t key_column;
  };
  const Expected expected[] = {
      {"plain", false, false, "", "---", "INB", -1},
      {"wr", true, false, "201", "---", "BNB", -1},
      {"st", false, true, "", "------", "IIRTBB", -1},
      {"both_", true, true, "10", "--", "IT", -1},
      {"gen", false, false, "02", "-VSV", "BBBB", -1},
      {"keyed", false, false, "0", "-V", "IB", 0},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const CatalogTable* table = parsed->Table(e.name);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->without_rowid, e.without_rowid);
    EXPECT_EQ(table->strict, e.strict);
    EXPECT_FALSE(table->is_virtual);
    EXPECT_EQ(StoredOrder(*table), e.stored_order);
    EXPECT_EQ(GeneratedKinds(*table), e.generated);
    EXPECT_EQ(Affinities(*table), e.affinities);
    EXPECT_EQ(table->key_column, e.key_column);
  }
}

// --- virtual tables -------------------------------------------------------------------------

// (name as stored, catalog index) of every table entry that has a stored name: the
// names the objects list shows.
std::vector<std::pair<std::string, int32_t>> StoredNames(const DatabaseCatalog& catalog) {
  std::vector<std::pair<std::string, int32_t>> names;
  for (size_t i = 0; i < catalog.tables.size(); ++i)
    if (catalog.tables[i].stored_name)
      names.emplace_back(platform::Utf16ToUtf8(*catalog.tables[i].stored_name), static_cast<int32_t>(i));
  return names;
}

bool EngineHasModule(const std::string& module) {
  return RunCommand("sqlite3 :memory: " +
                    ShellQuote("CREATE VIRTUAL TABLE x USING " + module + "(a, b, c)") +
                    " >/dev/null 2>&1") == 0;
}

struct EncodingCase {
  const char* name;
  const char* encoding;  // as PRAGMA encoding takes it
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

// A virtual table of each module whose rows the file keeps, with options that are
// no columns; the R*Trees are deep enough to have interior nodes.
struct VirtualCase {
  const char* name;
  const char* module;
  const char* arguments;
  const char* rows;  // what follows INSERT INTO name
};

const VirtualCase kVirtualCases[] = {
    {"f3", "fts3", "title, body", "VALUES ('a', 'b c'), (NULL, x'00ff'), ('d', 12)"},
    {"f4", "fts4", "title TEXT, body, tokenize=porter, prefix='2,3'",
     "SELECT 'title ' || value, printf('%.*c', value * 7, 'x') FROM generate_series(1, 300)"},
    {"f5", "fts5", "title, body UNINDEXED, prefix = 2, tokenize = 'unicode61 remove_diacritics 1'",
     "VALUES ('one', 'two'), ('three', 4.5), ('', NULL)"},
    // No text of its own (the engine refuses to give its columns): a row per id,
    // every column NULL.
    {"nc4", "fts4", "a, b, content=''", "(docid, a, b) VALUES (5, 'x', 'y'), (9, 'z', 'w')"},
    // Its text is the other table's.
    {"ex5", "fts5", "b, a, content='before_'", "SELECT a, b FROM before_"},
    {"rt", "rtree", "id, x0, x1, y0, y1",
     "SELECT value, value * 0.1, value * 0.1 + 1.5, -value, 1e6 FROM generate_series(1, 400)"},
    {"ri", "rtree_i32", "id, x0, x1, +label",
     "SELECT value, -value, value * 1000, 'n' || value FROM generate_series(1, 300)"},
};

class VirtualTables : public testing::TestWithParam<EncodingCase> {};

TEST_P(VirtualTables, ListedBesideTheirShadowTablesWithTheRowsTheEngineGives) {
  std::vector<const VirtualCase*> cases;
  for (const VirtualCase& c : kVirtualCases) {
    if (EngineHasModule(c.module))
      cases.push_back(&c);
    else
      std::printf("sqlite3 here has no %s module; its part is skipped\n", c.module);
  }
  if (cases.empty()) GTEST_SKIP() << "sqlite3 here has none of the modules";
  TempDir dir;
  const fs::path db = dir / "made.db";
  std::string sql = std::string("PRAGMA encoding = '") + GetParam().encoding +
                    "';\nCREATE TABLE before_(a, b);\n"
                    "INSERT INTO before_ VALUES (1, 'one'), ('two', 2), (NULL, x'01');\n";
  for (const VirtualCase* c : cases) {
    const std::string name = c->name;
    sql += "CREATE VIRTUAL TABLE " + name + " USING " + c->module + "(" + c->arguments + ");\n";
    sql += "INSERT INTO " + name + " " + c->rows + ";\n";
  }
  sql += "CREATE TABLE after_(a);\n";
  Sqlite(db, sql);
  const auto parsed = Parse(db);
  EXPECT_TRUE(parsed->parse_report().findings.empty()) << FindingTexts(parsed->parse_report()).front();

  // One object per table the engine lists, virtual ones included (the names are
  // distinct, so one per catalog entry).
  const auto items = StoredNames(parsed->catalog());
  const std::vector<std::string> engine_tables =
      Split(Sqlite(db, "select name from sqlite_master where type = 'table' order by name;"), '\n');
  EXPECT_EQ(items.size(), engine_tables.size());
  ASSERT_EQ(parsed->catalog().tables.size(), engine_tables.size());
  for (const CatalogTable& table : parsed->catalog().tables)
    EXPECT_TRUE(table.stored_name.has_value()) << platform::Utf16ToUtf8(table.name);

  for (const VirtualCase* c : cases) {
    SCOPED_TRACE(c->name);
    const std::string name = c->name;
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const auto& i) { return i.first == " " + name; });
    ASSERT_NE(item, items.end());
    const CatalogTable& table = parsed->catalog().tables.at(static_cast<size_t>(item->second));
    EXPECT_TRUE(table.is_virtual);
    EXPECT_EQ(platform::Utf16ToUtf8(table.name), name);
    EXPECT_EQ(platform::Utf16ToUtf8(table.module), c->module);
    EXPECT_EQ(platform::Utf16ToUtf8(table.statement),
              Split(Sqlite(db, "select sql from sqlite_master where name = '" + name + "';"), '\n')
                  .at(0));
    // Its columns are the engine's, options left out; its rows the engine's (an
    // R*Tree's in its tree's order, compared as sets).
    std::string columns;
    for (const CatalogColumn& column : table.columns) columns += platform::Utf16ToUtf8(column.name) + "\n";
    EXPECT_EQ(columns, Sqlite(db, "select name from pragma_table_xinfo('" + name + "') where hidden = 0;"));
    const LoadedRows loaded = parsed->Load(table);
    std::vector<Row> rows = Rendered(loaded.rows);
    const bool contentless = std::string(c->arguments).find("content=''") != std::string::npos;
    std::vector<Row> engine =
        contentless ? std::vector<Row>(Split(Sqlite(db, "select docid from " + name + "_docsize;"), '\n').size(),
                                       Row(table.columns.size(), "N"))
                    : EngineRows(db, name);
    std::sort(rows.begin(), rows.end());
    std::sort(engine.begin(), engine.end());
    EXPECT_EQ(rows, engine);
    EXPECT_TRUE(loaded.report.findings.empty());
    if (std::string(c->name) == "ex5") continue;  // it has no content shadow table

    // Its shadow tables are ordinary tables whose rows read as the engine has them.
    const std::vector<std::string> shadows = Split(
        Sqlite(db, "select name from sqlite_master where type = 'table' and name like '" + name +
                       "\\_%' escape '\\';"),
        '\n');
    EXPECT_GE(shadows.size(), 3u);
    for (const std::string& shadow : shadows) {
      SCOPED_TRACE(shadow);
      const CatalogTable* shadow_table = parsed->Table(shadow);
      ASSERT_NE(shadow_table, nullptr);
      EXPECT_FALSE(shadow_table->is_virtual);
      EXPECT_EQ(Rendered(parsed->Load(*shadow_table).rows), EngineRows(db, shadow));
    }
  }
  // The ordinary tables around them keep their names as stored.
  EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, int32_t>{" before_", 0}),
            items.end());
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, VirtualTables,
    testing::Values(EncodingCase{"utf8", "UTF-8"}, EncodingCase{"utf16le", "UTF-16le"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// --- damaged WITHOUT ROWID trees ------------------------------------------------------------

// The table read from the built images: columns (v, k), primary key k, so the
// record stores k first.
CatalogTable BuiltTable(uint32_t root) {
  CatalogTable table = TableAt(root, 2);
  table.without_rowid = true;
  table.stored_order = {1, 0};
  return table;
}

Bytes KeyRecord(int64_t key, const std::string& value) {
  return EncodeRecord({RecordValue::Int(key), RecordValue::Text(value)});
}

std::string TextField(const std::string& value) { return "T" + Hex(value); }

Row Expected(int64_t key, const std::string& value) {
  return {TextField(value), "I" + std::to_string(key)};
}

constexpr uint32_t kPageSize = 1024;

// Page 2 the root, an interior page whose cells hold keys 2 and 4 with left
// children 3 and 4 and right-most child 5; the leaves 3, 4, 5 hold keys 1, 3, 5.
// Page 6 is free for overflow, page 7 a table leaf. `long_value` replaces key 4's
// value (spilling onto page 6 and on when long).
struct TreeImage {
  DatabaseImage image{kPageSize, 9};
  std::vector<uint32_t> children{3, 4};
  uint32_t right_most = 5;
  std::string long_value;
  uint32_t leaf5_overflow = 0;  // the first overflow page of key 5 when it spills
  std::string leaf5_value = "v5";

  Bytes Build() {
    const uint32_t u = image.usable_size();
    image.WriteBTreePage(1, kTableLeaf, {});
    const std::string four = long_value.empty() ? "v4" : long_value;
    const Bytes record4 = KeyRecord(4, four);
    image.WriteBTreePage(2, kIndexInterior,
                         {IndexInteriorCell(children[0], KeyRecord(2, "v2"), u),
                          IndexInteriorCell(children[1], record4, u, 6)},
                         right_most);
    if (!long_value.empty()) image.WriteOverflowChain({6, 8, 9}, IndexOverflowPart(record4, u));
    image.WriteBTreePage(3, kIndexLeaf, {IndexLeafCell(KeyRecord(1, "v1"), u)});
    image.WriteBTreePage(4, kIndexLeaf, {IndexLeafCell(KeyRecord(3, "v3"), u)});
    const Bytes record5 = KeyRecord(5, leaf5_value);
    image.WriteBTreePage(5, kIndexLeaf, {IndexLeafCell(record5, u, leaf5_overflow),
                                         IndexLeafCell(KeyRecord(6, "v6"), u)});
    if (leaf5_overflow != 0) image.WriteOverflowChain({leaf5_overflow}, IndexOverflowPart(record5, u));
    image.WriteBTreePage(7, kTableLeaf, {TableLeafCell(1, KeyRecord(7, "v7"), u)});
    return image.Image();
  }
};

// The tree with leaf 5's header counting `count` cells (it holds 2).
Bytes WithLeaf5CellCount(uint32_t count) {
  Bytes image = TreeImage{}.Build();
  PutBigEndian16(image, size_t{4} * kPageSize + 3, count);
  return image;
}

struct DamagedCase {
  const char* name;
  std::function<Bytes()> build;
  uint32_t root;
  std::vector<Row> rows;
  std::vector<std::string> findings;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

std::vector<Row> Keys(std::initializer_list<int64_t> keys) {
  std::vector<Row> rows;
  for (int64_t key : keys) rows.push_back(Expected(key, "v" + std::to_string(key)));
  return rows;
}

const std::string kLongValue = [] {
  std::string text;
  for (int i = 0; text.size() < 2500; ++i) text += "long value " + std::to_string(i) + "; ";
  return text;
}();

const std::string kMidValue(500, 'm');

class DamagedTree : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTree, ReadsWhatCanBeReadAndSaysWhatNot) {
  const DamagedCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir / "built.db";
  WriteBytes(file, c.build());
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), file);
  const LoadedRows loaded = parsed.Load(BuiltTable(c.root));
  EXPECT_EQ(Rendered(loaded.rows), c.rows);
  EXPECT_EQ(FindingTexts(loaded.report), c.findings);
  EXPECT_FALSE(AnyRowId(loaded.rows));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, DamagedTree,
    testing::Values(
        DamagedCase{"healthy_interior_cells_between_their_children", [] { return TreeImage{}.Build(); },
                    2, Keys({1, 2, 3, 4, 5, 6}), {}},
        DamagedCase{"root_is_a_leaf", [] { return TreeImage{}.Build(); }, 5, Keys({5, 6}), {}},
        DamagedCase{"interior_cell_spills_over_a_chain",
                    [] {
                      TreeImage tree;
                      tree.long_value = kLongValue;
                      return tree.Build();
                    },
                    2,
                    {Expected(1, "v1"), Expected(2, "v2"), Expected(3, "v3"),
                     Expected(4, kLongValue), Expected(5, "v5"), Expected(6, "v6")},
                    {}},
        // Key 5's 500-byte record spills from its leaf cell, which a table leaf
        // would keep whole.
        DamagedCase{"leaf_cell_spills_by_the_index_rule",
                    [] {
                      TreeImage tree;
                      tree.leaf5_value = kMidValue;
                      tree.leaf5_overflow = 6;
                      return tree.Build();
                    },
                    2,
                    {Expected(1, "v1"), Expected(2, "v2"), Expected(3, "v3"), Expected(4, "v4"),
                     Expected(5, kMidValue), Expected(6, "v6")},
                    {}},
        DamagedCase{"left_child_zero",
                    [] {
                      TreeImage tree;
                      tree.children[0] = 0;
                      return tree.Build();
                    },
                    2, Keys({2, 3, 4, 5, 6}), {"Page 2 names child page 0, which is no page; it is not followed"}},
        DamagedCase{"left_child_beyond_the_file",
                    [] {
                      TreeImage tree;
                      tree.children[1] = 99;
                      return tree.Build();
                    },
                    2, Keys({1, 2, 4, 5, 6}), {"Page 99 (a child of page 2) is not read: it lies past the end of the file, which holds 9 pages"}},
        DamagedCase{"child_that_loops_to_the_root",
                    [] {
                      TreeImage tree;
                      tree.right_most = 2;
                      return tree.Build();
                    },
                    2, Keys({1, 2, 3, 4}), {"Page 2 names child page 2, which was read already (a loop, or branches that join); it is not followed"}},
        DamagedCase{"two_cells_share_a_child",
                    [] {
                      TreeImage tree;
                      tree.children[1] = 3;
                      return tree.Build();
                    },
                    2, Keys({1, 2, 4, 5, 6}), {"Page 2 names child page 3, which was read already (a loop, or branches that join); it is not followed"}},
        DamagedCase{"child_of_another_page_type",
                    [] {
                      TreeImage tree;
                      tree.right_most = 7;
                      return tree.Build();
                    },
                    2, Keys({1, 2, 3, 4}), {"Page 7 (a child of page 2) is not read: an index b-tree page was expected; its type byte is 13"}},
        DamagedCase{"overflow_chain_that_loops",
                    [] {
                      TreeImage tree;
                      tree.leaf5_value = kLongValue;
                      tree.leaf5_overflow = 6;
                      Bytes image = tree.Build();
                      // Page 6 names itself as the next page.
                      PutBigEndian32(image, size_t{5} * kPageSize, 6);
                      return image;
                    },
                    2,
                    [] {
                      // The value keeps what the chain gave before it looped (the
                      // cell's part and page 6's), cut short; the rest of page 5 is read.
                      std::vector<Row> rows = Keys({1, 2, 3, 4});
                      Row cut = Expected(5, kLongValue.substr(0, 1118));
                      cut.push_back(kIncomplete);
                      rows.push_back(cut);
                      rows.push_back(Expected(6, "v6"));
                      return rows;
                    }(),
                    {"Page 6: the overflow chain of a record of page 5 breaks (the chain comes back "
                     "to page 6); the row is given back cut short"}},
        // One cell more than the page holds: its pointer is 0, into the page's header.
        DamagedCase{"cell_count_one_too_many", [] { return WithLeaf5CellCount(3); }, 2, Keys({1, 2, 3, 4, 5, 6}),
                    {"Page 5: its header counts 3 cells, but only 2 of its cell pointers land in its cell "
                     "content area; the others are not read"}},
        // A count the page has no room for: its pointers would run on into the next
        // page, and those on the page land in the pointer array itself.
        DamagedCase{"cell_count_beyond_the_page", [] { return WithLeaf5CellCount(0xffff); }, 2, Keys({1, 2, 3, 4}),
                    {"Page 5: its header counts 65535 cells, but only 0 of its cell pointers land in its cell "
                     "content area; the others are not read"}},
        DamagedCase{"chain_of_interior_pages_deeper_than_any_tree",
                    [] {
                      DatabaseImage image(512, 80);
                      image.WriteBTreePage(1, kTableLeaf, {});
                      for (uint32_t page = 2; page < 80; ++page)
                        image.WriteBTreePage(page, kIndexInterior, {}, page + 1);
                      image.WriteBTreePage(80, kIndexLeaf, {IndexLeafCell(KeyRecord(1, "v1"), 512)});
                      return image.Image();
                    },
                    2, {}, {"Page 65 names child page 66 deeper than any b-tree grows; it is not followed"}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST(IndexTreeWalk, ProgressCountsEveryCellAndStopEndsTheWalk) {
  TempDir dir;
  const fs::path file = dir / "built.db";
  WriteBytes(file, TreeImage{}.Build());
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), file);

  for (size_t stop_after : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(stop_after);
    const LoadedRows loaded = parsed.Load(BuiltTable(2), stop_after);
    const CollectedReport& report = loaded.report;
    EXPECT_EQ(report.range, 6u);  // four leaf cells and two interior cells
    if (stop_after == 0) {
      EXPECT_EQ(Rendered(loaded.rows), Keys({1, 2, 3, 4, 5, 6}));
      EXPECT_EQ(report.positions, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    } else {
      EXPECT_EQ(Rendered(loaded.rows), Keys({1, 2}));
      // Stopped at the root: the bar is left full.
      ASSERT_FALSE(report.positions.empty());
      EXPECT_EQ(report.positions.back(), 6u);
    }
    EXPECT_TRUE(report.findings.empty());
  }
}

}  // namespace
