// The CREATE-statement analysis, run on narrow and wide texts alike: every case of
// a table runs once with UTF-8 bytes and once with UTF-16 units.
#include "catalog/create_statement.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using sqlscan::Span;

// Every case table below names its cases, so that test names stay readable and
// stable when cases are added.
struct CaseName {
  // Serves as the name generator for every parameterized suite below. gtest calls it with each
  // case and uses the returned string as the test's suffix, so each table's names must be unique
  // and made only of letters, digits and underscores. The template lets one functor work with any
  // case struct that has a name field.
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

// Turns each byte into one UTF-16 unit of the same value, so the wide copy has the same length and
// each character sits at the same index as in the narrow text. This is why one table of expected
// positions serves both widths. The case texts keep to values below 128, including the control
// bytes in damaged records.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Copies the units of a span back into a std::string for comparison, one char per unit. The end is
// clamped to the text's size, so a span running past a cut text yields only what is there, and a
// span whose begin is not below its end yields an empty string. For example, span {13, 15} of
// "CREATE TABLE t1 (" gives "t1".
template <class Char>
std::string Narrow(std::basic_string_view<Char> text, Span span) {
  std::string out;
  for (size_t i = span.begin; i < span.end && i < text.size(); ++i) out.push_back(static_cast<char>(text[i]));
  return out;
}

// --- classification -------------------------------------------------------------------

struct ClassifyCase {
  const char* name;
  const char* text;
  // Position where the scan begins. The ScanStartsPastTheEnd case gives 40 for a 17-character
  // text, so the classifier is expected to report None instead of reading past the end.
  size_t scan_start;
  StatementKind kind;
  // Expected position of the found keyword, counted from the text's beginning rather than from
  // scan_start. It is checked only when kind is not None.
  size_t start;
};

// gtest finds this overload by argument-dependent lookup and uses it whenever a parameter is
// printed, as in a failure message, so the case shows by its name instead of as raw bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }

class ClassifyTest : public testing::TestWithParam<ClassifyCase> {};

// Classifies the same text once as bytes and once as UTF-16 units, from the same scan start. Both
// results have to agree with the one expected kind and position.
TEST_P(ClassifyTest, FindsTheFirstKeywordAtTheFirstPosition) {
  const ClassifyCase& c = GetParam();
  const std::string narrow = c.text;
  const std::u16string wide = Widen(narrow);
  // The braced list holds both results, so the loop runs the same expectations for each width in
  // turn.
  for (const Classification found :
       {ClassifyStatement<char>(narrow, c.scan_start), ClassifyStatement<char16_t>(wide, c.scan_start)}) {
    EXPECT_EQ(found.kind, c.kind);
    // A None result carries no meaningful start, so the tables put 0 there and it is not compared.
    if (c.kind != StatementKind::None) {
      EXPECT_EQ(found.start, c.start);
    }
  }
}

// The damaged cases accept a wrong first letter only in particular pairs: "%" before VIEW and "&"
// before TRIGGER still classify, while "#" before VIEW and "%" before TABLE give None. In
// ScanStartsFurtherIn the scan from 5 passes the TABLE keyword at 0 and finds the view at 18, the
// length of "CREATE TABLE t(a) ". In the automatic-index case the expected start, 11, is the index
// just past the eleven characters "indexsqlite", not the record's first byte.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ClassifyTest,
    testing::Values(
        ClassifyCase{"UpperCaseTable", "CREATE TABLE t(a)", 0, StatementKind::Table, 0},
        ClassifyCase{"LowerCaseTable", "create table t(a)", 0, StatementKind::Table, 0},
        ClassifyCase{"Index", "CREATE INDEX i ON t(a)", 0, StatementKind::Index, 0},
        ClassifyCase{"UniqueIndex",
                     "CREATE UNIQUE INDEX u ON t(a)", 0, StatementKind::UniqueIndex, 0},
        ClassifyCase{"VirtualTable",
                     "CREATE VIRTUAL TABLE f USING fts5(a)", 0, StatementKind::VirtualTable, 0},
        ClassifyCase{"View", "CREATE VIEW v AS SELECT 1", 0, StatementKind::View, 0},
        ClassifyCase{"Trigger", "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", 0,
                     StatementKind::Trigger, 0},
        // Damaged first letters.
        ClassifyCase{"DamagedView", "%REATE VIEW v AS SELECT 1", 0, StatementKind::View, 0},
        ClassifyCase{"DamagedTrigger", "&REATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", 0,
                     StatementKind::Trigger, 0},
        ClassifyCase{"OtherDamageIsNoView", "#REATE VIEW v AS SELECT 1", 0, StatementKind::None, 0},
        ClassifyCase{"DamagedTableIsNoTable", "%REATE TABLE t(a)", 0, StatementKind::None, 0},
        // A whole record body: the keyword is found where it stands.
        ClassifyCase{"InsideARecordBody",
                     "viewvvCREATE VIEW v AS SELECT 1", 0, StatementKind::View, 6},
        ClassifyCase{"AutomaticIndexInsideARecordBody",
                     "indexsqlite_autoindex_t_1t\x03", 0, StatementKind::AutomaticIndex, 11},
        // The earliest position wins over the keyword order.
        ClassifyCase{"EarliestPositionWins",
                     "xx CREATE VIEW v AS SELECT 'CREATE TABLE'", 0, StatementKind::View, 3},
        // A scan that starts further in.
        ClassifyCase{"ScanStartsFurtherIn",
                     "CREATE TABLE t(a) CREATE VIEW v AS SELECT 1", 5, StatementKind::View, 18},
        ClassifyCase{"ScanStartsPastTheEnd", "CREATE TABLE t(a)", 40, StatementKind::None, 0},
        // Nothing to find; short and empty texts.
        ClassifyCase{"NoCreate", "SELECT 1", 0, StatementKind::None, 0},
        ClassifyCase{"OneCharacter", "C", 0, StatementKind::None, 0},
        ClassifyCase{"Empty", "", 0, StatementKind::None, 0},
        ClassifyCase{"KeywordCutShort", "CREATE TABL", 0, StatementKind::None, 0}),
    CaseName());

// --- tables ---------------------------------------------------------------------------

struct TableCase {
  const char* name;
  const char* statement;
  // Chooses where the table name stops. In KeyAtParenthesis the name token runs up to the "(" and
  // keeps the blank before it ("t1 "), while KeyAtSpace stops at the blank ("t1"). A quoted name
  // with a blank inside is kept whole in both modes.
  TableNameEnd name_end;
  // The result both widths are expected to return. For any result other than Ok, expected is the
  // empty string.
  AnalysisResult result;
  // "name token|col~col*~|sql", "*" after a key column, sql up to the list's ")".
  const char* expected;
};

// Renders an analysed table in the format of TableCase::expected. A result other than Ok yields
// "", so damaged cases are compared only by their result code. The sql part is narrowed from 0,
// not from the statement start, so it matches the statement's own text only when the statement
// begins the text. For "CREATE TABLE t(a)" the output is "t|a~|CREATE TABLE t(a".
template <class Char>
std::string DescribeTable(std::basic_string_view<Char> text, AnalysisResult result,
                          const TableStatement& table) {
  if (result != AnalysisResult::Ok) return "";
  std::string out = Narrow(text, table.name) + "|";
  for (const ColumnDefinition& column : table.columns) {
    out += Narrow(text, column.name) + (column.is_key ? "*" : "") + "~";
  }
  return out + "|" + Narrow(text, {0, table.sql_end});
}

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class TableTest : public testing::TestWithParam<TableCase> {};

// Analyses from position 0 at both widths. Each result code and each description is compared with
// the same expectation, so any difference between widths fails here.
TEST_P(TableTest, TakesNameColumnsAndKey) {
  const TableCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  TableStatement narrow_table;
  TableStatement wide_table;
  // Both widths start at 0, so every span offset equals the position in the case's statement.
  const AnalysisResult narrow_result = AnalyseTable<char>(narrow, 0, c.name_end, narrow_table);
  const AnalysisResult wide_result = AnalyseTable<char16_t>(wide, 0, c.name_end, wide_table);
  EXPECT_EQ(narrow_result, c.result);
  EXPECT_EQ(wide_result, c.result);
  EXPECT_EQ(DescribeTable<char>(narrow, narrow_result, narrow_table), c.expected);
  EXPECT_EQ(DescribeTable<char16_t>(wide, wide_result, wide_table), c.expected);
}

// Short names keep the case rows below readable. kParen and kSpace are the two ways of ending the
// table name.
constexpr TableNameEnd kParen = TableNameEnd::AtParenthesis;
constexpr TableNameEnd kSpace = TableNameEnd::AtSpaceOrParenthesis;
constexpr AnalysisResult kOk = AnalysisResult::Ok;

// The marked columns in these rows are declared INTEGER in some letter case and are the table's
// sole key, set either by a column constraint or by a one-column PRIMARY KEY constraint, which may
// quote the name differently. INT, INTEGER(10), BIGINTEGER, a DESC column key, a two-column key,
// WITHOUT ROWID and key words inside a DEFAULT text all leave the mark off. A table constraint
// ends the column list, so b in ConstraintsBetweenColumns is not recorded, and an empty item
// between commas is skipped.
INSTANTIATE_TEST_SUITE_P(
    Columns, TableTest,
    testing::Values(
        TableCase{"KeyAtParenthesis",
                  "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", kParen, kOk,
                  "t1 |id*~name~|CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT"},
        TableCase{"KeyAtSpace", "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", kSpace, kOk,
                  "t1|id*~name~|CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT"},
        TableCase{"LowerCaseAutoincrementKey",
                  "CREATE TABLE t(id integer primary key autoincrement, v)", kParen, kOk,
                  "t|id*~v~|CREATE TABLE t(id integer primary key autoincrement, v"},
        TableCase{"KeyAfterNotNull",
                  "CREATE TABLE t(id INTEGER NOT NULL PRIMARY KEY, v)", kParen, kOk,
                  "t|id*~v~|CREATE TABLE t(id INTEGER NOT NULL PRIMARY KEY, v"},
        // Column names that merely begin with a constraint keyword.
        TableCase{"NamesThatBeginWithConstraintWords",
                  "CREATE TABLE t(checksum TEXT, unique_id INT, constraint_note TEXT, "
                  "foreign_keys INT, primary_keyed INT, last)",
                  kParen, kOk,
                  "t|checksum~unique_id~constraint_note~foreign_keys~primary_keyed~last~|"
                  "CREATE TABLE t(checksum TEXT, unique_id INT, constraint_note TEXT, "
                  "foreign_keys INT, primary_keyed INT, last"},
        // Parentheses and quoted texts inside declarations.
        TableCase{"ParenthesesAndQuotesInDeclarations",
                  "CREATE TABLE t(id TEXT DEFAULT (hex(randomblob(16))), "
                  "at TEXT DEFAULT (datetime('now')) NOT NULL, p TEXT DEFAULT ')', "
                  "q TEXT DEFAULT 'a,b', last_check INT CHECK (last_check > 0), z)",
                  kParen, kOk,
                  "t|id~at~p~q~last_check~z~|CREATE TABLE t(id TEXT DEFAULT (hex(randomblob(16))), "
                  "at TEXT DEFAULT (datetime('now')) NOT NULL, p TEXT DEFAULT ')', "
                  "q TEXT DEFAULT 'a,b', last_check INT CHECK (last_check > 0), z"},
        TableCase{"SizesInTypes",
                  "CREATE TABLE t(a VARCHAR(10, 2), b DECIMAL (5,2), c)", kParen, kOk,
                  "t|a~b~c~|CREATE TABLE t(a VARCHAR(10, 2), b DECIMAL (5,2), c"},
        // Quoted and bracketed names, kept as written.
        TableCase{"QuotedAndBracketedNames",
                  "CREATE TABLE \"my table\" (\"first name\" TEXT, [Order Id] INTEGER "
                  "PRIMARY KEY, `x,y` INT, 'q''t' TEXT)",
                  kParen, kOk,
                  "\"my table\" |\"first name\"~[Order Id]*~`x,y`~'q''t'~|CREATE TABLE \"my table\" "
                  "(\"first name\" TEXT, [Order Id] INTEGER PRIMARY KEY, `x,y` INT, 'q''t' TEXT"},
        TableCase{"QuotedNameAtSpace",
                  "CREATE TABLE \"my table\"(a)", kSpace, kOk, "\"my table\"|a~|CREATE TABLE \"my table\"(a"},
        // Table constraints end the column list; a one-column INTEGER key marks it.
        TableCase{"TableConstraintsEndTheColumns",
                  "CREATE TABLE [Album] ([AlbumId] INTEGER  NOT NULL, [Title] NVARCHAR(160) "
                  "NOT NULL, CONSTRAINT [PK_Album] PRIMARY KEY  ([AlbumId]), FOREIGN KEY "
                  "([ArtistId]) REFERENCES [Artist] ([ArtistId]))",
                  kParen, kOk,
                  "[Album] |[AlbumId]*~[Title]~|CREATE TABLE [Album] ([AlbumId] INTEGER  NOT NULL, "
                  "[Title] NVARCHAR(160) NOT NULL, CONSTRAINT [PK_Album] PRIMARY KEY  ([AlbumId]), "
                  "FOREIGN KEY ([ArtistId]) REFERENCES [Artist] ([ArtistId])"},
        TableCase{"QuotedDescendingConstraintKey",
                  "CREATE TABLE t(Id integer, v, PRIMARY KEY(\"ID\" DESC))", kParen, kOk,
                  "t|Id*~v~|CREATE TABLE t(Id integer, v, PRIMARY KEY(\"ID\" DESC)"},
        TableCase{"TwoColumnKeyIsNoRowKey",
                  "CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b)"},
        TableCase{"ConstraintsBetweenColumns",
                  "CREATE TABLE t(a TEXT, UNIQUE(a), CHECK(a <> ''), b)", kParen, kOk,
                  "t|a~|CREATE TABLE t(a TEXT, UNIQUE(a), CHECK(a <> ''), b"},
        // Keys that are not the row key.
        TableCase{"WithoutRowidHasNoRowKey",
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, v) WITHOUT ROWID", kParen, kOk,
                  "t|id~v~|CREATE TABLE t(id INTEGER PRIMARY KEY, v"},
        TableCase{"KeysThatAreNotRowKeys",
                  "CREATE TABLE t(id INT PRIMARY KEY, a INTEGER(10) PRIMARY KEY, "
                  "b BIGINTEGER PRIMARY KEY, c INTEGER PRIMARY KEY DESC, d INTEGER)",
                  kParen, kOk,
                  "t|id~a~b~c~d~|CREATE TABLE t(id INT PRIMARY KEY, a INTEGER(10) PRIMARY KEY, "
                  "b BIGINTEGER PRIMARY KEY, c INTEGER PRIMARY KEY DESC, d INTEGER"},
        TableCase{"KeyWordsInADefaultText",
                  "CREATE TABLE t(a INTEGER DEFAULT 'PRIMARY KEY', b)", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(a INTEGER DEFAULT 'PRIMARY KEY', b"},
        // Comments inside the list.
        TableCase{"CommentsInTheList",
                  "CREATE TABLE t(\n  a INT, -- the first, (really)\n  b /* x, y */ TEXT\n)", kParen, kOk,
                  "t|a~b~|CREATE TABLE t(\n  a INT, -- the first, (really)\n  b /* x, y */ TEXT\n"},
        // Names with the key's separators are taken whole (the key escapes them).
        TableCase{"NamesWithSeparators",
                  "CREATE TABLE [a+b] ([Order#] INT, [x~y] TEXT)", kParen, kOk,
                  "[a+b] |[Order#]~[x~y]~|CREATE TABLE [a+b] ([Order#] INT, [x~y] TEXT"},
        // Damaged statements.
        TableCase{"NothingToRecord", "CREATE TABLE )", kParen, AnalysisResult::Skipped, ""},
        TableCase{"NoColumnList", "CREATE TABLE t", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"ListCutShort", "CREATE TABLE t(a, b", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"CutShortAfterAQuotedParenthesis",
                  "CREATE TABLE t(a TEXT DEFAULT ')'", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"NameCutShort", "CREATE TABLE ", kParen, AnalysisResult::RanPastEnd, ""},
        TableCase{"EmptyItem", "CREATE TABLE t(a,,b)", kParen, kOk, "t|a~b~|CREATE TABLE t(a,,b"}),
    CaseName());

// Runs classification and analysis together on a record-like text. The keyword follows seven
// letters and one control byte, so found.start is 8, and every span the analysis returns is an
// absolute offset into the whole text.
TEST(TableStatementTest, StartsAtTheKeywordInsideALongerText) {
  // The literal is split after the escape because a hex escape takes every hex digit that follows
  // it, and the C and E of CREATE are hex digits.
  const std::string text = "tablett\x02" "CREATE TABLE tt(a INTEGER PRIMARY KEY)";
  const Classification found = ClassifyStatement<char>(text);
  ASSERT_EQ(found.kind, StatementKind::Table);
  TableStatement table;
  // The analysis begins at the classified start rather than at 0, so the prefix bytes are skipped.
  ASSERT_EQ(AnalyseTable<char>(text, found.start, TableNameEnd::AtParenthesis, table), kOk);
  EXPECT_EQ(Narrow<char>(text, table.name), "tt");
  ASSERT_EQ(table.columns.size(), 1u);
  EXPECT_TRUE(table.columns[0].is_key);
  // sql_end is absolute as well, so the statement's sql is cut from found.start. It ends before
  // the list's closing parenthesis, as in the table cases.
  EXPECT_EQ(Narrow<char>(text, {found.start, table.sql_end}), "CREATE TABLE tt(a INTEGER PRIMARY KEY");
}

// --- indexes --------------------------------------------------------------------------

struct IndexCase {
  const char* name;
  const char* statement;
  // Passed to AnalyseIndex as whether the statement has UNIQUE. Of the rows below, only the Unique
  // row sets it.
  bool unique;
  AnalysisResult result;
  const char* index_name;
  // Each expected entry is the statement's prefix up to that entry's end offset, so its last
  // character is the entry's last character. The list is empty when the result is not Ok.
  std::vector<std::string> entries;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexTest : public testing::TestWithParam<IndexCase> {};

// Both widths have to return the expected result before anything else is read, and for a result
// other than Ok nothing more is compared. The entry offsets of the two widths are compared with
// each other directly, which works because Widen keeps positions equal. Only the narrow offsets
// are then turned into texts.
TEST_P(IndexTest, OneEntryPerIndexedColumn) {
  const IndexCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  IndexStatement narrow_index;
  IndexStatement wide_index;
  ASSERT_EQ(AnalyseIndex<char>(narrow, 0, c.unique, narrow_index), c.result);
  ASSERT_EQ(AnalyseIndex<char16_t>(wide, 0, c.unique, wide_index), c.result);
  if (c.result != AnalysisResult::Ok) return;
  EXPECT_EQ(narrow_index.entry_ends, wide_index.entry_ends);
  EXPECT_EQ(Narrow<char>(narrow, narrow_index.name), c.index_name);
  std::vector<std::string> entries;
  // Each end offset becomes the prefix that ends there. For "CREATE INDEX i ON t(a, b)" the ends
  // are 21 and 24, giving "CREATE INDEX i ON t(a" and "CREATE INDEX i ON t(a, b". Each entry stops
  // before the comma or parenthesis that closes it.
  for (size_t end : narrow_index.entry_ends) entries.push_back(narrow.substr(0, end));
  EXPECT_EQ(entries, c.entries);
}

// The rows show the list split at top-level commas only. The comma inside lower(b, 'x,y') and the
// one inside its quoted text do not start an entry, ASC and DESC stay in their entries, and a
// WHERE clause after the list adds none. A lower-case "on" is accepted. A missing list, a list cut
// short and a missing name all give RanPastEnd.
INSTANTIATE_TEST_SUITE_P(
    Entries, IndexTest,
    testing::Values(
        IndexCase{"TwoColumns", "CREATE INDEX i ON t(a, b)", false, AnalysisResult::Ok, "i",
                  {"CREATE INDEX i ON t(a", "CREATE INDEX i ON t(a, b"}},
        IndexCase{"Unique", "CREATE UNIQUE INDEX u ON t(a)", true, AnalysisResult::Ok, "u",
                  {"CREATE UNIQUE INDEX u ON t(a"}},
        IndexCase{"QuotedNamesAndExpressions",
                  "CREATE INDEX [i x] ON [t] ([a] ASC, lower(b, 'x,y') DESC)", false,
                  AnalysisResult::Ok, "[i x]",
                  {"CREATE INDEX [i x] ON [t] ([a] ASC",
                   "CREATE INDEX [i x] ON [t] ([a] ASC, lower(b, 'x,y') DESC"}},
        IndexCase{"PartialIndex",
                  "CREATE INDEX i on t (a) WHERE a > 0", false, AnalysisResult::Ok, "i",
                  {"CREATE INDEX i on t (a"}},
        IndexCase{"NoColumnList", "CREATE INDEX i ON t", false, AnalysisResult::RanPastEnd, "", {}},
        IndexCase{"ListCutShort",
                  "CREATE INDEX i ON t(a, b", false, AnalysisResult::RanPastEnd, "", {}},
        IndexCase{"NameMissing", "CREATE INDEX", false, AnalysisResult::RanPastEnd, "", {}}),
    CaseName());

// --- views ----------------------------------------------------------------------------

struct ViewCase {
  const char* name;
  const char* statement;
  AnalysisResult result;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ViewTest : public testing::TestWithParam<ViewCase> {};

// The wide text is a temporary from Widen that lives until the end of the full expression, which
// covers the call.
TEST_P(ViewTest, NeedsItsAs) {
  const ViewCase& c = GetParam();
  EXPECT_EQ(AnalyseView<char>(c.statement, 0), c.result);
  EXPECT_EQ(AnalyseView<char16_t>(Widen(c.statement), 0), c.result);
}

// AS is recognized as a separate word. It may follow a blank, a line break or a mix of CR, LF and
// tab, may be in lower case, and may come after a column list. The first letters of "assets" or an
// "as" inside a quoted name are not enough. A statement that ends before any AS gives NoAsClause
// rather than RanPastEnd.
INSTANTIATE_TEST_SUITE_P(
    AsClause, ViewTest,
    testing::Values(ViewCase{"Blank", "CREATE VIEW v AS SELECT 1", AnalysisResult::Ok},
                    ViewCase{"LineBreak", "CREATE VIEW v\nAS SELECT 1", AnalysisResult::Ok},
                    ViewCase{"MixedWhiteSpaceLowerCase",
                             "CREATE VIEW v\r\n\tas\nSELECT 1", AnalysisResult::Ok},
                    ViewCase{"ColumnList",
                             "CREATE VIEW v(a, b) AS SELECT 1, 2", AnalysisResult::Ok},
                    ViewCase{"NoAs", "CREATE VIEW v SELECT 1", AnalysisResult::NoAsClause},
                    ViewCase{"NameBeginningWithAs",
                             "CREATE VIEW assets SELECT 1", AnalysisResult::NoAsClause},
                    ViewCase{"AsInsideAQuotedName",
                             "CREATE VIEW \"v as x\"", AnalysisResult::NoAsClause},
                    ViewCase{"NameMissing", "CREATE VIEW", AnalysisResult::NoAsClause}),
    CaseName());

// --- item texts -----------------------------------------------------------------------

struct ItemCase {
  const char* name;
  StatementKind kind;
  // The entry text the item span is cut from, read from its beginning.
  const char* entry;
  // Whether the span function is expected to find the item at all. When false, item is not
  // compared.
  bool found;
  const char* item;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class ItemTextTest : public testing::TestWithParam<ItemCase> {};

// Picks the span function for a kind. Every kind other than Table, Index and View goes to
// TriggerItemSpan, so the unique-index row passes Index instead of UniqueIndex.
template <class Char>
ItemSpan ItemFor(StatementKind kind, std::basic_string_view<Char> entry) {
  switch (kind) {
    case StatementKind::Table: return TableItemSpan<Char>(entry);
    case StatementKind::Index: return IndexItemSpan<Char>(entry);
    case StatementKind::View: return ViewItemSpan<Char>(entry);
    default: return TriggerItemSpan<Char>(entry);
  }
}

// Both widths must agree on whether the item was found. When it was, they must also agree on its
// text, which is narrowed from each width's own span.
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

// The spans differ by kind. Table, index and view spans start with the blank after the keyword. A
// table span runs up to the list's "(" and keeps a blank before it, and a "(" inside a quoted name
// does not end it. An index span covers " i ON t", and a view span stops before the blank or line
// break ahead of AS. A trigger span skips the blanks, keeps a quoted name whole and stops before
// the next blank or line break. Checking a view entry as a table finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ItemTextTest,
    testing::Values(
        ItemCase{"TableWithBlanks",
                 StatementKind::Table, "CREATE TABLE t1 (id INTEGER PRIMARY KEY", true, " t1 "},
        ItemCase{"TableWithParenthesisInAQuotedName",
                 StatementKind::Table, "CREATE TABLE \"a(b\"(x", true, " \"a(b\""},
        ItemCase{"LowerCaseTable", StatementKind::Table, "create table t(x", true, " t"},
        ItemCase{"Index", StatementKind::Index, "CREATE INDEX i ON t(a, b", true, " i ON t"},
        ItemCase{"UniqueIndex",
                 StatementKind::Index, "CREATE UNIQUE INDEX u ON t(a", true, " u ON t"},
        ItemCase{"View", StatementKind::View, "CREATE VIEW v AS SELECT 1", true, " v"},
        ItemCase{"ViewBeforeALineBreak",
                 StatementKind::View, "CREATE VIEW v\nAS SELECT 1", true, " v"},
        ItemCase{"ViewNameBeginningWithAs",
                 StatementKind::View, "CREATE VIEW assets AS SELECT 1", true, " assets"},
        ItemCase{"DamagedView", StatementKind::View, "%REATE VIEW v AS SELECT 1", true, " v"},
        ItemCase{"TriggerAfterTwoBlanks",
                 StatementKind::Trigger, "CREATE TRIGGER  tr AFTER INSERT ON t BEGIN END", true, "tr"},
        ItemCase{"QuotedTrigger",
                 StatementKind::Trigger, "CREATE TRIGGER \"t r\" AFTER INSERT", true, "\"t r\""},
        ItemCase{"DamagedTrigger", StatementKind::Trigger, "&REATE TRIGGER tr\nAFTER", true, "tr"},
        ItemCase{"TableWordMissing", StatementKind::Table, "CREATE VIEW v AS SELECT 1", false, ""}),
    CaseName());


// --- column types and generated columns ----------------------------------------------

struct ColumnCase {
  const char* name;
  const char* statement;
  // "name[type]" per column, then "=V" for a VIRTUAL or "=S" for a STORED generated
  // column; separated by blanks.
  const char* expected;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

// Lists each column as its name, then its declared type in brackets, then a mark for the generated
// kind. Brackets are empty when no type was recorded, and nothing is added for ordinary columns.
// ShortFormWithoutTypesVirtualByDefault, for example, gives "a[INT] v[]=V b[TEXT] s[]=S c[]",
// where a bare AS counts as virtual.
template <class Char>
std::string DescribeColumns(std::basic_string_view<Char> text, const TableStatement& table) {
  std::string out;
  for (const ColumnDefinition& column : table.columns) {
    // A blank goes between columns only, so the output has no leading or trailing blank.
    if (!out.empty()) out += ' ';
    out += Narrow(text, column.name) + "[" + Narrow(text, column.type) + "]";
    if (column.generated == GeneratedKind::Virtual) out += "=V";
    if (column.generated == GeneratedKind::Stored) out += "=S";
  }
  return out;
}

class ColumnTest : public testing::TestWithParam<ColumnCase> {};

// Both widths must analyse Ok before the descriptions are compared. The rows expect the type to
// stop where a constraint, GENERATED or a top-level AS begins. A type of several words or with a
// size list is kept as written, and text inside comments is ignored. An AS still counts after a
// CHECK or before NOT NULL, while one inside a CAST or a nested WITH does not.
TEST_P(ColumnTest, ReadsTheDeclaredTypeAndWhetherTheColumnIsGenerated) {
  const ColumnCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  TableStatement narrow_table;
  TableStatement wide_table;
  ASSERT_EQ(AnalyseTable<char>(narrow, 0, TableNameEnd::AtParenthesis, narrow_table), kOk);
  ASSERT_EQ(AnalyseTable<char16_t>(wide, 0, TableNameEnd::AtParenthesis, wide_table), kOk);
  EXPECT_EQ(DescribeColumns<char>(narrow, narrow_table), c.expected);
  EXPECT_EQ(DescribeColumns<char16_t>(wide, wide_table), c.expected);
}

// The expected values are those the engine reports for these statements (the
// declared type, and hidden 2 for VIRTUAL and 3 for STORED in table_xinfo).
INSTANTIATE_TEST_SUITE_P(
    Declarations, ColumnTest,
    testing::Values(
        ColumnCase{"LongFormBetweenOrdinaryColumns",
                   "CREATE TABLE t(a INTEGER PRIMARY KEY, b INT, "
                   "d INT GENERATED ALWAYS AS (a * abs(b)) VIRTUAL, "
                   "e TEXT GENERATED ALWAYS AS (substr('xyz', b, 1)) STORED, f)",
                   "a[INTEGER] b[INT] d[INT]=V e[TEXT]=S f[]"},
        ColumnCase{"ShortFormWithoutTypesVirtualByDefault",
                   "CREATE TABLE t(a INT, v AS (a*2), b TEXT, s AS (a*3) STORED, c)",
                   "a[INT] v[]=V b[TEXT] s[]=S c[]"},
        ColumnCase{"LowerCaseAcrossLines",
                   "create table t(a, g integer generated always as\n  (a + 1)\n  stored, "
                   "h text as (a) virtual)",
                   "a[] g[integer]=S h[text]=V"},
        ColumnCase{"OtherConstraintsAroundTheExpression",
                   "CREATE TABLE t(a TEXT, x TEXT NOT NULL AS (upper(a)) VIRTUAL, "
                   "y INT AS (length(a)) STORED UNIQUE, z AS (a) NOT NULL)",
                   "a[TEXT] x[TEXT]=V y[INT]=S z[]=V"},
        ColumnCase{"ParenthesesAndQuotesInTheExpression",
                   "CREATE TABLE t(a, b AS (a || ')' || (\"a\" || 'AS (')) STORED, c)",
                   "a[] b[]=S c[]"},
        // Only an AS outside parentheses and quotes makes a column generated.
        ColumnCase{"AsInsideCheckAndDefaultDoesNotCount",
                   "CREATE TABLE t(a TEXT CHECK (CAST(a AS INTEGER) > 0), "
                   "b TEXT DEFAULT (CAST(1 AS TEXT)), c TEXT DEFAULT 'AS (x)', "
                   "d INT CHECK (d > 0) AS (1))",
                   "a[TEXT] b[TEXT] c[TEXT] d[INT]=V"},
        // Statements the engine refuses (no subqueries in CHECK or DEFAULT) but a damaged
        // or hand-edited schema may hold: the "AS (" of a common table expression.
        ColumnCase{"AsBeforeAParenthesisInsideParentheses",
                   "CREATE TABLE t(a TEXT CHECK (a IN (WITH c AS (SELECT 1) SELECT * FROM c)), "
                   "b DEFAULT (1 IN (WITH c AS (SELECT 1) SELECT * FROM c)) STORED)",
                   "a[TEXT] b[]"},
        ColumnCase{"TypesOfSeveralWordsAndSizes",
                   "CREATE TABLE t(a VARCHAR(10, 2) NOT NULL, b UNSIGNED BIG INT, "
                   "c DECIMAL (5,2) AS (1) STORED, \"d\" DOUBLE PRECISION, e)",
                   "a[VARCHAR(10, 2)] b[UNSIGNED BIG INT] c[DECIMAL (5,2)]=S "
                   "\"d\"[DOUBLE PRECISION] e[]"},
        ColumnCase{"CommentsAfterTheType",
                   "CREATE TABLE t(a INT /* x AS (y) */, b INT -- AS (z)\n AS (a))",
                   "a[INT] b[INT]=V"}),
    CaseName());

// --- table options --------------------------------------------------------------------

struct OptionsCase {
  const char* name;
  const char* statement;
  // Whether WITHOUT ROWID is expected to be recognized after the column list.
  bool without_rowid;
  // Whether STRICT is expected to be recognized after the column list.
  bool strict;
  bool row_key;  // the first column is the row key
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class TableOptionsTest : public testing::TestWithParam<OptionsCase> {};

// Reads the options at both widths through pointers, so one loop body checks each table. WITHOUT
// ROWID is expected to clear the row-key mark on the first column, which is why every row with it
// gives false for row_key.
TEST_P(TableOptionsTest, ReadsTheOptionsAfterTheColumnList) {
  const OptionsCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  TableStatement narrow_table;
  TableStatement wide_table;
  ASSERT_EQ(AnalyseTable<char>(narrow, 0, TableNameEnd::AtParenthesis, narrow_table), kOk);
  ASSERT_EQ(AnalyseTable<char16_t>(wide, 0, TableNameEnd::AtParenthesis, wide_table), kOk);
  for (const TableStatement* table : {&narrow_table, &wide_table}) {
    EXPECT_EQ(table->without_rowid, c.without_rowid);
    EXPECT_EQ(table->strict, c.strict);
    // The ASSERT stops the test before columns[0] is read when no column was recorded.
    ASSERT_FALSE(table->columns.empty());
    EXPECT_EQ(table->columns[0].is_key, c.row_key);
  }
}

// Options may come in either order and use any letter case. They may be separated by a comma, with
// blanks, comments or line breaks around it. Reading of options stops at bytes that form no
// option, and options of a later statement, with or without a semicolon, are not applied. Words
// run together, a longer word or a cut word do not count, while a trailing comma after a whole
// option does not undo it.
INSTANTIATE_TEST_SUITE_P(
    Options, TableOptionsTest,
    testing::Values(
        OptionsCase{"None", "CREATE TABLE t(id INTEGER PRIMARY KEY, v)", false, false, true},
        OptionsCase{"Strict", "CREATE TABLE t(id INTEGER PRIMARY KEY, v ANY) STRICT", false, true,
                    true},
        OptionsCase{"WithoutRowidThenStrict",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v ANY) WITHOUT ROWID, STRICT", true,
                    true, false},
        OptionsCase{"StrictThenWithoutRowid",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v ANY) strict , without rowid", true,
                    true, false},
        OptionsCase{"MixedCaseCommentsAndLineBreaks",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v ANY)/* options */WiThOuT\n\tRoWiD "
                    "-- x\n,StRiCt",
                    true, true, false},
        OptionsCase{"OptionWordsInsideTheColumnList",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, \"strict\" TEXT, "
                    "v CHECK (v <> 'WITHOUT ROWID'))",
                    false, false, true},
        // Damaged texts: what follows the options is not read as options.
        OptionsCase{"GarbageEndsTheOptions",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v) STRICT\x01\x07garbage, WITHOUT ROWID",
                    false, true, true},
        OptionsCase{"LaterStatementAfterASemicolon",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v); "
                    "CREATE TABLE u(k PRIMARY KEY) WITHOUT ROWID, STRICT",
                    false, false, true},
        OptionsCase{"LaterStatementWithoutASemicolon",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY, v) "
                    "CREATE TABLE u(k PRIMARY KEY) STRICT, WITHOUT ROWID",
                    false, false, true},
        OptionsCase{"WordsRunTogether", "CREATE TABLE t(id INTEGER PRIMARY KEY) WITHOUTROWID",
                    false, false, true},
        OptionsCase{"LongerWord", "CREATE TABLE t(id INTEGER PRIMARY KEY) STRICTLY", false, false,
                    true},
        OptionsCase{"CutInsideWithoutRowid", "CREATE TABLE t(id INTEGER PRIMARY KEY) WITHOUT ROWI",
                    false, false, true},
        OptionsCase{"CutAfterTheComma", "CREATE TABLE t(id INTEGER PRIMARY KEY) WITHOUT ROWID,",
                    true, false, false},
        OptionsCase{"CutInsideTheSecondOption",
                    "CREATE TABLE t(id INTEGER PRIMARY KEY) STRICT, WITHOUT", false, true, true}),
    CaseName());

// Every cut of a statement whose options come last: an option counts once its last
// word is wholly inside the cut, and no position read lies beyond it.
TEST(TableOptionsCutTest, AnOptionCountsOnlyOnceWhole) {
  // STRICT ends the text, so the last option is complete only in the uncut statement.
  const std::string full =
      "CREATE TABLE t(k INTEGER PRIMARY KEY, v INT AS (k * 2) STORED) WITHOUT ROWID, STRICT";
  // The first ")" after STORED closes the column list, since the earlier one closes "(k * 2)".
  // Adding 1 makes list_end the shortest cut that contains the whole list.
  const size_t list_end = full.find(')', full.find("STORED")) + 1;
  // Adding the five letters of ROWID gives the first cut in which WITHOUT ROWID is whole.
  const size_t rowid_end = full.find("ROWID") + 5;
  const size_t strict_end = full.size();
  const std::u16string wide_full = Widen(full);
  // Runs every cut from the empty text to the full statement, both ends included.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    // Labels every failure with the text the cut leaves, so the failing cut can be read off the
    // message.
    SCOPED_TRACE(full.substr(0, cut));
    // Views into the whole text, so that reading past the cut would find real words.
    const std::string_view narrow(full.data(), cut);
    const std::u16string_view wide(wide_full.data(), cut);
    TableStatement narrow_table;
    TableStatement wide_table;
    const AnalysisResult narrow_result =
        AnalyseTable<char>(narrow, 0, TableNameEnd::AtParenthesis, narrow_table);
    const AnalysisResult wide_result =
        AnalyseTable<char16_t>(wide, 0, TableNameEnd::AtParenthesis, wide_table);
    // A cut before the list closes must not be Ok. Which failure code is returned is not checked.
    if (cut < list_end) {
      EXPECT_NE(narrow_result, kOk);
      EXPECT_NE(wide_result, kOk);
      continue;
    }
    ASSERT_EQ(narrow_result, kOk);
    ASSERT_EQ(wide_result, kOk);
    for (const TableStatement* table : {&narrow_table, &wide_table}) {
      // Each expectation switches at one position. At cut rowid_end - 1 the text ends in "ROWI",
      // neither option counts and the first column keeps its row-key mark. From rowid_end on,
      // WITHOUT ROWID counts and the mark is cleared. STRICT counts only at the full length.
      EXPECT_EQ(table->without_rowid, cut >= rowid_end);
      EXPECT_EQ(table->strict, cut >= strict_end);
      ASSERT_EQ(table->columns.size(), 2u);
      EXPECT_EQ(table->columns[0].is_key, cut < rowid_end);
      // The generated column is recognized at every cut that includes the whole list, whatever
      // follows it.
      EXPECT_EQ(table->columns[1].generated, GeneratedKind::Stored);
    }
  }
}

// --- primary key and stored column order ----------------------------------------------

struct KeyCase {
  const char* name;
  const char* statement;
  const char* key;     // the key's column names in key order, separated by ","
  const char* stored;  // the column names in stored record order
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// Maps column indexes to the names as written in the text, joined by commas. An index outside the
// column list prints "?" instead of reading past the vector, so a bad index shows up as a
// mismatch.
template <class Char>
std::string ColumnNames(std::basic_string_view<Char> text, const TableStatement& table,
                        const std::vector<size_t>& indexes) {
  std::string out;
  for (size_t index : indexes) {
    if (!out.empty()) out += ',';
    out += index < table.columns.size() ? Narrow(text, table.columns[index].name) : "?";
  }
  return out;
}

// Runs the key and stored-order checks for one width. The ASSERT inside returns from this helper
// only, so a failed narrow analysis still lets the caller run the wide one. StoredColumnOrder
// gives int32_t indexes, which are converted to size_t so ColumnNames can be reused; a negative
// value would become a large index that prints "?".
template <class Char>
void ExpectKeyAndStoredOrder(std::basic_string_view<Char> text, const KeyCase& c) {
  TableStatement table;
  ASSERT_EQ(AnalyseTable<Char>(text, 0, TableNameEnd::AtParenthesis, table), kOk);
  EXPECT_EQ(ColumnNames(text, table, table.primary_key_columns), c.key);
  const std::vector<int32_t> stored = StoredColumnOrder(table);
  EXPECT_EQ(ColumnNames(text, table, std::vector<size_t>(stored.begin(), stored.end())), c.stored);
}

class KeyOrderTest : public testing::TestWithParam<KeyCase> {};

// The rows expect a WITHOUT ROWID table to store its key columns first, in key order, then the
// others in declared order, with VIRTUAL columns left out. For PRIMARY KEY(c, a) over a, b, c, d
// that gives c,a,b,d. Key names match columns whatever their quoting and letter case, and COLLATE,
// ASC and DESC are ignored. A repeated key column is stored once and a name matching no column is
// dropped. A rowid table keeps its declared order without the VIRTUAL columns.
TEST_P(KeyOrderTest, KeyColumnsInKeyOrderAndTheStoredRecordOrder) {
  const KeyCase& c = GetParam();
  const std::string narrow = c.statement;
  ExpectKeyAndStoredOrder<char>(narrow, c);
  ExpectKeyAndStoredOrder<char16_t>(Widen(narrow), c);
}

// The expected orders are those of the engine's index_xinfo for WITHOUT ROWID tables
// and of table_xinfo without the VIRTUAL columns for rowid tables.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyOrderTest,
    testing::Values(
        KeyCase{"ColumnKeyWithoutRowid", "CREATE TABLE t(a, b TEXT PRIMARY KEY, c) WITHOUT ROWID",
                "b", "b,a,c"},
        KeyCase{"TableKeyInAnotherOrder",
                "CREATE TABLE t(a, b, c, d, PRIMARY KEY(c, a)) WITHOUT ROWID", "c,a", "c,a,b,d"},
        KeyCase{"QuotedKeyNamesWithCollateAndOrder",
                "CREATE TABLE t(\"First\" TEXT, [second] INT, `third` BLOB, fourth, "
                "PRIMARY KEY([THIRD] COLLATE NOCASE DESC, \"first\" ASC, Second)) WITHOUT ROWID",
                "`third`,\"First\",[second]", "`third`,\"First\",[second],fourth"},
        KeyCase{"NamedKeyConstraintBeforeAnother",
                "CREATE TABLE t(a, b, c, CONSTRAINT \"pk t\" PRIMARY KEY (b, a), UNIQUE (c)) "
                "WITHOUT ROWID",
                "b,a", "b,a,c"},
        // A column named twice in the key is stored once, at its first place.
        KeyCase{"ColumnNamedTwiceInTheKey",
                "CREATE TABLE t(a, b, c, d, PRIMARY KEY(c, a, c)) WITHOUT ROWID", "c,a", "c,a,b,d"},
        KeyCase{"GeneratedColumnsWithoutRowid",
                "CREATE TABLE t(a INT, v AS (a * 2), b TEXT, s AS (a * 3) STORED, c, "
                "PRIMARY KEY(c, a)) WITHOUT ROWID",
                "c,a", "c,a,b,s"},
        KeyCase{"StrictWithoutRowid",
                "CREATE TABLE t(a INT, b TEXT, c ANY AS (a + 1) STORED, d INT AS (a * 2), "
                "PRIMARY KEY(b)) STRICT, WITHOUT ROWID",
                "b", "b,a,c"},
        KeyCase{"CastInACheckIsNoGeneratedColumn",
                "CREATE TABLE t(a TEXT CHECK (CAST(a AS INT) > 0), b PRIMARY KEY) WITHOUT ROWID",
                "b", "b,a"},
        KeyCase{"RowidTableKeepsTheDeclaredOrder", "CREATE TABLE t(a, b, c, PRIMARY KEY(c, b))",
                "c,b", "a,b,c"},
        KeyCase{"RowidTableWithGeneratedColumns",
                "CREATE TABLE t(a INT, v AS (a * 2), b TEXT, s AS (a * 3) STORED, c)", "",
                "a,b,s,c"},
        KeyCase{"RowKeyStaysInItsPlace",
                "CREATE TABLE t(x TEXT, id INTEGER PRIMARY KEY, v AS (x) VIRTUAL, y)", "id",
                "x,id,y"},
        // Damaged: a key name that matches no column is left out.
        KeyCase{"KeyNameOfNoColumn", "CREATE TABLE t(a, b, PRIMARY KEY(zz, b)) WITHOUT ROWID", "b",
                "b,a"}),
    CaseName());

// --- virtual tables -------------------------------------------------------------------

struct VirtualCase {
  const char* name;
  const char* statement;
  // AnalyseVirtualTable's return for both widths. The spans are compared whether or not it is Ok.
  AnalysisResult result;
  // "name|module|arguments|sql", sql up to the statement's end.
  const char* expected;
};

void PrintTo(const VirtualCase& c, std::ostream* os) { *os << c.name; }

// Unlike DescribeTable, this renders the spans whatever the result, so a cut statement shows the
// parts read before the cut. The sql part again starts at 0. For a complete statement it includes
// the closing parenthesis of the arguments.
template <class Char>
std::string DescribeVirtualTable(std::basic_string_view<Char> text,
                                 const VirtualTableStatement& table) {
  return Narrow(text, table.name) + "|" + Narrow(text, table.module) + "|" +
         Narrow(text, table.arguments) + "|" + Narrow(text, {0, table.sql_end});
}

class VirtualTableTest : public testing::TestWithParam<VirtualCase> {};

// Analyses both widths from position 0 and compares each result and each rendering with the same
// expectation.
TEST_P(VirtualTableTest, TakesNameModuleAndArguments) {
  const VirtualCase& c = GetParam();
  const std::string narrow = c.statement;
  const std::u16string wide = Widen(narrow);
  VirtualTableStatement narrow_table;
  VirtualTableStatement wide_table;
  EXPECT_EQ(AnalyseVirtualTable<char>(narrow, 0, narrow_table), c.result);
  EXPECT_EQ(AnalyseVirtualTable<char16_t>(wide, 0, wide_table), c.result);
  EXPECT_EQ(DescribeVirtualTable<char>(narrow, narrow_table), c.expected);
  EXPECT_EQ(DescribeVirtualTable<char16_t>(wide, wide_table), c.expected);
}

// Short name for the result expected when a statement ends before all its parts were read.
constexpr AnalysisResult kCut = AnalysisResult::RanPastEnd;

// The name span excludes IF NOT EXISTS and any schema prefix with its dot, and blanks and quotes
// are allowed around the dot. The arguments span is what lies between the parentheses, blanks
// included, and a quoted ")" does not close it. Without arguments that span is empty and sql ends
// at the module name. sql stops at the closing parenthesis, before a trailing " ;" or any bytes
// after it. In the cut rows a name read before the cut is kept, and a cut inside the arguments
// keeps the module, with sql ending after it.
INSTANTIATE_TEST_SUITE_P(
    Statements, VirtualTableTest,
    testing::Values(
        VirtualCase{"Plain", "CREATE VIRTUAL TABLE f USING fts5(a, b)", kOk,
                    "f|fts5|a, b|CREATE VIRTUAL TABLE f USING fts5(a, b)"},
        VirtualCase{"IfNotExistsAndSchema",
                    "CREATE VIRTUAL TABLE IF NOT EXISTS main.f USING fts5(a, b)", kOk,
                    "f|fts5|a, b|CREATE VIRTUAL TABLE IF NOT EXISTS main.f USING fts5(a, b)"},
        VirtualCase{"QuotedSchemaAndNameLowerCase",
                    "create virtual table \"main\" . \"my f\" using fts5 ( x, tokenize = 'porter "
                    "ascii' ) ;",
                    kOk,
                    "\"my f\"|fts5| x, tokenize = 'porter ascii' |create virtual table \"main\" . "
                    "\"my f\" using fts5 ( x, tokenize = 'porter ascii' )"},
        VirtualCase{"NoArguments", "CREATE VIRTUAL TABLE nm USING fts4", kOk,
                    "nm|fts4||CREATE VIRTUAL TABLE nm USING fts4"},
        VirtualCase{"QuotedParenthesisInTheArguments",
                    "CREATE VIRTUAL TABLE f USING fts4(a, b, tokenize=unicode61 \"separators=)\")",
                    kOk,
                    "f|fts4|a, b, tokenize=unicode61 \"separators=)\"|CREATE VIRTUAL TABLE f USING "
                    "fts4(a, b, tokenize=unicode61 \"separators=)\")"},
        VirtualCase{"CommentsBetweenTheParts",
                    "CREATE VIRTUAL TABLE/* c */[f]--x\nUSING/**/fts5(a)", kOk,
                    "[f]|fts5|a|CREATE VIRTUAL TABLE/* c */[f]--x\nUSING/**/fts5(a)"},
        VirtualCase{"NameBeginningWithIf", "CREATE VIRTUAL TABLE if_x USING fts4", kOk,
                    "if_x|fts4||CREATE VIRTUAL TABLE if_x USING fts4"},
        VirtualCase{"GarbageAfterTheArguments",
                    "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)\x01\x02rest", kOk,
                    "r|rtree|id, x0, x1|CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)"},
        // Damaged: cut short at each part; what was read is kept.
        VirtualCase{"CutAfterTheKeyword", "CREATE VIRTUAL TABLE", kCut, "|||"},
        VirtualCase{"CutAfterTheSchema", "CREATE VIRTUAL TABLE IF NOT EXISTS main.", kCut, "|||"},
        VirtualCase{"CutAfterTheName", "CREATE VIRTUAL TABLE f ", kCut, "f|||"},
        VirtualCase{"CutAfterUsing", "CREATE VIRTUAL TABLE f USING ", kCut, "f|||"},
        VirtualCase{"CutInsideTheArguments", "CREATE VIRTUAL TABLE f USING fts5(a, 'b)'", kCut,
                    "f|fts5||CREATE VIRTUAL TABLE f USING fts5"}),
    CaseName());

// Classifies a record-like text and analyses from the found start. The literal is split after the
// escape so that the C and E of CREATE are not taken into it. The expected sql begins with the
// prefix because DescribeVirtualTable narrows from 0.
TEST(VirtualTableStatementTest, StartsAtTheKeywordInsideALongerText) {
  const std::string text = "tableff\x03" "CREATE VIRTUAL TABLE f USING fts5(a)";
  const Classification found = ClassifyStatement<char>(text);
  ASSERT_EQ(found.kind, StatementKind::VirtualTable);
  VirtualTableStatement table;
  ASSERT_EQ(AnalyseVirtualTable<char>(text, found.start, table), kOk);
  EXPECT_EQ(DescribeVirtualTable<char>(text, table),
            "f|fts5|a|tableff\x03" "CREATE VIRTUAL TABLE f USING fts5(a)");
}

// --- cut texts ------------------------------------------------------------------------

template <class Char>
void ExpectInside(const TableStatement& table, size_t size) {
  // Checks only that every reported position lies within a text of the given size, not that it is
  // right. sql_end passes when it is 0 or below the size.
  EXPECT_LE(table.name.end, size);
  EXPECT_TRUE(table.sql_end == 0 || table.sql_end < size) << table.sql_end;  // at its ")"
  for (const ColumnDefinition& column : table.columns) {
    EXPECT_LE(column.name.end, size);
    EXPECT_LE(column.type.end, size);
  }
  // Key indexes are used to index columns, so each must be below the column count.
  for (size_t index : table.primary_key_columns) EXPECT_LT(index, table.columns.size());
}

template <class Char>
void ExpectInside(const VirtualTableStatement& table, size_t size) {
  // Here sql_end may equal the size, since a virtual table's sql can end with the text's last
  // character, the closing parenthesis.
  EXPECT_LE(table.name.end, size);
  EXPECT_LE(table.module.end, size);
  EXPECT_LE(table.arguments.end, size);
  EXPECT_LE(table.sql_end, size);
}

// Analyses every cut of `full` as a view into the whole text, so that a scan going
// past the cut would read real characters rather than stop at a terminator.
template <class Char>
void AnalyseEveryCut(const std::basic_string<Char>& full) {
  // Result codes are ignored. Each analysis only has to keep its positions inside the cut.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::basic_string_view<Char> text(full.data(), cut);
    TableStatement table;
    AnalyseTable<Char>(text, 0, TableNameEnd::AtParenthesis, table);
    ExpectInside<Char>(table, cut);
    // The same table object goes through both name-end modes and is checked after each.
    // StoredColumnOrder then runs on whatever the second analysis left, and its result is
    // discarded, so only that the call returns is tested.
    AnalyseTable<Char>(text, 0, TableNameEnd::AtSpaceOrParenthesis, table);
    ExpectInside<Char>(table, cut);
    VirtualTableStatement virtual_table;
    AnalyseVirtualTable<Char>(text, 0, virtual_table);
    ExpectInside<Char>(virtual_table, cut);
    (void)StoredColumnOrder(table);
  }
}

struct CutCase {
  const char* name;
  const char* statement;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutStatementTest : public testing::TestWithParam<CutCase> {};

TEST_P(CutStatementTest, EveryCutStaysInsideTheText) {
  // Every cut of the statement is tried as bytes and as UTF-16 units.
  const std::string narrow = GetParam().statement;
  AnalyseEveryCut<char>(narrow);
  AnalyseEveryCut<char16_t>(Widen(narrow));
}

// The texts reach past their statements, into "; CREATE" and a trailing "-- x" comment. The cuts
// therefore also cover text after the end, quoted names with doubled quotes, and key names with
// COLLATE and DESC.
INSTANTIATE_TEST_SUITE_P(
    Statements, CutStatementTest,
    testing::Values(
        CutCase{"GeneratedColumnsAndOptions",
                "CREATE TABLE t(a INT, v AS (a || ')' || 'AS (') VIRTUAL, s TEXT GENERATED ALWAYS "
                "AS (upper(a)) STORED, PRIMARY KEY(s, a)) STRICT, WITHOUT ROWID; CREATE"},
        CutCase{"QuotedKeyNames",
                "CREATE TABLE \"t\"([a b] TEXT, \"c\"\"d\" INT CHECK (CAST(a AS INT)), "
                "CONSTRAINT k PRIMARY KEY(\"c\"\"d\" COLLATE NOCASE DESC, [a b])) WITHOUT ROWID"},
        CutCase{"VirtualTable",
                "CREATE VIRTUAL TABLE IF NOT EXISTS \"main\" . [f] USING fts5 (a, tokenize = "
                "'porter ascii') -- x"}),
    CaseName());

}  // namespace
