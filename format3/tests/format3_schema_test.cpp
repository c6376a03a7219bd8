// Parse of format 3 files: header checks, page-header scan, the schema walk and the
// report to the tree. Healthy files are made with the sqlite3 program, which also
// gives the expected objects and keys; damaged files are built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/sql_scan.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/table_key.h"
#include "tests/support/table_keys.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Kinds = std::vector<FindingKind>;

// Catalog names and statements are kept as CString; every comparison in this file turns them into
// UTF-8 std::string first, so expected values can be written as plain literals.
std::string Utf8(const CString& text) { return platform::Utf16ToUtf8(text); }

// The catalog's four lists, in the order the objects list shows its groups.
enum Group { kTablesGroup, kIndexesGroup, kViewsGroup, kTriggersGroup };

// --- running Parse ----------------------------------------------------------------------

struct ParseOptions {
  // Passed to the read options as given, with no fallback to the header's value: the page_size_0
  // case expects HeaderMalformed from 0, while 1000 and 131072 give PageSizeInvalid.
  int64_t page_size = 0;
  // Byte offset of the database inside the file; the database_after_512_other_bytes case puts 512
  // foreign bytes first and sets this to 512, and the page-header scan test reads geometry().base
  // back as 512.
  uint64_t signature_offset = 0;
  // The dialog's text choice, forwarded as TextChoice{utf8_flag, utf16_flag}; with both false the
  // file header alone decides the encoding.
  bool utf8_flag = false;
  bool utf16_flag = false;
};

// A format 3 parser that has run over a file, as the session runs it.
struct Parsed {
  // Building the ParsedFile with a fresh sqlite_ver3 runs the parse, so every accessor below reads
  // finished state; ParseFile and ParseImage hand a Parsed out through unique_ptr.
  Parsed(const fs::path& file, const ParseOptions& options)
      : file(std::make_unique<sqlite_ver3>(), file,
             ReadOptions{options.page_size, options.signature_offset,
                         TextChoice{options.utf8_flag, options.utf16_flag}}) {}

  ParsedFile file;

  // The downcast holds because the only parser given to `file` is the sqlite_ver3 made in the
  // constructor; it exposes the format's own fields such as page_headers, catalog and geometry().
  const sqlite_ver3& parser() const { return static_cast<const sqlite_ver3&>(file.parser()); }
  const DatabaseCatalog& catalog() const { return file.catalog(); }
  const CollectedReport& report() const { return file.parse_report(); }

  // A catalog entry by its name as stored (what the objects list shows), its list
  // and its index in the list.
  struct Object {
    // One of the Group values, so sorted objects come tables first, then indexes, views and
    // triggers.
    int group;
    std::string text;
    // Index of the entry in its own catalog list, counting entries without a stored name too;
    // ExpectMatchesEngine uses it to reach catalog().tables.
    int32_t data;
    bool operator<(const Object& o) const {
      return std::tie(group, text, data) < std::tie(o.group, o.text, o.data);
    }
    // Equality is built from operator< so it agrees with the sort order: two objects are equal
    // only when group, text and data all match.
    bool operator==(const Object& o) const { return !(*this < o) && !(o < *this); }
  };

  // Every entry with a stored name, list by list, in list order.
  std::vector<Object> Objects() const {
    std::vector<Object> objects;
    // A generic lambda so one body walks all four catalog lists, whose element types differ; an
    // entry without stored_name adds nothing but still advances i, so `data` stays its index in
    // the full list.
    const auto add = [&objects](int group, const auto& list) {
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].stored_name) objects.push_back({group, Utf8(*list[i].stored_name), static_cast<int32_t>(i)});
    };
    add(kTablesGroup, catalog().tables);
    add(kIndexesGroup, catalog().indexes);
    add(kViewsGroup, catalog().views);
    add(kTriggersGroup, catalog().triggers);
    return objects;
  }
  // Keeps Objects' order, so a group's texts come out in catalog list order, duplicates included,
  // which the damaged cases compare against their expected lists exactly.
  std::vector<std::string> Texts(int group) const {
    std::vector<std::string> texts;
    for (const Object& object : Objects())
      if (object.group == group) texts.push_back(object.text);
    return texts;
  }
  // The kinds of the findings (what the parse's boxes are made from).
  Kinds Shown() const { return report().ShownKinds(); }
  // Asks the parse report about `part`; the damaged cases pass fragments of log lines rather than
  // whole lines.
  bool Logged(const std::string& part) const { return report().Logged(part); }
};

std::unique_ptr<Parsed> ParseFile(const fs::path& file, ParseOptions options) {
  return std::make_unique<Parsed>(file, options);
}

// Every call writes the same name, built.db, in `dir`, so a second call in one directory replaces
// the earlier image; the right-most pass test relies on that to parse a changed image again.
std::unique_ptr<Parsed> ParseImage(const TempDir& dir, const Bytes& image, ParseOptions options) {
  const fs::path file = dir / "built.db";
  WriteBytes(file, image);
  return ParseFile(file, options);
}

// Splits on '\n' with getline: a last line without a newline is kept, and no empty line is added
// after a final newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits on the unit separator 0x1f, the char(31) the engine queries put between fields. It starts
// with one empty field, so n separators give n + 1 fields and an empty line gives one; callers
// drop lines with the wrong count.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == '\x1f')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// --- what the engine says -----------------------------------------------------------------

// An object as the engine lists it; names unquoted.
struct EngineObject {
  std::string type, name, table;
  // Filled from sqlite_master's rootpage; ExpectMatchesEngine zeroes it for every kind but table
  // before comparing.
  uint32_t root_page;
  bool operator<(const EngineObject& o) const {
    return std::tie(type, name, table, root_page) < std::tie(o.type, o.name, o.table, o.root_page);
  }
  // Same rule as Parsed::Object: equality follows the four-field ordering.
  bool operator==(const EngineObject& o) const { return !(*this < o) && !(o < *this); }
};

std::vector<EngineObject> EngineObjects(const fs::path& db) {
  std::vector<EngineObject> objects;
  // Fields are joined with char(31) so names holding spaces or punctuation, such as "quoted table"
  // or x+y~z, come back whole. Automatic indexes are left out because the parse records them
  // nowhere, as the automatic_index_recorded_nowhere case shows.
  const std::string out = Sqlite(db,
                                 "SELECT type || char(31) || name || char(31) || tbl_name || char(31) || "
                                 "rootpage FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%';",
                                 "-readonly");
  for (const std::string& line : Lines(out)) {
    const std::vector<std::string> fields = Fields(line);
    // A row whose values do not split into exactly four fields is dropped rather than read with
    // shifted fields.
    if (fields.size() != 4) continue;
    objects.push_back({fields[0], fields[1], fields[2], static_cast<uint32_t>(std::stoul(fields[3]))});
  }
  // Sorted so the comparison with the parse's objects does not depend on the order in which
  // sqlite_master returns its rows.
  std::sort(objects.begin(), objects.end());
  return objects;
}

struct EngineTable {
  std::vector<std::string> columns;
  int32_t key_column = -1;  // the rowid alias
};

// Every table's columns and rowid alias (the one INTEGER primary key column of a
// rowid table), in one run of the engine.
std::map<std::string, EngineTable> EngineTables(const fs::path& db) {
  const std::string out = Sqlite(
      db,
      "SELECT m.name || char(31) || p.name || char(31) || upper(p.type) || char(31) || p.pk || "
      "char(31) || l.wr FROM sqlite_master m JOIN pragma_table_info(m.name) p "
      "JOIN pragma_table_list l ON l.name = m.name AND l.schema = 'main' "
      "WHERE m.type = 'table' ORDER BY m.name, p.cid;",
      "-readonly");
  std::map<std::string, EngineTable> tables;
  // Counts primary key columns per table, so a composite key can be told from a single-column one.
  std::map<std::string, int> key_parts;
  // Column index of an INTEGER primary key column in a rowid table; a table with several key
  // columns may set this, and the loop below then ignores it.
  std::map<std::string, int32_t> integer_key;
  for (const std::string& line : Lines(out)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 5) continue;
    // operator[] creates the table's entry on its first row, with key_column still -1.
    EngineTable& table = tables[f[0]];
    if (f[3] != "0") {
      ++key_parts[f[0]];
      // The declared type must be exactly INTEGER after upper(), so `x+y~z` INT never qualifies,
      // and a WITHOUT ROWID table such as wr is kept out by l.wr. columns.size() is read before
      // this row's push, giving the zero-based index.
      if (f[2] == "INTEGER" && f[4] == "0") integer_key[f[0]] = static_cast<int32_t>(table.columns.size());
    }
    table.columns.push_back(f[1]);
  }
  for (const auto& [name, column] : integer_key) {
    // Only a one-column key makes an alias: counter's id gives 0 and "quoted table"'s [Order#]
    // gives 1, while wr keeps -1 because its key row failed the l.wr test.
    if (key_parts[name] == 1) tables[name].key_column = column;
  }
  return tables;
}

// The name an item text stands for: its first token without quotes.
std::string NameOfItem(const std::string& text) {
  // Takes the first token after leading spaces and unquotes it, so " t1 " gives t1 and " i4 ON t3"
  // gives i4; the rest of the item text is ignored.
  const std::string_view view(text);
  const size_t begin = sqlscan::SkipSpace(view, 0, view.size());
  const size_t end = sqlscan::TokenEnd(view, begin, view.size());
  return sqlscan::Unquote(view.substr(begin, end - begin));
}

std::string NameOfKeyPart(const CString& part) {
  std::string name = Utf8(part);
  // Strips a seven-byte key mark only when it ends the heading, so "[AlbumId]< P.K >" becomes
  // "[AlbumId]" and then, through NameOfItem, the engine's AlbumId; a mark found anywhere else is
  // left in place.
  if (const size_t mark = name.rfind(Utf8(CString(kKeyColumnMark))); mark != std::string::npos &&
                                                                       mark + 7 == name.size())
    name.erase(mark);
  return NameOfItem(name);
}

// Checks every object and table key that Parse reported against the engine.
void ExpectMatchesEngine(const fs::path& db, const Parsed& parsed) {
  // Indexed by the Group values, giving the type strings sqlite_master uses.
  static const char* kKinds[] = {"table", "index", "view", "trigger"};
  const std::map<std::string, EngineTable> tables = EngineTables(db);
  std::vector<EngineObject> reported;
  for (const Parsed::Object& object : parsed.Objects()) {
    // The table field stays empty and root_page 0; only tables fill root_page below.
    EngineObject found{kKinds[object.group], NameOfItem(object.text), "", 0};
    if (object.group == kTablesGroup) {
      const std::vector<CatalogTable>& catalog_tables = parsed.catalog().tables;
      // ASSERT returns from this void function, so a bad index ends the check before
      // catalog_tables is indexed.
      ASSERT_LT(static_cast<size_t>(object.data), catalog_tables.size());
      const TableKey key =
          ParseTableKey(testing_support::KeyOf(catalog_tables[static_cast<size_t>(object.data)]));
      found.root_page = key.root_page;
      EXPECT_EQ(NameOfItem(Utf8(key.table_name)), found.name);
      const auto engine_table = tables.find(found.name);
      ASSERT_NE(engine_table, tables.end()) << found.name;
      const EngineTable& expected = engine_table->second;
      std::vector<std::string> columns;
      for (const CString& heading : key.headings) columns.push_back(NameOfKeyPart(heading));
      EXPECT_EQ(columns, expected.columns) << found.name;
      // Both sides use -1 when the table has no rowid alias, so WITHOUT ROWID tables and composite
      // keys compare as no alias.
      EXPECT_EQ(key.key_column, expected.key_column) << found.name;
    }
    reported.push_back(found);
  }
  // Only tables carry their root page and no object carries its table name in the
  // tree; compare those fields where the tree has them.
  std::vector<EngineObject> expected = EngineObjects(db);
  // The tree carries no table name for any object and a root page only for tables, so those engine
  // fields are reset to the values `found` starts with.
  for (EngineObject& object : expected) {
    object.table.clear();
    if (object.type != "table") object.root_page = 0;
  }
  std::sort(reported.begin(), reported.end());
  std::sort(expected.begin(), expected.end());
  // The size check and the full equality decide the result; the loop below only adds a readable
  // line for the first pair that differs, then stops.
  EXPECT_EQ(reported.size(), expected.size());
  EXPECT_TRUE(reported == expected);
  for (size_t i = 0; i < std::min(reported.size(), expected.size()); ++i) {
    if (!(reported[i] == expected[i])) {
      ADD_FAILURE() << "first difference: reported " << reported[i].type << " " << reported[i].name
                    << " #" << reported[i].root_page << ", engine " << expected[i].type << " "
                    << expected[i].name << " #" << expected[i].root_page;
      break;
    }
  }
}

// --- healthy files made by the engine -------------------------------------------------

const char kRichSchema[] = R"sql(
CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE "quoted table" ("first name" TEXT, [Order#] INTEGER, `x+y~z` INT, checksum TEXT,
  unique_id INT, constraint_note TEXT, last_check INT CHECK (last_check >= 0),
  token TEXT DEFAULT (hex(randomblob(16))), made TEXT DEFAULT (datetime('now')) NOT NULL,
  paren TEXT DEFAULT ')', CONSTRAINT pk PRIMARY KEY ([Order#]), UNIQUE (checksum),
  CHECK (unique_id <> 0));
CREATE TABLE wr (k INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;
CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT UNIQUE);
CREATE TABLE [bracket name] ([Id] INTEGER NOT NULL, [V] NVARCHAR(20),
  CONSTRAINT [PK_b] PRIMARY KEY ([Id]));
CREATE TABLE this_table_has_a_name_longer_than_fifty_seven_bytes_to_need_two_byte_types (
  a, b, c);
CREATE INDEX i1 ON t1(name);
CREATE UNIQUE INDEX "u 2" ON counter(v, id);
CREATE INDEX this_index_has_a_name_longer_than_fifty_seven_bytes_as_well_really ON
  this_table_has_a_name_longer_than_fifty_seven_bytes_to_need_two_byte_types(a, b);
CREATE VIEW v1 AS SELECT * FROM t1;
CREATE VIEW v2
AS SELECT name FROM t1;
CREATE TRIGGER tr1 AFTER INSERT ON t1 BEGIN INSERT INTO counter(v) VALUES (new.name); END;
)sql";

// A table whose statement is longer than a small page, so its text spills.
std::string WideTableStatement() {
  // Each of the 120 added columns is 21 bytes plus its number's digits, about 2,770 bytes in all,
  // so the statement spills on 512- and 1024-byte pages.
  std::string sql = "CREATE TABLE wide_table (id INTEGER PRIMARY KEY";
  for (int i = 0; i < 120; ++i) sql += ", column_number_" + std::to_string(i) + " TEXT";
  return sql + ");\n";
}

struct EngineCase {
  const char* name;
  int page_size;
  const char* encoding;  // as PRAGMA encoding takes it
  // Text choice flags for the case; the test replaces their page_size with the case's own before
  // the parse.
  ParseOptions flags;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class EngineFileTest : public testing::TestWithParam<EngineCase> {};

TEST_P(EngineFileTest, ReportsWhatTheEngineLists) {
  const EngineCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "made.db";
  Sqlite(db, "PRAGMA page_size = " + std::to_string(c.page_size) + ";\nPRAGMA encoding = '" +
                 c.encoding + "';\nBEGIN;\n" + kRichSchema + WideTableStatement() + "COMMIT;\n");
  ParseOptions options = c.flags;
  options.page_size = c.page_size;
  const auto parsed = ParseFile(db, options);
  // gtest streams the message only on failure, so front() is reached only when the list is
  // non-empty.
  EXPECT_TRUE(parsed->Shown().empty()) << static_cast<int>(parsed->Shown().front());
  ExpectMatchesEngine(db, *parsed);
  EXPECT_EQ(parsed->parser().geometry().page_size, static_cast<uint64_t>(c.page_size));
  // Every UTF-16 case, little- or big-endian, must leave the catalog's encoding other than Utf8.
  const bool wide = std::string(c.encoding) != "UTF-8";
  EXPECT_EQ(parsed->catalog().encoding != TextEncoding::Utf8, wide);
}

// The flag cases are written as {0, 0, utf8, utf16}: page size 0 is replaced before the parse, the
// offset stays 0, and only the text choice differs from the plain cases.
INSTANTIATE_TEST_SUITE_P(
    PageSizesAndEncodings, EngineFileTest,
    testing::Values(EngineCase{"p512", 512, "UTF-8", {}}, EngineCase{"p1024", 1024, "UTF-8", {}},
                    EngineCase{"p4096", 4096, "UTF-8", {}}, EngineCase{"p8192", 8192, "UTF-8", {}},
                    EngineCase{"p65536", 65536, "UTF-8", {}},
                    EngineCase{"p512_utf8_flag", 512, "UTF-8", {0, 0, true, false}},
                    EngineCase{"p1024_utf16le", 1024, "UTF-16le", {}},
                    EngineCase{"p512_utf16le_flag", 512, "UTF-16le", {0, 0, false, true}},
                    EngineCase{"p65536_utf16le", 65536, "UTF-16le", {}},
                    EngineCase{"p512_utf16be", 512, "UTF-16be", {}},
                    EngineCase{"p4096_utf16be", 4096, "UTF-16be", {}}),
    [](const testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

// 250 tables, 250 indexes and 40 views give 540 schema rows on 512-byte pages, so the schema
// b-tree must grow deep; the assertions below check that it did before the parse is judged.
TEST(EngineFileTest, HundredsOfObjectsOnSmallPagesSpanADeepSchemaTree) {
  TempDir dir;
  const fs::path db = dir / "many.db";
  std::string sql = "PRAGMA page_size = 512;\nBEGIN;\n";
  for (int i = 0; i < 250; ++i) {
    const std::string n = std::to_string(i);
    sql += "CREATE TABLE table_" + n + " (id INTEGER PRIMARY KEY, value_" + n + " TEXT, note TEXT);\n";
    sql += "CREATE INDEX index_" + n + " ON table_" + n + "(value_" + n + ");\n";
  }
  for (int i = 0; i < 40; ++i) sql += "CREATE VIEW view_" + std::to_string(i) + " AS SELECT 1;\n";
  Sqlite(db, sql + "COMMIT;\n");

  // The schema tree is at least three levels deep: page 1 and its first child are
  // interior pages.
  const Bytes bytes = ReadBytes(db);
  // Byte 100 starts page 1's b-tree header, right after the 100-byte database header; an interior
  // page's cell pointer array starts 12 bytes later, so bytes 112 and 113 hold the first cell's
  // offset, big-endian.
  ASSERT_EQ(bytes[100], kTableInterior);
  const uint32_t first_cell = (uint32_t{bytes[112]} << 8) | bytes[113];
  // An interior table cell begins with its 4-byte big-endian child page number.
  const uint32_t child = (uint32_t{bytes[first_cell]} << 24) | (uint32_t{bytes[first_cell + 1]} << 16) |
                         (uint32_t{bytes[first_cell + 2]} << 8) | bytes[first_cell + 3];
  // Page n starts at (n - 1) * 512 and, unlike page 1, has its b-tree header at its first byte; an
  // interior child means at least three levels.
  ASSERT_EQ(bytes[(child - 1) * 512], kTableInterior);

  // Only page_size is given; offset and text choice keep their defaults.
  const auto parsed = ParseFile(db, {512});
  EXPECT_TRUE(parsed->Shown().empty());
  EXPECT_EQ(parsed->Texts(kTablesGroup).size(), 250u);
  EXPECT_EQ(parsed->Texts(kIndexesGroup).size(), 250u);
  EXPECT_EQ(parsed->Texts(kViewsGroup).size(), 40u);
  ExpectMatchesEngine(db, *parsed);
}

TEST(EngineFileTest, ChinookSample) {
  const fs::path db = DataFile("real/Chinook_Sqlite.sqlite");
  const Bytes bytes = ReadBytes(db);
  ASSERT_GT(bytes.size(), 100u);
  // Bytes 16 and 17 of the database header hold the page size, big-endian; the fixture's value
  // becomes the read option.
  const int64_t page_size = (int64_t{bytes[16]} << 8) | bytes[17];
  const auto parsed = ParseFile(db, {page_size});
  EXPECT_TRUE(parsed->Shown().empty());
  ExpectMatchesEngine(db, *parsed);
  // The key declared by a table constraint marks its column.
  const std::vector<Parsed::Object> objects = parsed->Objects();
  const auto album = std::find_if(objects.begin(), objects.end(), [](const Parsed::Object& o) {
    // NameOfItem strips the stored name's spacing and quotes, so the table is found by its plain
    // name.
    return o.group == kTablesGroup && NameOfItem(o.text) == "Album";
  });
  ASSERT_NE(album, objects.end());
  const TableKey key =
      ParseTableKey(testing_support::KeyOf(parsed->catalog().tables.at(static_cast<size_t>(album->data))));
  EXPECT_EQ(key.key_column, 0);
  // The heading keeps the column's brackets and ends with the key mark, which is why NameOfKeyPart
  // removes the mark before unquoting.
  EXPECT_EQ(Utf8(key.headings[0]), "[AlbumId]< P.K >");
}

// --- damaged files built byte by byte --------------------------------------------------

// The findings a damaged schema gives, by the box each one shows.
constexpr FindingKind kNoStatement = FindingKind::SchemaTextWithoutStatement;
// Short names for the finding kinds, used in the cases' expected lists.
constexpr FindingKind kCorrupted = FindingKind::SchemaTextDamaged;
constexpr FindingKind kBadPageSize = FindingKind::PageSizeInvalid;
constexpr FindingKind kMalformed = FindingKind::HeaderMalformed;
constexpr FindingKind kBadChild = FindingKind::SchemaBadChild;
constexpr FindingKind kBadRightMost = FindingKind::SchemaBadRightMost;
constexpr FindingKind kReadError = FindingKind::ReadError;

// The name serves as both name and tbl_name and every such table has the same two columns, so
// these records differ only in name and root page.
Bytes TableRecord(const std::string& name, int64_t root) {
  return SchemaRecord("table", name, name, root, "CREATE TABLE " + name + " (a, b)");
}

// Cells for `records`, rowids from `first_rowid` on.
std::vector<Bytes> Cells(const DatabaseImage& image, const std::vector<Bytes>& records,
                         uint64_t first_rowid = 1) {
  std::vector<Bytes> cells;
  // first_rowid++ hands consecutive rowids to the records, starting at first_rowid.
  for (const Bytes& record : records) cells.push_back(TableLeafCell(first_rowid++, record, image.usable_size()));
  return cells;
}

// Page 1 an interior page with `children` and `right_most`; the leaves given as
// page -> records; every other page an empty table leaf.
DatabaseImage SchemaTree(uint32_t page_size, uint32_t pages, const std::vector<uint32_t>& children,
                         uint32_t right_most, const std::map<uint32_t, std::vector<Bytes>>& leaves) {
  DatabaseImage image(page_size, pages);
  // Every page from 2 on is first made an empty table leaf, so a page not named in `leaves` still
  // has a valid b-tree header and adds no objects.
  for (uint32_t page = 2; page <= pages; ++page) image.WriteBTreePage(page, kTableLeaf, {});
  uint64_t rowid = 1;
  for (const auto& [page, records] : leaves) {
    image.WriteBTreePage(page, kTableLeaf, Cells(image, records, rowid));
    // The map walks the leaves in ascending page order and the rowids continue across them: one
    // record on page 2 and one on page 3 get rowids 1 and 2.
    rowid += records.size();
  }
  std::vector<Bytes> cells;
  // Cell i's key is i + 1 whatever rowids the leaves hold; no case here depends on the interior
  // keys.
  for (size_t i = 0; i < children.size(); ++i) cells.push_back(TableInteriorCell(children[i], i + 1));
  // Page 1 is written last, after the leaves, with the right-most child in its header.
  image.WriteBTreePage(1, kTableInterior, cells, right_most);
  return image;
}

struct Built {
  Bytes image;
  ParseOptions options;
};

// The parse gets the image's own page size and the other options' defaults.
Built Plain(const DatabaseImage& image) { return {image.Image(), {image.page_size()}}; }

struct DamagedCase {
  const char* name;
  std::function<Built()> build;
  // Compared whole and in order, so a repeated or missing kind fails the case.
  Kinds shown;  // the findings' kinds, as ShownKinds gives them
  std::vector<std::string> tables, indexes, views, triggers;  // stored names in list order
  // Each part need only appear in the log; lines not listed are not checked.
  std::vector<std::string> logged;    // parts of log lines that must be written
};
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedFileTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFileTest, ReportsWhatCanBeRead) {
  const DamagedCase& c = GetParam();
  TempDir dir;
  const Built built = c.build();
  // Each case's image goes into a fresh temporary directory.
  const auto parsed = ParseImage(dir, built.image, built.options);
  EXPECT_EQ(parsed->Shown(), c.shown);
  EXPECT_EQ(parsed->Texts(kTablesGroup), c.tables);
  EXPECT_EQ(parsed->Texts(kIndexesGroup), c.indexes);
  EXPECT_EQ(parsed->Texts(kViewsGroup), c.views);
  EXPECT_EQ(parsed->Texts(kTriggersGroup), c.triggers);
  for (const std::string& part : c.logged) EXPECT_TRUE(parsed->Logged(part)) << part;
}

using Texts = std::vector<std::string>;

// Two tables on page 1 of a three-page file, with roots 2 and 3; the header and geometry cases
// damage this one image or its options.
Built TwoTables() { return Plain(SchemaOnPage1(1024, 3, {TableRecord("t1", 2), TableRecord("t2", 3)})); }

INSTANTIATE_TEST_SUITE_P(
    HeaderAndGeometry, DamagedFileTest,
    testing::Values(
        DamagedCase{"page_size_not_a_multiple_of_512",
                    [] { Built b = TwoTables(); b.options.page_size = 1000; return b; },
                    {kBadPageSize}, {}, {}, {}, {}, {}},
        DamagedCase{"page_size_above_65536",
                    [] { Built b = TwoTables(); b.options.page_size = 131072; return b; },
                    {kBadPageSize}, {}, {}, {}, {}, {}},
        DamagedCase{"page_size_0",
                    [] { Built b = TwoTables(); b.options.page_size = 0; return b; },
                    {kMalformed}, {}, {}, {}, {}, {}},
        DamagedCase{"signature_overwritten",
                    [] { Built b = TwoTables(); b.image[0] = 'X'; return b; },
                    {kMalformed}, {}, {}, {}, {}, {}},
        DamagedCase{"signature_in_lower_case",
                    [] { Built b = TwoTables(); b.image[0] = 's'; b.image[7] = 'F'; return b; },
                    {}, {" t1 ", " t2 "}, {}, {}, {}, {}},
        // A copy cut short or grown: the whole pages are read.
        DamagedCase{"bytes_after_the_last_page",
                    [] { Built b = TwoTables(); b.image.resize(b.image.size() + 100, 0x55); return b; },
                    {}, {" t1 ", " t2 "}, {}, {}, {},
                    {"The last 100 bytes of the file do not fill a page and are not read"}},
        DamagedCase{"database_after_512_other_bytes",
                    [] {
                      Built b = TwoTables();
                      // 512 bytes of 0xEE go in front of the database's first byte.
                      b.image.insert(b.image.begin(), 512, 0xEE);
                      // The offset tells the parse where page 1 begins, so the two tables are
                      // found as in the plain file.
                      b.options.signature_offset = 512;
                      return b;
                    },
                    {}, {" t1 ", " t2 "}, {}, {}, {}, {}},
        // Torn pages are noted once and skipped; the rest of the schema is read.
        DamagedCase{"torn_pages",
                    [] {
                      // Page 1 names page 2 and, as right-most, page 3, which holds t3; pages 4
                      // and 5 stay empty leaves from SchemaTree.
                      DatabaseImage image = SchemaTree(1024, 5, {2}, 3, {{3, {TableRecord("t3", 4)}}});
                      // 0x77 and 0x66 are no b-tree page type; page 2 is in the schema tree while
                      // page 5 is named by no schema page, and one BadPageType is expected in all.
                      image.PutByte(2, 0, 0x77);
                      image.PutByte(5, 0, 0x66);
                      return Plain(image);
                    },
                    {FindingKind::BadPageType}, {" t3 "}, {}, {}, {},
                    {"Schema page 2 has no b-tree header"}},
        DamagedCase{"header_says_utf16_user_chose_utf8",
                    [] {
                      DatabaseImage image = SchemaOnPage1(1024, 2, {TableRecord("t1", 2)});
                      // Header value 2 names UTF-16 little-endian over records built from narrow
                      // strings; with the UTF-8 choice set, t1 is read and no finding is shown.
                      image.SetTextEncoding(2);
                      return Built{image.Image(), {1024, 0, true, false}};
                    },
                    {}, {" t1 "}, {}, {}, {}, {}},
        DamagedCase{"unknown_text_encoding",
                    [] {
                      DatabaseImage image = SchemaOnPage1(1024, 2, {TableRecord("t1", 2)});
                      // 7 is none of the format's text encoding values, 1 to 3.
                      image.SetTextEncoding(7);
                      return Plain(image);
                    },
                    // The schema texts on page 1 say which encoding the file uses.
                    {}, {" t1 "}, {}, {}, {},
                    {"names no known text encoding (7); the schema texts read as UTF-8"}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A record on 512-byte pages whose cell keeps only the format's minimum of 39 bytes,
// so its sql text starts beyond them, and whose rest fills two overflow pages.
Bytes LongNamedTable() {
  // The 100-byte name, written twice, fills the 39 local bytes with the record's header and first
  // fields before the sql text begins.
  const std::string name(100, 'n');
  std::string sql = "CREATE TABLE " + name + " (a";
  for (int i = 0;; ++i) {
    Bytes record = SchemaRecord("table", name, name, 2, sql + ")");
    // The record must pass 39 + 508 bytes, 508 being a 512-byte overflow page less its 4-byte next
    // pointer, so its rest needs two overflow pages; each pass adds one column until both
    // conditions hold.
    if (record.size() > 39 + 508 && LocalPayloadBytes(record.size(), 512) == 39)
      return record;
    sql += ", column_" + std::to_string(i);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SchemaTree, DamagedFileTest,
    testing::Values(
        DamagedCase{"left_child_out_of_range",
                    [] {
                      // Children 99 (beyond the five pages) and 0 are both logged, yet kBadChild
                      // is shown once; t2 on page 2 and t3 on right-most page 3 are still read.
                      return Plain(SchemaTree(1024, 5, {99, 2, 0}, 3,
                                              {{2, {TableRecord("t2", 4)}}, {3, {TableRecord("t3", 5)}}}));
                    },
                    {kBadChild}, {" t2 ", " t3 "}, {}, {}, {},
                    {"Schema page 1 names child page 99", "Schema page 1 names child page 0"}},
        DamagedCase{"right_most_child_out_of_range",
                    [] { return Plain(SchemaTree(1024, 3, {2}, 0, {{2, {TableRecord("t2", 3)}}})); },
                    {kBadRightMost}, {" t2 "}, {}, {}, {}, {"Schema page 1 names child page 0"}},
        DamagedCase{"pages_met_twice",
                    [] { return Plain(SchemaTree(1024, 3, {2, 2, 1}, 2, {{2, {TableRecord("t2", 3)}}})); },
                    {}, {" t2 "}, {}, {}, {},
                    {"Schema page 2 is met a second time", "Schema page 1 is met a second time"}},
        // Three levels; the subtree of page 1's right-most child names its objects as
        // its own pass does.
        DamagedCase{"three_levels",
                    [] {
                      DatabaseImage image = SchemaTree(
                          1024, 8, {2}, 5,
                          {{3, {TableRecord("t3", 6)}},
                           {4, {SchemaRecord("index", "i4", "t3", 7, "CREATE INDEX i4 ON t3(a)")}},
                           {5, {TableRecord("t5", 8),
                                SchemaRecord("index", "i5", "t5", 7, "CREATE INDEX i5 ON t5(a, b)")}}});
                      // Page 2 becomes an interior page over leaves 3 and 4, so page 1's left
                      // subtree has two levels while its right-most child 5 is a leaf.
                      image.WriteBTreePage(2, kTableInterior, {TableInteriorCell(3, 1)}, 4);
                      return Plain(image);
                    },
                    {}, {" t3 ", " t5 "}, {" i4 ON t3", " i5 ON t5"}, {}, {},
                    {"Table t3 is found", "INDEX i4 is found", "Table t5is found", "INDEXi5 is found"}},
        DamagedCase{"interior_child_pointer_outside_page",
                    [] {
                      DatabaseImage image = SchemaTree(1024, 3, {2}, 3, {{3, {TableRecord("t3", 2)}}});
                      // Page 1 is an interior page, so its first cell pointer lies at byte 112;
                      // offset 1022 leaves only two bytes before the 1024-byte page ends.
                      image.Put16(1, 112, 1022);  // the cell's 4 bytes would pass the page's end
                      return Plain(image);
                    },
                    {kBadChild}, {" t3 "}, {}, {}, {}, {"names child page 0"}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SchemaCells, DamagedFileTest,
    testing::Values(
        DamagedCase{"long_names_need_two_byte_serial_types",
                    [] {
                      // An 80-byte text has serial type 2 * 80 + 13 = 173, above 127, so its
                      // varint takes two bytes; texts of 57 bytes or fewer keep a one-byte type.
                      const std::string name(80, 'x');
                      return Plain(SchemaOnPage1(1024, 2, {SchemaRecord("table", name, name, 2,
                                                                        "CREATE TABLE " + name + "(a)")}));
                    },
                    {}, {" " + std::string(80, 'x')}, {}, {}, {}, {}},
        DamagedCase{"text_starts_beyond_the_local_bytes",
                    [] {
                      DatabaseImage image(512, 4);
                      // Page 1's only cell keeps 39 bytes locally and names page 3 as its first
                      // overflow page; the chain 3 then 4 holds the rest.
                      const Bytes record = LongNamedTable();
                      image.WriteBTreePage(1, kTableLeaf, {TableLeafCell(1, record, 512, 3)});
                      image.WriteBTreePage(2, kTableLeaf, {});
                      image.WriteOverflowChain({3, 4}, OverflowPart(record, 512));
                      return Plain(image);
                    },
                    {}, {" " + std::string(100, 'n') + " "}, {}, {}, {}, {}},
        DamagedCase{"overflow_chain_broken",
                    [] {
                      DatabaseImage image(512, 4);
                      const Bytes record = LongNamedTable();
                      // Cell 1 is a plain t2 record, read after cell 0 is lost.
                      image.WriteBTreePage(1, kTableLeaf,
                                           {TableLeafCell(1, record, 512, 3), TableLeafCell(2, TableRecord("t2", 2), 512)});
                      image.WriteBTreePage(2, kTableLeaf, {});
                      image.WriteOverflowChain({3, 4}, OverflowPart(record, 512));
                      // Page 3's first four bytes are its next-page pointer; 77 lies beyond the
                      // four pages.
                      image.Put32(3, 0, 77);  // the second page of the chain is no page
                      return Plain(image);
                    },
                    {}, {" t2 "}, {}, {}, {}, {"Schema cell 0 on page 1 is skipped: its overflow chain is broken"}},
        DamagedCase{"overflow_chain_loops",
                    [] {
                      DatabaseImage image(512, 4);
                      const Bytes record = LongNamedTable();
                      image.WriteBTreePage(1, kTableLeaf, {TableLeafCell(1, record, 512, 3)});
                      image.WriteOverflowChain({3, 4}, OverflowPart(record, 512));
                      // Page 4 points back to 3 and page 3 to itself, so the chain never ends; the
                      // table is lost and only the log line tells of it, with no kind shown.
                      image.Put32(4, 0, 3);
                      image.Put32(3, 0, 3);
                      return Plain(image);
                    },
                    {}, {}, {}, {}, {}, {"its overflow chain is broken"}},
        DamagedCase{"payload_longer_than_the_file",
                    [] {
                      DatabaseImage image(1024, 3);
                      // 5,000,000,000 needs a multi-byte varint; it replaces the built cell's
                      // first byte, the one-byte payload size of this short record, and the rowid
                      // and record follow unchanged.
                      Bytes claims_too_much = EncodeVarint(5'000'000'000ull);
                      const Bytes rest = TableLeafCell(1, TableRecord("t1", 2), 1024);
                      claims_too_much.insert(claims_too_much.end(), rest.begin() + 1, rest.end());
                      image.WriteBTreePage(1, kTableLeaf,
                                           {claims_too_much, TableLeafCell(2, TableRecord("t2", 3), 1024)});
                      // The read error and the missing statement both come from cell 0; cell 1's
                      // t2 is read after them.
                      return Plain(image);
                    },
                    {kReadError, kNoStatement}, {" t2 "}, {}, {}, {},
                    {"Schema text of cell 0 on page 1 is skipped: no CREATE statement in it"}},
        DamagedCase{"cell_overlaps_the_next",
                    [] {
                      DatabaseImage image = SchemaOnPage1(1024, 3, {TableRecord("t1", 2), TableRecord("t2", 3)});
                      // The second cell (lower on the page) claims more payload than lies
                      // before the first.
                      const size_t cell = (size_t{image.bytes()[110]} << 8) | image.bytes()[111];
                      // Bytes 110 and 111 are page 1's second cell pointer, leaf pointers starting
                      // at 108; writing 0x7F over the cell's first byte makes its payload size
                      // 127.
                      image.PutByte(1, cell, 0x7F);
                      return Plain(image);
                    },
                    {}, {" t1 "}, {}, {}, {}, {"Schema cell 1 on page 1 is skipped: its cell overlaps the next one"}},
        DamagedCase{"cell_pointer_beyond_the_page",
                    [] {
                      DatabaseImage image = SchemaOnPage1(1024, 3, {TableRecord("t1", 2), TableRecord("t2", 3)});
                      // Byte 108 holds page 1's first cell pointer; 0xFFF0 lies past the 1024-byte
                      // page while cell 1 with t2 stays readable.
                      image.Put16(1, 108, 0xFFF0);
                      return Plain(image);
                    },
                    {}, {" t2 "}, {}, {}, {}, {"Schema cell 0 on page 1 is skipped: its cell lies outside the page"}},
        DamagedCase{"cell_pointer_into_the_headers",
                    [] {
                      DatabaseImage image = SchemaOnPage1(1024, 3, {TableRecord("t1", 2), TableRecord("t2", 3)});
                      // The pointer is turned from its real cell to offset 20, below 100 and so
                      // below page 1's b-tree header and its content.
                      image.Put16(1, 108, 20);  // inside the database header
                      return Plain(image);
                    },
                    {}, {" t2 "}, {}, {}, {}, {"Schema cell 0 on page 1 is skipped: its cell lies before the content area"}},
        DamagedCase{"empty_sql_text",
                    [] {
                      // An empty sql text shows kNoStatement with no log part expected; t2 after
                      // it is still read.
                      return Plain(SchemaOnPage1(1024, 3, {SchemaRecord("table", "e", "e", 2, ""),
                                                            TableRecord("t2", 3)}));
                    },
                    {kNoStatement}, {" t2 "}, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SchemaTexts, DamagedFileTest,
    testing::Values(
        // One text that cannot be analysed does not hide the others.
        DamagedCase{"text_without_a_statement",
                    [] {
                      // The garbage text sits in cell 1 between two good tables, and both tables
                      // stay listed.
                      return Plain(SchemaOnPage1(1024, 3, {TableRecord("t1", 2),
                                                            SchemaRecord("table", "g", "g", 3, "garbage here"),
                                                            TableRecord("t2", 3)}));
                    },
                    {kNoStatement}, {" t1 ", " t2 "}, {}, {}, {},
                    {"Schema text of cell 1 on page 1 is skipped: no CREATE statement in it"}},
        DamagedCase{"table_statement_cut_short",
                    [] {
                      // The column list is never closed, which counts as damage (kCorrupted),
                      // unlike a text with no CREATE at all.
                      return Plain(SchemaOnPage1(1024, 3, {SchemaRecord("table", "c", "c", 3, "CREATE TABLE c(a, b"),
                                                            TableRecord("t2", 3)}));
                    },
                    {kCorrupted}, {" t2 "}, {}, {}, {}, {"its table statement is cut short"}},
        DamagedCase{"index_statement_cut_short",
                    [] {
                      // The index statement stops before its column list.
                      return Plain(SchemaOnPage1(1024, 3, {SchemaRecord("index", "i", "t2", 3, "CREATE INDEX i ON t2"),
                                                            TableRecord("t2", 3)}));
                    },
                    {kCorrupted}, {" t2 "}, {}, {}, {}, {"its index statement is cut short"}},
        DamagedCase{"views_with_and_without_as",
                    [] {
                      // v0 has no AS and is dropped with kCorrupted; AS after a newline and
                      // lower-case as after a tab are both accepted.
                      return Plain(SchemaOnPage1(1024, 2, {SchemaRecord("view", "v0", "v0", 0, "CREATE VIEW v0 SELECT 1"),
                                                            SchemaRecord("view", "v1", "v1", 0, "CREATE VIEW v1\nAS SELECT 1"),
                                                            SchemaRecord("view", "v2", "v2", 0, "CREATE VIEW v2\tas SELECT 2")}));
                    },
                    {kCorrupted}, {}, {}, {" v1", " v2"}, {}, {"its view has no AS"}},
        DamagedCase{"damaged_first_letters",
                    [] {
                      // A damaged first letter of CREATE neither hides the object nor adds a
                      // finding; the view and the trigger are both listed.
                      return Plain(SchemaOnPage1(1024, 2, {SchemaRecord("view", "v", "v", 0, "%REATE VIEW v AS SELECT 1"),
                                                            SchemaRecord("trigger", "tr", "t", 0,
                                                                         "&REATE TRIGGER tr AFTER INSERT ON t BEGIN END")}));
                    },
                    {}, {}, {}, {" v"}, {"tr"}, {}},
        // The automatic index is recorded nowhere; the virtual table is a table.
        DamagedCase{"automatic_index_recorded_nowhere",
                    [] {
                      // The virtual table has root 0 and is still listed as a table; the automatic
                      // index record has a NULL sql and is left out.
                      return Plain(SchemaOnPage1(1024, 3, {SchemaRecord("table", "f", "f", 0, "CREATE VIRTUAL TABLE f USING fts5(a)"),
                                                            EncodeRecord({RecordValue::Text("index"),
                                                                          RecordValue::Text("sqlite_autoindex_t2_1"),
                                                                          RecordValue::Text("t2"), RecordValue::Int(3),
                                                                          RecordValue::Null()}),
                                                            TableRecord("t2", 2)}));
                    },
                    {}, {" f", " t2 "}, {}, {}, {}, {}},
        DamagedCase{"the_same_table_twice",
                    [] { return Plain(SchemaOnPage1(1024, 3, {TableRecord("t", 2), TableRecord("t", 3)})); },
                    // Two entries; the objects list shows them as one.
                    {}, {" t ", " t "}, {}, {}, {}, {}},
        DamagedCase{"only_a_record_body",
                    [] {
                      // rootpage a text: the whole body is scanned, the rowid stands for the root.
                      return Plain(SchemaOnPage1(1024, 2, {EncodeRecord({RecordValue::Text("table"), RecordValue::Text("b"),
                                                                          RecordValue::Text("b"), RecordValue::Text("x"),
                                                                          RecordValue::Text("CREATE TABLE b(a)")})}));
                    },
                    {}, {" b"}, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// --- the whole sequence of reports ------------------------------------------------------

std::vector<std::string> ParseTranscript(const Parsed& parsed) { return parsed.report().sequence; }

// Every catalog entry as "kind|stored name|statement", kinds in the tree's order.
std::vector<std::string> StoredEntries(const DatabaseCatalog& catalog) {
  // Entries without a stored name show as "-", so they still count in the comparison.
  std::vector<std::string> entries;
  auto add = [&entries](const char* kind, const auto& list) {
    for (const auto& entry : list)
      entries.push_back(std::string(kind) + "|" + Utf8(entry.stored_name.value_or(u"-")) + "|" +
                        Utf8(entry.statement));
  };
  add("table", catalog.tables);
  add("index", catalog.indexes);
  add("view", catalog.views);
  add("trigger", catalog.triggers);
  return entries;
}

// The four kinds of FourKinds as the catalog keeps them, whatever the encoding.
const std::vector<std::string> kFourKindsStored = {
    "table| t1 |CREATE TABLE t1 (a INTEGER PRIMARY KEY, b)",
    "index| i ON t1|CREATE INDEX i ON t1(a, b)",
    "view| v|CREATE VIEW v AS SELECT 1",
    "trigger|tr|CREATE TRIGGER tr AFTER INSERT ON t1 BEGIN END",
};

TEST(ParseSequenceTest, Utf8File) {
  // 2500 pages: the scan reports positions 1, 2 and 3 in a range of 2.
  DatabaseImage image = SchemaOnPage1(512, 2500, FourKindsSchema(false, false));
  TempDir dir;
  const auto parsed = ParseImage(dir, image.Image(), {512});
  // The page-header scan reports in a range of 2 over 2500 pages, and the schema pass in a range
  // of 4 for the four entries; only the table and the index write a found line.
  const std::vector<std::string> expected = {
      "ProgressRange 2",
      "Log File page_header is reading",
      "ProgressPosition 1",
      "ProgressPosition 2",
      "ProgressPosition 3",
      "Log Searching File DDL ",
      "ProgressRange 4",
      "Log Table t1 is found",
      "ProgressPosition 1",
      "Log INDEX i is found",
      "ProgressPosition 2",
      "ProgressPosition 3",
      "ProgressPosition 4",
  };
  // Compared whole, so any extra, missing or reordered step fails.
  EXPECT_EQ(ParseTranscript(*parsed), expected);
  const sqlite_ver3& parser = parsed->parser();
  // One page header per page of the file.
  EXPECT_EQ(parser.page_headers.size(), 2500u);
  // One key only, for t1; the index, view and trigger give none.
  EXPECT_EQ(KeysOf(parser.catalog), std::vector<CString>{u"t1 +a< P.K >~b~#2"});
  EXPECT_EQ(StoredEntries(parser.catalog), kFourKindsStored);
  // The last text read is the trigger's, the fourth entry.
  EXPECT_EQ(parser.last_text_length, std::string("CREATE TRIGGER tr AFTER INSERT ON t1 BEGIN END").size());
  EXPECT_EQ(parser.geometry().page_count, 2500u);
  // Usable size equals the page size, so the image reserves no bytes at each page's end.
  EXPECT_EQ(parser.geometry().usable_size, 512u);
}

struct Utf16Case {
  const char* name;
  bool big_endian;
  bool flag;  // the dialog's UTF-16 choice (never made for big-endian files)
};
void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16SequenceTest : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16SequenceTest, ReadsTheWideBranch) {
  const Utf16Case& c = GetParam();
  // FourKindsSchema(true, ...) writes the records as UTF-16 in the case's byte order.
  DatabaseImage image = SchemaOnPage1(1024, 4, FourKindsSchema(true, c.big_endian));
  // Header values 2 and 3 name UTF-16 little- and big-endian.
  image.SetTextEncoding(c.big_endian ? 3 : 2);
  TempDir dir;
  // Only the UTF-16 choice varies; it is set only in the little_endian_by_choice case.
  const auto parsed = ParseImage(dir, image.Image(), {1024, 0, false, c.flag});
  // Unlike the UTF-8 transcript, this branch logs one reading line and no progress of its own
  // before the schema pass.
  const std::vector<std::string> expected = {
      "Log Reading File page header ",
      "ProgressRange 4",
      "Log Table t1  is found",
      "ProgressPosition 1",
      "Log Index i is found",
      "ProgressPosition 2",
      "ProgressPosition 3",
      "ProgressPosition 4",
  };
  EXPECT_EQ(ParseTranscript(*parsed), expected);
  const sqlite_ver3& parser = parsed->parser();
  EXPECT_EQ(parser.catalog.encoding,
            c.big_endian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian);
  // The two flags exclude each other here: little-endian sets TextIsUtf16 and big-endian
  // TextIsUtf16BigEndian.
  EXPECT_EQ(parser.TextIsUtf16BigEndian, c.big_endian);
  EXPECT_EQ(parser.TextIsUtf16, !c.big_endian);
  EXPECT_EQ(KeysOf(parser.catalog), std::vector<CString>{u"t1 +a< P.K >~b~#2"});
  // The stored entries match the UTF-8 file's, so both branches leave the catalog in the same
  // form.
  EXPECT_EQ(StoredEntries(parser.catalog), kFourKindsStored);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Utf16SequenceTest,
                         testing::Values(Utf16Case{"little_endian_by_header", false, false},
                                         Utf16Case{"little_endian_by_choice", false, true},
                                         Utf16Case{"big_endian", true, false}),
                         [](const testing::TestParamInfo<Utf16Case>& info) {
                           return std::string(info.param.name);
                         });

// Entries that share a name: each its own catalog entry, in both encodings (the
// objects list's rule for them is the session's).
TEST(ReportTest, EntriesSharingANameInBothEncodings) {
  for (const bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    // The flag picks wide or narrow records; the header below marks the wide ones little-endian.
    DatabaseImage image = SchemaOnPage1(1024, 3, SharedNamesSchema(utf16));
    if (utf16) image.SetTextEncoding(2);
    TempDir dir;
    const auto parsed = ParseImage(dir, image.Image(), {1024});
    // Two tables both stored as " t " and two indexes as " i ON t", told apart only by their index
    // in their list.
    const std::vector<Parsed::Object> expected = {{kTablesGroup, " t ", 0},
                                                  {kTablesGroup, " t ", 1},
                                                  {kIndexesGroup, " i ON t", 0},
                                                  {kIndexesGroup, " i ON t", 1}};
    EXPECT_EQ(parsed->Objects(), expected);
    // The two keys differ, so neither entry replaces the other.
    EXPECT_EQ(KeysOf(parsed->catalog()), (std::vector<CString>{u"t +a~#2", u"t +a~b~#3"}));
  }
}

// Page headers: page 1's after the database header, the others at their page's
// start, all at the database's offset in the file.
TEST(PageHeaderScanTest, ReadsTwelveBytesPerPage) {
  DatabaseImage image = SchemaOnPage1(1024, 3, {TableRecord("t", 2)});
  // Page 3 becomes an interior page with one cell (child 2, key 7) and right-most pointer
  // 0x01020304, a value read back unchanged below.
  image.WriteBTreePage(3, kTableInterior, {TableInteriorCell(2, 7)}, 0x01020304);
  // A 12-byte freeblock at offset 900 with no next; the next line writes 900 into the header's
  // first-freeblock field at byte 1.
  image.WriteFreeblock(3, 900, 0, 12);
  image.Put16(3, 1, 900);
  // Byte 7 of a b-tree page header counts fragmented bytes.
  image.PutByte(3, 7, 9);
  TempDir dir;
  // Image(512) places the database after 512 leading bytes, and the options give the same offset.
  const auto parsed = ParseImage(dir, image.Image(512), {1024, 512});
  const auto& headers = parsed->parser().page_headers;
  ASSERT_EQ(headers.size(), 3u);
  // headers[0] is page 1, whose header lies after the database header; it holds t's one cell.
  EXPECT_EQ(headers[0].page_type, kTableLeaf);
  EXPECT_EQ(headers[0].cell_count, 1);
  EXPECT_EQ(headers[2].page_type, kTableInterior);
  EXPECT_EQ(headers[2].first_freeblock, 900);
  EXPECT_EQ(headers[2].cell_count, 1);
  // The one interior cell, a 4-byte child plus a one-byte key varint, fills the last 5 bytes of
  // the page.
  EXPECT_EQ(headers[2].cell_content_start, 1024 - 5);
  EXPECT_EQ(headers[2].fragmented_bytes, 9);
  EXPECT_EQ(headers[2].right_most_pointer, 0x01020304u);
  EXPECT_TRUE(headers[2].valid);
  EXPECT_EQ(parsed->Texts(kTablesGroup), Texts{" t "});
  EXPECT_EQ(parsed->parser().geometry().base, 512u);
}

// Under page 1's right-most child of a UTF-8 file, a leaf whose first freeblock lies
// before its content area and which counts fragmented bytes has the keyword scan of
// its texts start past that freeblock's size while the cursor stays before the
// content area; a size beyond the text leaves nothing to scan.
TEST(RightMostPassTest, FreeblockBeforeTheContentAreaMovesTheKeywordScan) {
  // Page 2 holds t2; page 3, the right-most child, is rebuilt by hand below.
  DatabaseImage image = SchemaTree(1024, 4, {2}, 3, {{2, {TableRecord("t2", 4)}}});
  const Bytes first = TableLeafCell(2, SchemaRecord("table", "x", "x", 4, "CREATE TABLE x (a)"), 1024);
  const Bytes second = TableLeafCell(3, SchemaRecord("view", "w", "w", 0, "CREATE VIEW w AS SELECT 1"), 1024);
  // Cells x and w are placed at 300 and 400 by hand and their pointers written after, so the
  // page's layout is set byte for byte.
  image.PutBytes(3, 300, first);
  image.PutBytes(3, 400, second);
  // The freeblock at 250 lies before the content start of 300, links to 480 and claims 2000 bytes,
  // more than any text.
  image.WriteFreeblock(3, 250, 480, 2000);  // size beyond every text
  image.WriteFreeblock(3, 480, 0, 20);
  image.WritePageHeader(3, {kTableLeaf, 250, 0, 300, 1, 0});
  image.WriteCellPointers(3, {300, 400});
  TempDir dir;
  const auto parsed = ParseImage(dir, image.Image(), {1024});
  // With fragmented bytes counted, x's text has nothing left to scan and gives kNoStatement, while
  // w is still found.
  EXPECT_EQ(parsed->Shown(), Kinds{kNoStatement});
  EXPECT_EQ(parsed->Texts(kTablesGroup), Texts{" t2 "});
  EXPECT_EQ(parsed->Texts(kViewsGroup), Texts{" w"});

  // Without fragmented bytes the page is read as it is.
  image.PutByte(3, 7, 0);
  // Byte 7, the fragment count, is the only change; the same directory means built.db is
  // overwritten with it.
  const auto whole = ParseImage(dir, image.Image(), {1024});
  EXPECT_TRUE(whole->Shown().empty());
  // Both tables are read once the page is taken as it is.
  EXPECT_EQ(whole->Texts(kTablesGroup), (Texts{" t2 ", " x "}));
}

}  // namespace
