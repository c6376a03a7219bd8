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
#include "catalog/table_key.h"
#include "file_access/reader.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/page_builder.h"
#include "tests/support/test_files.h"
#include "viewer/recording_host.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Tree and log text is UTF-16 in `CString`, so every check below compares UTF-8 copies held in
// `std::string`.
std::string Utf8(const CString& text) { return platform::Utf16ToUtf8(text); }

// --- running Parse ----------------------------------------------------------------------

struct ParseOptions {
  // When zero, `ParseFile` leaves the session's page count unset.
  int64_t page_size = 0;
  // Subtracted from the file size before the page count is worked out. With 3072 bytes, offset 0
  // and page size 1024, the count is 3.
  uint64_t signature_offset = 0;
  // Copied onto `TextIsUtf8`. `utf16_flag` goes onto `TextIsUtf16` the same way.
  bool utf8_flag = false;
  bool utf16_flag = false;
};

// A host with the tree's root and four groups, as the parse worker leaves it, and
// a parser that has run over `file`.
struct ParsedFile {
  std::unique_ptr<RecordingHost> host = std::make_unique<RecordingHost>();
  // Points at the parser that `session.Parser` owns inside `host`, so it stays valid only while
  // `host` lives.
  sqlite_ver3* parser = nullptr;

  // One child of a group node in the tree. For tables, `data` indexes `parser->table_keys`.
  // Equality is derived from the ordering, so sorting and comparing agree.
  struct Object {
    int group;
    std::string text;
    int32_t data;
    bool operator<(const Object& o) const {
      return std::tie(group, text, data) < std::tie(o.group, o.text, o.data);
    }
    bool operator==(const Object& o) const { return !(*this < o) && !(o < *this); }
  };

  // Walks groups `kTablesGroup` through `kTriggersGroup` as a contiguous range and collects each
  // group's direct children in tree order.
  std::vector<Object> Objects() const {
    std::vector<Object> objects;
    for (int group = kTablesGroup; group <= kTriggersGroup; ++group) {
      const auto node = host->Node(host->Session().GroupItems[group]);
      for (TreeItem child : node.children) {
        const auto item = host->Node(child);
        objects.push_back({group, Utf8(item.text), item.data});
      }
    }
    return objects;
  }
  std::vector<std::string> Texts(int group) const {
    std::vector<std::string> texts;
    for (const CString& text : host->GroupChildren(group)) texts.push_back(Utf8(text));
    return texts;
  }
  // Each message is flattened to "caption: text", so one string comparison covers both parts.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const auto& m : host->Messages())
      messages.push_back(Utf8(m.request.caption) + ": " + Utf8(m.request.text));
    return messages;
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const CString& line : host->LogLines()) lines.push_back(Utf8(line));
    return lines;
  }
  // True when any log line contains `part` anywhere in it, not only as the whole line.
  bool Logged(const std::string& part) const {
    const auto lines = Log();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// Fills the session the way the parse worker leaves it, then runs `Parse` once. The caller gets
// the host and the parser together.
std::unique_ptr<ParsedFile> ParseFile(const fs::path& file, ParseOptions options) {
  auto parsed = std::make_unique<ParsedFile>();
  RecordingHost& host = *parsed->host;
  SessionState& session = host.Session();
  session.DatabasePath = platform::Utf8ToUtf16(file.string());
  session.SignatureOffset = options.signature_offset;
  session.PageSize = options.page_size;
  session.ByteSource = OpenReader(session.DatabasePath);
  // `EXPECT` rather than `ASSERT`: on a failed open the setup goes on with a size of zero, so no
  // page count is set.
  EXPECT_NE(session.ByteSource, nullptr);
  const uint64_t size = session.ByteSource ? session.ByteSource->size : 0;
  // The division floors, so a trailing partial page is not counted.
  if (options.page_size > 0 && size > options.signature_offset)
    session.PageCount = static_cast<int64_t>((size - options.signature_offset) / options.page_size);

  const TreeItem root = host.InsertTreeItem(session.DatabasePath, kNoTreeItem, InsertPosition::Last);
  host.SetTreeItemData(root, kRootItemData);
  // The order here fixes the group indices that `Objects` and `kKinds` rely on: tables, indexes,
  // views, triggers.
  const char16_t* names[] = {u"TABLES  ", u"INDEXES  ", u"VIEWS  ", u"TRIGGERS  "};
  for (int group = 0; group < 4; ++group) {
    session.GroupItems[group] = host.InsertTreeItem(names[group], root, InsertPosition::Last);
    // Group nodes carry data -2 for tables, -3 for indexes, -4 for views and -5 for triggers.
    host.SetTreeItemData(session.GroupItems[group], -2 - group);
  }
  auto parser = std::make_unique<sqlite_ver3>();
  parser->main_window = &host;
  parser->TextIsUtf8 = options.utf8_flag;
  parser->TextIsUtf16 = options.utf16_flag;
  // The raw pointer is taken before the move, because `parser` is empty afterwards.
  parsed->parser = parser.get();
  session.Parser = std::move(parser);
  parsed->parser->Parse(session.DatabasePath);
  return parsed;
}

std::unique_ptr<ParsedFile> ParseImage(const TempDir& dir, const Bytes& image, ParseOptions options) {
  const fs::path file = dir / "built.db";
  // Every call writes the same `built.db`, so a second image in the same directory replaces the
  // first.
  WriteBytes(file, image);
  return ParseFile(file, options);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // `getline` leaves out the newline, and no empty line is added after a final newline.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  // Starts with one empty field, so n separators give n + 1 fields. "a\x1fb\x1f" gives "a", "b"
  // and "".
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
  uint32_t root_page;
  bool operator<(const EngineObject& o) const {
    return std::tie(type, name, table, root_page) < std::tie(o.type, o.name, o.table, o.root_page);
  }
  bool operator==(const EngineObject& o) const { return !(*this < o) && !(o < *this); }
};

// Each row is joined with `char(31)`, so names containing spaces or quotes survive. Automatic
// indexes are dropped because the tree is compared without them.
std::vector<EngineObject> EngineObjects(const fs::path& db) {
  std::vector<EngineObject> objects;
  const std::string out = Sqlite(db,
                                 "SELECT type || char(31) || name || char(31) || tbl_name || char(31) || "
                                 "rootpage FROM sqlite_master WHERE name NOT LIKE 'sqlite_autoindex%';",
                                 "-readonly");
  for (const std::string& line : Lines(out)) {
    const std::vector<std::string> fields = Fields(line);
    // Lines that do not split into exactly four fields are skipped. This happens, for example,
    // when a value holds a newline.
    if (fields.size() != 4) continue;
    objects.push_back({fields[0], fields[1], fields[2], static_cast<uint32_t>(std::stoul(fields[3]))});
  }
  std::sort(objects.begin(), objects.end());
  return objects;
}

struct EngineTable {
  std::vector<std::string> columns;
  // Stays -1 for tables without a single-column `INTEGER` key, including every `WITHOUT ROWID`
  // table.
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
  std::map<std::string, int> key_parts;
  std::map<std::string, int32_t> integer_key;
  for (const std::string& line : Lines(out)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 5) continue;
    // `operator[]` creates the table on its first column line.
    EngineTable& table = tables[f[0]];
    // A nonzero `pk` means the column is part of the primary key. Every part is counted so that
    // composite keys can be ruled out below.
    if (f[3] != "0") {
      ++key_parts[f[0]];
      // Rows come in `cid` order, so the current column count is this column's index. In
      // `kRichSchema`, `[Order#]` of "quoted table" gets 1. `wr` gets nothing because `wr` is 1
      // for it.
      if (f[2] == "INTEGER" && f[4] == "0") integer_key[f[0]] = static_cast<int32_t>(table.columns.size());
    }
    table.columns.push_back(f[1]);
  }
  for (const auto& [name, column] : integer_key) {
    // A table whose key has two or more parts keeps -1 even when one part is an `INTEGER`.
    if (key_parts[name] == 1) tables[name].key_column = column;
  }
  return tables;
}

// The name an item text stands for: its first token without quotes.
std::string NameOfItem(const std::string& text) {
  const std::string_view view(text);
  // Leading space is skipped and only the first token is kept, so anything after the name in the
  // item text is ignored.
  const size_t begin = sqlscan::SkipSpace(view, 0, view.size());
  const size_t end = sqlscan::TokenEnd(view, begin, view.size());
  return sqlscan::Unquote(view.substr(begin, end - begin));
}

std::string NameOfKeyPart(const CString& part) {
  std::string name = Utf8(part);
  // Only the last occurrence of the mark counts, and only when it starts seven bytes before the
  // end. A mark elsewhere in the heading is left in place.
  if (const size_t mark = name.rfind(Utf8(CString(kKeyColumnMark))); mark != std::string::npos &&
                                                                       mark + 7 == name.size())
    name.erase(mark);
  return NameOfItem(name);
}

// Checks every object and table key that Parse reported against the engine.
void ExpectMatchesEngine(const fs::path& db, const ParsedFile& parsed) {
  // Indexed by the group number, which matches the group order `ParseFile` builds.
  static const char* kKinds[] = {"table", "index", "view", "trigger"};
  const std::map<std::string, EngineTable> tables = EngineTables(db);
  std::vector<EngineObject> reported;
  for (const ParsedFile::Object& object : parsed.Objects()) {
    // The table name stays empty and the root page stays 0, matching how the engine rows are
    // normalised below.
    EngineObject found{kKinds[object.group], NameOfItem(object.text), "", 0};
    if (object.group == kTablesGroup) {
      const bool wide = parsed.parser->UsesWideLists();
      // `ASSERT` inside a `void` helper returns from this helper only. The calling test goes on.
      ASSERT_LT(static_cast<size_t>(object.data), parsed.parser->table_keys.size());
      // The key list must run parallel to whichever statement list the parser fills: the wide one
      // when `UsesWideLists` is true.
      ASSERT_EQ(parsed.parser->table_keys.size(),
                wide ? parsed.parser->table_sql_w.size() : parsed.parser->table_sql.size());
      const TableKey key = ParseTableKey(parsed.parser->table_keys[object.data]);
      found.root_page = key.root_page;
      EXPECT_EQ(NameOfItem(Utf8(key.table_name)), found.name);
      const auto engine_table = tables.find(found.name);
      ASSERT_NE(engine_table, tables.end()) << found.name;
      const EngineTable& expected = engine_table->second;
      std::vector<std::string> columns;
      for (const CString& heading : key.headings) columns.push_back(NameOfKeyPart(heading));
      EXPECT_EQ(columns, expected.columns) << found.name;
      EXPECT_EQ(key.key_column, expected.key_column) << found.name;
    }
    reported.push_back(found);
  }
  // Only tables carry their root page and no object carries its table name in the
  // tree; compare those fields where the tree has them.
  std::vector<EngineObject> expected = EngineObjects(db);
  for (EngineObject& object : expected) {
    object.table.clear();
    // Only table items carry a root page (through their key), so index, view and trigger pages are
    // zeroed before the comparison.
    if (object.type != "table") object.root_page = 0;
  }
  std::sort(reported.begin(), reported.end());
  // Clearing fields can change the order of the already sorted engine list, so it is sorted again.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported.size(), expected.size());
  EXPECT_TRUE(reported == expected);
  // The full comparison above only says the lists differ; this loop names the first pair that
  // does.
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
  // The 120 columns make the statement over 2,700 bytes. That is more than a 512- or 1024-byte
  // page holds locally, so the text goes onto overflow pages.
  std::string sql = "CREATE TABLE wide_table (id INTEGER PRIMARY KEY";
  for (int i = 0; i < 120; ++i) sql += ", column_number_" + std::to_string(i) + " TEXT";
  return sql + ");\n";
}

struct EngineCase {
  const char* name;
  int page_size;
  const char* encoding;  // as PRAGMA encoding takes it
  // Copied into the parse options; `page_size` is overwritten from `page_size` above.
  ParseOptions flags;
};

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
  // The streamed message is evaluated only when the expectation fails, so `front()` is reached
  // only when the list is not empty.
  EXPECT_TRUE(parsed->Messages().empty()) << parsed->Messages().front();
  ExpectMatchesEngine(db, *parsed);
  EXPECT_EQ(parsed->parser->geometry().page_size, static_cast<uint64_t>(c.page_size));
  // Either UTF-16 byte order should switch the parser to its wide lists and leave the narrow
  // statement list empty.
  const bool wide = std::string(c.encoding) != "UTF-8";
  EXPECT_EQ(parsed->parser->UsesWideLists(), wide);
  EXPECT_EQ(parsed->parser->table_sql.empty(), wide);
}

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

TEST(EngineFileTest, HundredsOfObjectsOnSmallPagesSpanADeepSchemaTree) {
  TempDir dir;
  const fs::path db = dir / "many.db";
  std::string sql = "PRAGMA page_size = 512;\nBEGIN;\n";
  // 250 tables, 250 indexes and 40 views give 540 schema rows, far more than one 512-byte page can
  // hold.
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
  // Page 1 starts with the 100-byte file header, so its b-tree header begins at offset 100.
  ASSERT_EQ(bytes[100], kTableInterior);
  // An interior header is 12 bytes, so the first cell pointer sits at bytes 112–113, stored
  // big-endian. Because page 1 starts at file offset 0, it is also a file offset.
  const uint32_t first_cell = (uint32_t{bytes[112]} << 8) | bytes[113];
  // An interior cell opens with its left child's page number, four bytes big-endian.
  const uint32_t child = (uint32_t{bytes[first_cell]} << 24) | (uint32_t{bytes[first_cell + 1]} << 16) |
                         (uint32_t{bytes[first_cell + 2]} << 8) | bytes[first_cell + 3];
  // Page n begins at (n − 1) × 512, and pages other than page 1 have their b-tree header at offset
  // 0.
  ASSERT_EQ(bytes[(child - 1) * 512], kTableInterior);

  // Brace-initialization sets only `page_size`; the signature offset stays 0.
  const auto parsed = ParseFile(db, {512});
  EXPECT_TRUE(parsed->Messages().empty());
  EXPECT_EQ(parsed->Texts(kTablesGroup).size(), 250u);
  EXPECT_EQ(parsed->Texts(kIndexesGroup).size(), 250u);
  EXPECT_EQ(parsed->Texts(kViewsGroup).size(), 40u);
  ExpectMatchesEngine(db, *parsed);
}

TEST(EngineFileTest, ChinookSample) {
  const fs::path db = DataFile("real/Chinook_Sqlite.sqlite");
  const Bytes bytes = ReadBytes(db);
  ASSERT_GT(bytes.size(), 100u);
  // Reads the page size stored big-endian at bytes 16–17 of the file header.
  const int64_t page_size = (int64_t{bytes[16]} << 8) | bytes[17];
  const auto parsed = ParseFile(db, {page_size});
  EXPECT_TRUE(parsed->Messages().empty());
  ExpectMatchesEngine(db, *parsed);
  // The key declared by a table constraint marks its column.
  const std::vector<ParsedFile::Object> objects = parsed->Objects();
  const auto album = std::find_if(objects.begin(), objects.end(), [](const ParsedFile::Object& o) {
    return o.group == kTablesGroup && NameOfItem(o.text) == "Album";
  });
  ASSERT_NE(album, objects.end());
  // The item's data is its index into `table_keys`.
  const TableKey key = ParseTableKey(parsed->parser->table_keys[album->data]);
  EXPECT_EQ(key.key_column, 0);
  EXPECT_EQ(Utf8(key.headings[0]), "[AlbumId]< P.K >");
}

}  // namespace
