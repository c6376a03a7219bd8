// The CREATE-statement analysis, run on narrow and wide texts alike: every case of
// a table runs once with UTF-8 bytes and once with UTF-16 units.
#include "catalog/create_statement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sqlscan::Span;

// Maps each byte to one UTF-16 unit, which is right for the ASCII test texts only; offsets
// therefore match between the narrow and wide copies, so one expected span serves both.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

template <class Char>
std::string Narrow(std::basic_string_view<Char> text, Span span) {
  std::string out;
  // Copies the units of [begin, end) and stops at the text's end, so a span running past it reads
  // nothing out of range; the cast to char is exact for ASCII units.
  for (size_t i = span.begin; i < span.end && i < text.size(); ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// --- classification -------------------------------------------------------------------

struct ClassifyCase {
  const char* text;
  // Offset at which the scan begins; a value past the text's end finds nothing.
  size_t scan_start;
  StatementKind kind;
  // Expected offset of the keyword found, checked only when kind is not None.
  size_t start;
};

class ClassifyTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, FindsTheFirstKeywordAtTheFirstPosition) {
  const ClassifyCase& c = GetParam();
  const std::string narrow = c.text;
  const std::u16string wide = Widen(narrow);
  // The same case runs through both instantiations, and each must match the expected kind and
  // start on its own.
  for (const Classification found :
       {ClassifyStatement<char>(narrow, c.scan_start), ClassifyStatement<char16_t>(wide, c.scan_start)}) {
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind != StatementKind::None) {
      EXPECT_EQ(found.start, c.start);
    }
  }
}

// Damaged first letters are accepted only as these cases show: "%" before a view and "&" before a
// trigger are taken, while "#REATE VIEW" and "%REATE TABLE" find nothing. In
// "indexsqlite_autoindex_t_1t\x03" the expected start, 11, is the offset of "_autoindex". The
// earliest keyword wins, so the view at 3 beats the quoted CREATE TABLE after it; from offset 5
// the table keyword at 0 is passed over and the view at 18 found; a cut-off keyword such as
// "CREATE TABL" finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ClassifyTest,
    testing::Values(
        ClassifyCase{"CREATE TABLE t(a)", 0, StatementKind::Table, 0},
        ClassifyCase{"create table t(a)", 0, StatementKind::Table, 0},
        ClassifyCase{"CREATE INDEX i ON t(a)", 0, StatementKind::Index, 0},
        ClassifyCase{"CREATE UNIQUE INDEX u ON t(a)", 0, StatementKind::UniqueIndex, 0},
        ClassifyCase{"CREATE VIRTUAL TABLE f USING fts5(a)", 0, StatementKind::VirtualTable, 0},
        ClassifyCase{"CREATE VIEW v AS SELECT 1", 0, StatementKind::View, 0},
        ClassifyCase{"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", 0,
                     StatementKind::Trigger, 0},
        // Damaged first letters.
        ClassifyCase{"%REATE VIEW v AS SELECT 1", 0, StatementKind::View, 0},
        ClassifyCase{"&REATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", 0,
                     StatementKind::Trigger, 0},
        ClassifyCase{"#REATE VIEW v AS SELECT 1", 0, StatementKind::None, 0},
        ClassifyCase{"%REATE TABLE t(a)", 0, StatementKind::None, 0},
        // A whole record body: the keyword is found where it stands.
        ClassifyCase{"viewvvCREATE VIEW v AS SELECT 1", 0, StatementKind::View, 6},
        ClassifyCase{"indexsqlite_autoindex_t_1t\x03", 0, StatementKind::AutomaticIndex, 11},
        // The earliest position wins over the keyword order.
        ClassifyCase{"xx CREATE VIEW v AS SELECT 'CREATE TABLE'", 0, StatementKind::View, 3},
        // A scan that starts further in.
        ClassifyCase{"CREATE TABLE t(a) CREATE VIEW v AS SELECT 1", 5, StatementKind::View, 18},
        ClassifyCase{"CREATE TABLE t(a)", 40, StatementKind::None, 0},
        // Nothing to find; short and empty texts.
        ClassifyCase{"SELECT 1", 0, StatementKind::None, 0},
        ClassifyCase{"C", 0, StatementKind::None, 0},
        ClassifyCase{"", 0, StatementKind::None, 0},
        ClassifyCase{"CREATE TABL", 0, StatementKind::None, 0}));

// --- tables ---------------------------------------------------------------------------

struct TableCase {
  const char* statement;
  TableNameEnd name_end;
  // Expected result for both widths; on any result but Ok the description must be empty.
  AnalysisResult result;
  // "name token|col~col*~|sql", "*" after a key column, sql up to the list's ")".
  const char* expected;
};

template <class Char>
std::string DescribeTable(std::basic_string_view<Char> text, AnalysisResult result,
                          const TableStatement& table) {
  // Spans of a failed analysis are not compared, so any non-Ok result describes as the empty
  // string.
  if (result != AnalysisResult::Ok) return "";
  std::string out = Narrow(text, table.name) + "|";
  // A "~" follows every column, so one column "a" gives "a~" and no columns give an empty list.
  for (const ColumnDefinition& column : table.columns) {
    out += Narrow(text, column.name) + (column.is_key ? "*" : "") + "~";
  }
  // sql_end is an offset into the whole text, and every statement here starts at 0; the span stops
  // before the list's closing parenthesis.
  return out + "|" + Narrow(text, {0, table.sql_end});
}

class TableTest : public testing::TestWithParam<TableCase> {};

TEST_P(TableTest, TakesNameColumnsAndKey) {
  const TableCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  TableStatement narrow_table;
  TableStatement wide_table;
  const AnalysisResult narrow_result = AnalyseTable<char>(narrow, 0, c.name_end, narrow_table);
  const AnalysisResult wide_result = AnalyseTable<char16_t>(wide, 0, c.name_end, wide_table);
  EXPECT_EQ(narrow_result, c.result);
  EXPECT_EQ(wide_result, c.result);
  EXPECT_EQ(DescribeTable<char>(narrow, narrow_result, narrow_table), c.expected);
  EXPECT_EQ(DescribeTable<char16_t>(wide, wide_result, wide_table), c.expected);
}

// With kParen the name runs up to "(", keeping any space before it ("t1 "); with kSpace it stops
// at the first space outside quotes ("t1", but "\"my table\"" whole).
constexpr TableNameEnd kParen = TableNameEnd::AtParenthesis;
constexpr TableNameEnd kSpace = TableNameEnd::AtSpaceOrParenthesis;
// Skipped is expected only when ")" stands where the name should be; a text that ends before the
// list closes, even inside a quoted default, gives RanPastEnd.
constexpr AnalysisResult kOk = AnalysisResult::Ok;

// A column is marked only when declared INTEGER PRIMARY KEY alone or named alone in a table
// PRIMARY KEY, matched ignoring quotes and case, even with DESC; INT, INTEGER(10), BIGINTEGER, a
// column-level DESC, a two-column key, WITHOUT ROWID and key words inside a quoted default leave
// it unmarked. The column list ends at the first table constraint, so "b" after UNIQUE and CHECK
// is dropped, though the sql span still runs to the list's closing parenthesis. Commas inside
// parentheses, quotes and comments do not split columns, and the empty entry in "a,,b" is skipped.
INSTANTIATE_TEST_SUITE_P(
    Columns, TableTest,
    testing::Values(
        TableCase{"CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", kParen, kOk,
                  "t1 |id*~name~|CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT"},
        TableCase{"CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", kSpace, kOk,
                  "t1|id*~name~|CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT"},
        TableCase{"CREATE TABLE t(id integer primary key autoincrement, v)", kParen, kOk,
                  "t|id*~v~|CREATE TABLE t(id integer primary key autoincrement, v"},
        TableCase{"CREATE TABLE t(id INTEGER NOT NULL PRIMARY KEY, v)", kParen, kOk,
                  "t|id*~v~|CREATE TABLE t(id INTEGER NOT NULL PRIMARY KEY, v"},
        // Column names that merely begin with a constraint keyword.
        TableCase{"CREATE TABLE t(checksum TEXT, unique_id INT, constraint_note TEXT, "
                  "foreign_keys INT, primary_keyed INT, last)",
                  kParen, kOk,
                  "t|checksum~unique_id~constraint_note~foreign_keys~primary_keyed~last~|"
                  "CREATE TABLE t(checksum TEXT, unique_id INT, constraint_note TEXT, "
                  "foreign_keys INT, primary_keyed INT, last"},
        // Parentheses and quoted texts inside declarations.
        TableCase{"CREATE TABLE t(id TEXT DEFAULT (hex(randomblob(16))), "
                  "at TEXT DEFAULT (datetime('now')) NOT NULL, p TEXT DEFAULT ')', "
                  "q TEXT DEFAULT 'a,b', last_check INT CHECK (last_check > 0), z)",
                  kParen, kOk,
                  "t|id~at~p~q~last_check~z~|CREATE TABLE t(id TEXT DEFAULT (hex(randomblob(16))), "
                  "at TEXT DEFAULT (datetime('now')) NOT NULL, p TEXT DEFAULT ')', "
                  "q TEXT DEFAULT 'a,b', last_check INT CHECK (last_check > 0), z"},
        TableCase{"CREATE TABLE t(a VARCHAR(10, 2), b DECIMAL (5,2), c)", kParen, kOk,
                  "t|a~b~c~|CREATE TABLE t(a VARCHAR(10, 2), b DECIMAL (5,2), c"},
        // Quoted and bracketed names, kept as written.
        TableCase{"CREATE TABLE \"my table\" (\"first name\" TEXT, [Order Id] INTEGER "
                  "PRIMARY KEY, `x,y` INT, 'q''t' TEXT)",
                  kParen, kOk,
                  "\"my table\" |\"first name\"~[Order Id]*~`x,y`~'q''t'~|CREATE TABLE \"my table\" "
                  "(\"first name\" TEXT, [Order Id] INTEGER PRIMARY KEY, `x,y` INT, 'q''t' TEXT"},
        TableCase{"CREATE TABLE \"my table\"(a)", kSpace, kOk, "\"my table\"|a~|CREATE TABLE \"my table\"(a"},
        // Table constraints end the column list; a one-column INTEGER key marks it.
        TableCase{"CREATE TABLE [Album] ([AlbumId] INTEGER  NOT NULL, [Title] NVARCHAR(160) "
                  "NOT NULL, CONSTRAINT [PK_Album] PRIMARY KEY  ([AlbumId]), FOREIGN KEY "
                  "([ArtistId]) REFERENCES [Artist] ([ArtistId]))",
                  kParen, kOk,
                  "[Album] |[AlbumId]*~[Title]~|CREATE TABLE [Album] ([AlbumId] INTEGER  NOT NULL, "
                  "[Title] NVARCHAR(160) NOT NULL, CONSTRAINT [PK_Album] PRIMARY KEY  ([AlbumId]), "
                  "FOREIGN KEY ([ArtistId]) REFERENCES [Artist] ([ArtistId])"},
        TableCase{"CREATE TABLE t(Id integer, v, PRIMARY KEY(\"ID\" DESC))", kParen, kOk,
                  "t|Id*~v~|CREATE TABLE t(Id integer, v, PRIMARY KEY(\"ID\" DESC)"},
        TableCase{"CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b)"},
        TableCase{"CREATE TABLE t(a TEXT, UNIQUE(a), CHECK(a <> ''), b)", kParen, kOk,
                  "t|a~|CREATE TABLE t(a TEXT, UNIQUE(a), CHECK(a <> ''), b"},
        // Keys that are not the row key.
        TableCase{"CREATE TABLE t(id INTEGER PRIMARY KEY, v) WITHOUT ROWID", kParen, kOk,
                  "t|id~v~|CREATE TABLE t(id INTEGER PRIMARY KEY, v"},
        TableCase{"CREATE TABLE t(id INT PRIMARY KEY, a INTEGER(10) PRIMARY KEY, "
                  "b BIGINTEGER PRIMARY KEY, c INTEGER PRIMARY KEY DESC, d INTEGER)",
                  kParen, kOk,
                  "t|id~a~b~c~d~|CREATE TABLE t(id INT PRIMARY KEY, a INTEGER(10) PRIMARY KEY, "
                  "b BIGINTEGER PRIMARY KEY, c INTEGER PRIMARY KEY DESC, d INTEGER"},
        TableCase{"CREATE TABLE t(a INTEGER DEFAULT 'PRIMARY KEY', b)", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(a INTEGER DEFAULT 'PRIMARY KEY', b"},
        // Comments inside the list.
        TableCase{"CREATE TABLE t(\n  a INT, -- the first, (really)\n  b /* x, y */ TEXT\n)", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(\n  a INT, -- the first, (really)\n  b /* x, y */ TEXT\n"},
        // Names with the key's separators are taken whole (the key escapes them).
        TableCase{"CREATE TABLE [a+b] ([Order#] INT, [x~y] TEXT)", kParen, kOk,
                  "[a+b] |[Order#]~[x~y]~|CREATE TABLE [a+b] ([Order#] INT, [x~y] TEXT"},
        // Damaged statements.
        TableCase{"CREATE TABLE )", kParen, AnalysisResult::Skipped, ""},
        TableCase{"CREATE TABLE t", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"CREATE TABLE t(a, b", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"CREATE TABLE t(a TEXT DEFAULT ')'", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"CREATE TABLE ", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"CREATE TABLE t(a,,b)", kParen, kOk, "t|a~b~|CREATE TABLE t(a,,b"}));

TEST(TableStatementTest, StartsAtTheKeywordInsideALongerText) {
  // The eight-unit prefix "tablett\x02" puts CREATE at offset 8, which found.start must carry into
  // AnalyseTable; the name and sql spans come back as offsets into the whole text.
  const std::string text = "tablett\x02" "CREATE TABLE tt(a INTEGER PRIMARY KEY)";
  const Classification found = ClassifyStatement<char>(text);
  ASSERT_EQ(found.kind, StatementKind::Table);
  TableStatement table;
  ASSERT_EQ(AnalyseTable<char>(text, found.start, TableNameEnd::AtParenthesis, table), kOk);
  EXPECT_EQ(Narrow<char>(text, table.name), "tt");
  ASSERT_EQ(table.columns.size(), 1u);
  EXPECT_TRUE(table.columns[0].is_key);
  // The sql span is read from found.start, not 0, so the record prefix stays out of it.
  EXPECT_EQ(Narrow<char>(text, {found.start, table.sql_end}), "CREATE TABLE tt(a INTEGER PRIMARY KEY");
}

// --- indexes --------------------------------------------------------------------------

struct IndexCase {
  const char* statement;
  // Passed through to AnalyseIndex; the cases set it true only for CREATE UNIQUE INDEX.
  bool unique;
  AnalysisResult result;
  const char* name;
  // Each entry is the statement from offset 0 to the end of one indexed term, one entry per term.
  std::vector<std::string> entries;
};

class IndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexTest, OneEntryPerIndexedColumn) {
  const IndexCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  IndexStatement narrow_index;
  IndexStatement wide_index;
  ASSERT_EQ(AnalyseIndex<char>(narrow, 0, c.unique, narrow_index), c.result);
  ASSERT_EQ(AnalyseIndex<char16_t>(wide, 0, c.unique, wide_index), c.result);
  // Spans are compared only after an Ok result; a failed analysis leaves nothing to check.
  if (c.result != AnalysisResult::Ok) return;
  // Widen keeps offsets, so both widths must end their entries at the same positions; this lets
  // the rest of the test check the narrow run only.
  EXPECT_EQ(narrow_index.entry_ends, wide_index.entry_ends);
  EXPECT_EQ(Narrow<char>(narrow, narrow_index.name), c.name);
  std::vector<std::string> entries;
  // substr(0, end) gives each entry as the statement prefix up to, not including, the "," or ")"
  // after its term.
  for (size_t end : narrow_index.entry_ends) entries.push_back(narrow.substr(0, end));
  EXPECT_EQ(entries, c.entries);
}

// Commas inside a function call or a quoted text do not end a term, ASC and DESC stay in the
// entry, lower-case "on" is accepted, and the WHERE clause after the list adds no entry; a text
// that ends before the list opens or closes gives RanPastEnd.
INSTANTIATE_TEST_SUITE_P(
    Entries, IndexTest,
    testing::Values(
        IndexCase{"CREATE INDEX i ON t(a, b)", false, AnalysisResult::Ok, "i",
                  {"CREATE INDEX i ON t(a", "CREATE INDEX i ON t(a, b"}},
        IndexCase{"CREATE UNIQUE INDEX u ON t(a)", true, AnalysisResult::Ok, "u",
                  {"CREATE UNIQUE INDEX u ON t(a"}},
        IndexCase{"CREATE INDEX [i x] ON [t] ([a] ASC, lower(b, 'x,y') DESC)", false,
                  AnalysisResult::Ok, "[i x]",
                  {"CREATE INDEX [i x] ON [t] ([a] ASC",
                   "CREATE INDEX [i x] ON [t] ([a] ASC, lower(b, 'x,y') DESC"}},
        IndexCase{"CREATE INDEX i on t (a) WHERE a > 0", false, AnalysisResult::Ok, "i",
                  {"CREATE INDEX i on t (a"}},
        IndexCase{"CREATE INDEX i ON t", false, AnalysisResult::RanPastEnd, "", {}},
        IndexCase{"CREATE INDEX i ON t(a, b", false, AnalysisResult::RanPastEnd, "", {}},
        IndexCase{"CREATE INDEX", false, AnalysisResult::RanPastEnd, "", {}}));

// --- views ----------------------------------------------------------------------------

struct ViewCase {
  const char* statement;
  AnalysisResult result;
};

class ViewTest : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewTest, NeedsItsAs) {
  const ViewCase& c = GetParam();
  EXPECT_EQ(AnalyseView<char>(c.statement, 0), c.result);
  EXPECT_EQ(AnalyseView<char16_t>(Widen(c.statement), 0), c.result);
}

// AS must stand as a word of its own, in either case and after any spaces, tabs or line breaks;
// "as" inside "assets" or within a quoted name does not count, and a column list before AS is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    AsClause, ViewTest,
    testing::Values(ViewCase{"CREATE VIEW v AS SELECT 1", AnalysisResult::Ok},
                    ViewCase{"CREATE VIEW v\nAS SELECT 1", AnalysisResult::Ok},
                    ViewCase{"CREATE VIEW v\r\n\tas\nSELECT 1", AnalysisResult::Ok},
                    ViewCase{"CREATE VIEW v(a, b) AS SELECT 1, 2", AnalysisResult::Ok},
                    ViewCase{"CREATE VIEW v SELECT 1", AnalysisResult::NoAsClause},
                    ViewCase{"CREATE VIEW assets SELECT 1", AnalysisResult::NoAsClause},
                    ViewCase{"CREATE VIEW \"v as x\"", AnalysisResult::NoAsClause},
                    ViewCase{"CREATE VIEW", AnalysisResult::NoAsClause}));

// --- item texts -----------------------------------------------------------------------

struct ItemCase {
  StatementKind kind;
  const char* entry;
  // Whether the cutter is expected to find an item; when false the span is not compared.
  bool found;
  // Expected item text, including any spaces the cutter keeps at its edges.
  const char* item;
};

class ItemTextTest : public testing::TestWithParam<ItemCase> {};

template <class Char>
ItemSpan ItemFor(StatementKind kind, std::basic_string_view<Char> entry) {
  // Routes each kind to its cutter; every kind other than Table, Index and View goes to the
  // trigger one.
  switch (kind) {
    case StatementKind::Table: return TableItemSpan<Char>(entry);
    case StatementKind::Index: return IndexItemSpan<Char>(entry);
    case StatementKind::View: return ViewItemSpan<Char>(entry);
    default: return TriggerItemSpan<Char>(entry);
  }
}

TEST_P(ItemTextTest, CutsTheItemTextFromTheEntry) {
  const ItemCase& c = GetParam();
  const std::string narrow = c.entry;
  const std::u16string wide = Widen(narrow);
  const ItemSpan narrow_item = ItemFor<char>(c.kind, narrow);
  const ItemSpan wide_item = ItemFor<char16_t>(c.kind, wide);
  EXPECT_EQ(narrow_item.found, c.found);
  EXPECT_EQ(wide_item.found, c.found);
  if (!c.found) return;
  EXPECT_EQ(Narrow<char>(narrow, narrow_item.span), c.item);
  EXPECT_EQ(Narrow<char16_t>(wide, wide_item.span), c.item);
}

// Table, index and view items keep the space after the keyword; a table item runs to the "(" of
// the list, so "t1 " keeps its trailing space and a "(" inside a quoted name does not end it. An
// index item runs from its name through "ON t", a view item stops before AS, and a trigger item
// has no leading space, skips a doubled one and ends at the whitespace after the name. Damaged
// first letters are cut the same as intact ones, and the table cutter finds nothing in a view
// statement.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemTextTest,
    testing::Values(
        ItemCase{StatementKind::Table, "CREATE TABLE t1 (id INTEGER PRIMARY KEY", true, " t1 "},
        ItemCase{StatementKind::Table, "CREATE TABLE \"a(b\"(x", true, " \"a(b\""},
        ItemCase{StatementKind::Table, "create table t(x", true, " t"},
        ItemCase{StatementKind::Index, "CREATE INDEX i ON t(a, b", true, " i ON t"},
        ItemCase{StatementKind::Index, "CREATE UNIQUE INDEX u ON t(a", true, " u ON t"},
        ItemCase{StatementKind::View, "CREATE VIEW v AS SELECT 1", true, " v"},
        ItemCase{StatementKind::View, "CREATE VIEW v\nAS SELECT 1", true, " v"},
        ItemCase{StatementKind::View, "CREATE VIEW assets AS SELECT 1", true, " assets"},
        ItemCase{StatementKind::View, "%REATE VIEW v AS SELECT 1", true, " v"},
        ItemCase{StatementKind::Trigger, "CREATE TRIGGER  tr AFTER INSERT ON t BEGIN END", true, "tr"},
        ItemCase{StatementKind::Trigger, "CREATE TRIGGER \"t r\" AFTER INSERT", true, "\"t r\""},
        ItemCase{StatementKind::Trigger, "&REATE TRIGGER tr\nAFTER", true, "tr"},
        ItemCase{StatementKind::Table, "CREATE VIEW v AS SELECT 1", false, ""}));

}  // namespace
