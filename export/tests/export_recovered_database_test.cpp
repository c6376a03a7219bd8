// The recovered database: written through the engine, then read back with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "export/output_schema.h"
#include "export/recovered_database.h"
#include "export_test_support.h"

using namespace exporttest;

namespace {

// A catalog with rows for some of its tables, handed out by table name.
struct Source {
  // Tables are listed in the order Add was called, and the output is expected in that order.
  DatabaseCatalog catalog;
  // Each table name is paired with its rows. Names are compared exactly, so "Dup" and "dUP" keep
  // separate rows. A name with no entry yields no rows, and for a repeated name only the first
  // entry is ever read.
  std::vector<std::pair<CString, std::vector<RecordRow>>> rows;

  // The name is copied into rows before the table is moved into the catalog; in the other order
  // table.name would already be moved from.
  void Add(CatalogTable table, std::vector<RecordRow> table_rows = {}) {
    rows.emplace_back(table.name, std::move(table_rows));
    catalog.tables.push_back(std::move(table));
  }
  // The returned function captures this, so the Source must outlive it; Recover uses it only
  // inside its own call.
  ReadRowsFn Reader() const {
    return [this](const CatalogTable& table, RowSink& sink) {
      // The search is a linear scan: the first entry whose name equals the table's name feeds
      // every row to the sink in stored order, then the search stops.
      for (const auto& [name, table_rows] : rows) {
        if (name != table.name) continue;
        for (const RecordRow& row : table_rows) sink.Accept(row);
        return;
      }
    };
  }
};

// Holds what one run produced: the writer's result, every log line converted to UTF-8, and the
// output path to query afterwards.
struct Outcome {
  RecoverResult result;
  std::vector<std::string> log;
  std::string path;

  // This is a substring match across all lines, so a test can check a message by a distinctive
  // part without knowing its full wording.
  bool Logged(std::string_view part) const {
    for (const std::string& line : log) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The joined lines, each followed by a newline, are printed when an assertion fails so the whole
  // log is visible.
  std::string Log() const {
    std::string all;
    for (const std::string& line : log) all += line + "\n";
    return all;
  }
};

// The run takes the catalog and reader from source and collects each log line as it arrives. An
// empty stop means no stop request.
Outcome Recover(const Source& source, const std::string& path, RecoverOptions options = {},
            StopFn stop = {}) {
  Outcome run;
  run.path = path;
  // The log lambda captures run by reference; this works because the writer calls it only during
  // this call, before run is returned.
  run.result = WriteRecoveredDatabase(
      source.catalog, source.Reader(), path, options,
      [&run](const CString& line) { run.log.push_back(platform::Utf16ToUtf8(line)); }, stop);
  return run;
}

// A sound database answers integrity_check with exactly one row holding "ok"; any problem gives
// other rows and fails the comparison.
void ExpectIntact(const std::string& path) {
  EXPECT_EQ(Query(path, "PRAGMA integrity_check"), (Table{{Cell::Text("ok")}}));
}

// Queries use the product's own identifier quoting, so names with quotes, newlines or NULs reach
// the same table the writer created.
std::string Quoted(std::string_view name) { return outputschema::QuoteIdentifier(name); }

// Each hard value goes in its own row of an untyped column, so no column affinity converts it.
// Each row is then read back by its own row id, which also checks that negative and INT64_MAX row
// ids survive.
TEST(RecoveredDatabaseTest, HardValuesKeepTypesValuesAndRowIds) {
  const std::vector<ValueCase> cases = HardValues();
  Source source;
  std::vector<RecordRow> rows;
  for (const ValueCase& c : cases) rows.push_back(c.row);
  source.Add(MakeTable("t", {{"v", ""}}, "CREATE TABLE t(v)"), rows);
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  EXPECT_EQ(run.result.rows_written, cases.size());
  EXPECT_EQ(run.result.tables_written, 1u);
  ExpectIntact(run.path);
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // If row ids were not kept, this lookup would find no row and the size check would fail rather
    // than compare a wrong value.
    const Table row = Query(run.path, "SELECT v FROM t WHERE rowid = " + std::to_string(c.row.row_id));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0], c.expected);
  }
  // The engine, not the file, decides the output's text encoding: always UTF-8.
  EXPECT_EQ(Query(run.path, "PRAGMA encoding"), (Table{{Cell::Text("UTF-8")}}));
}

// With key_column 0 the first column is the row key: row 3 stores NULL there, yet id reads back as
// 3, taken from the row id. Column r is REAL, and 2.0 must stay real rather than being narrowed to
// an integer, while 0.1 + 0.2 must match bit for bit.
TEST(RecoveredDatabaseTest, RealColumnsKeepRealsAndRowKeysTakeTheRowId) {
  Source source;
  source.Add(MakeTable("m", {{"id", "INTEGER"}, {"r", "REAL"}, {"s", "TEXT"}},
                       "CREATE TABLE m(id INTEGER PRIMARY KEY, r REAL, s TEXT)", 0),
             {RowBuilder().Id(3).Null().Real(2.0).Text("a"), RowBuilder().Id(8).Int(8).Real(0.1 + 0.2).Null()});
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  EXPECT_EQ(Query(run.path, "SELECT rowid, id, typeof(r), r, s FROM m ORDER BY rowid"),
            (Table{{Cell::Int(3), Cell::Int(3), Cell::Text("real"), Cell::Real(2.0), Cell::Text("a")},
                   {Cell::Int(8), Cell::Int(8), Cell::Text("real"), Cell::Real(0.1 + 0.2), Cell::Null()}}));
  ExpectIntact(run.path);
}

// Names come from the file and are used only as data. A name that cannot be used becomes table_N,
// where N here equals the table's 1-based place in the catalog and also its row id (for example ""
// is second, so it becomes table_2). Later names that collide ignoring case are renamed too.
TEST(RecoveredDatabaseTest, NamesFromTheFileAreDataAndUnusableOnesAreReplaced) {
  Source source;
  auto one_row = [](int64_t id) { return std::vector<RecordRow>{RowBuilder().Id(id).Int(id)}; };
  auto table = [](std::string name) {
    return MakeTable(name, {{"v", ""}}, "CREATE TABLE " + Quoted(name) + "(v)");
  };
  source.Add(table("x"), one_row(1));
  source.Add(table(""), one_row(2));                        // table_2
  source.Add(table("sqlite_odd"), one_row(3));              // table_3
  // No replacement name is given for this one, so it appears neither in the output nor in renamed,
  // and the numbering of later tables is unaffected.
  source.Add(table("sqlite_sequence"), one_row(4));         // the engine's own: skipped
  source.Add(table("Dup"), one_row(5));
  // The engine treats table names case-insensitively, so this name clashes with "Dup" written just
  // before it.
  source.Add(table("dUP"), one_row(6));                     // table_6
  source.Add(table("a\"b"), one_row(7));
  source.Add(table("]"), one_row(8));
  source.Add(table("'; DROP TABLE x; --"), one_row(9));
  source.Add(table("two\nlines"), one_row(10));
  // Only the catalog name is overwritten, with four UTF-16 units including a NUL. The explicit
  // length is needed because the literal alone would stop at the NUL. The stored statement still
  // names "n".
  CatalogTable with_nul = table("n");
  with_nul.name = std::u16string(u"n\0ul", 4);               // table_11
  source.Add(with_nul, one_row(11));
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  ExpectIntact(run.path);

  // The expected list is the catalog order minus the skipped sqlite_sequence. Each entry pairs the
  // name the output should use with the number stored as both row id and value.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"x", 1},   {"table_2", 2}, {"table_3", 3},  {"Dup", 5},
      {"table_6", 6}, {"a\"b", 7}, {"]", 8}, {"'; DROP TABLE x; --", 9},
      {"two\nlines", 10}, {"table_11", 11}};
  // Ordering by rowid in sqlite_master gives creation order, which the writer follows from the
  // catalog.
  const Table names = Query(run.path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  ASSERT_EQ(names.size(), expected.size()) << run.Log();
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(names[i][0], Cell::Text(expected[i].first));
    EXPECT_EQ(Query(run.path, "SELECT rowid, v FROM " + Quoted(expected[i].first)),
              (Table{{Cell::Int(expected[i].second), Cell::Int(expected[i].second)}}));
  }
  // Only renamed tables appear, each as the name read from the file and the name written, in
  // catalog order.
  const std::vector<std::pair<CString, CString>> renamed = {
      {u"", u"table_2"}, {u"sqlite_odd", u"table_3"}, {u"dUP", u"table_6"},
      {std::u16string(u"n\0ul", 4), u"table_11"}};
  EXPECT_EQ(run.result.renamed, renamed);
  EXPECT_TRUE(run.Logged("\"sqlite_sequence\" skipped")) << run.Log();
  EXPECT_TRUE(run.Logged("\"dUP\" is written as \"table_6\": an earlier table has the same name")) << run.Log();
}

// The "cut" statement is truncated and the "two" statement carries a second statement. Both fall
// back to a CREATE TABLE built from the columns. For "victim" to keep its row, the DROP inside the
// stored statement must never run.
TEST(RecoveredDatabaseTest, RefusedStatementsFallBackToAPlainTableAndSayWhy) {
  Source source;
  source.Add(MakeTable("victim", {{"a", ""}}, "CREATE TABLE victim(a)"), {RowBuilder().Id(1).Int(1)});
  // For the plain statement, the declared type "TEXT DEFAULT 'x'" is not a plain type, so column
  // odd is written untyped. VARCHAR(20) is kept, and key column 0 becomes INTEGER PRIMARY KEY.
  CatalogTable damaged = MakeTable("cut", {{"id", "INTEGER"}, {"name", "VARCHAR(20)"}, {"odd", "TEXT DEFAULT 'x'"}},
                                   "CREATE TABLE cut(id INTEGER PRIMARY KEY, name VARCHAR(20), odd TEX", 0);
  source.Add(damaged, {RowBuilder().Id(4).Null().Text("n").Blob("\x01")});
  source.Add(MakeTable("two", {{"a", ""}}, "CREATE TABLE two(a); DROP TABLE victim"), {RowBuilder().Id(2).Int(2)});
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  ExpectIntact(run.path);
  EXPECT_EQ(Query(run.path, "SELECT sql FROM sqlite_master WHERE name = 'cut'"),
            (Table{{Cell::Text("CREATE TABLE \"cut\"(\"id\" INTEGER PRIMARY KEY, \"name\" VARCHAR(20), \"odd\")")}}));
  EXPECT_EQ(Query(run.path, "SELECT rowid, id, name, odd FROM cut"),
            (Table{{Cell::Int(4), Cell::Int(4), Cell::Text("n"), Cell::Blob("\x01")}}));
  EXPECT_EQ(Query(run.path, "SELECT sql FROM sqlite_master WHERE name = 'two'"),
            (Table{{Cell::Text("CREATE TABLE \"two\"(\"a\")")}}));
  EXPECT_EQ(Query(run.path, "SELECT a FROM victim"), (Table{{Cell::Int(1)}}));
  EXPECT_TRUE(run.Logged("Table \"cut\" created from a plain statement: the stored statement was refused")) << run.Log();
  EXPECT_TRUE(run.Logged("Table \"two\" created from a plain statement: the stored statement was refused: more than one statement")) << run.Log();
  // result.tables has one entry per catalog table in catalog order, and index 1 is the damaged
  // table.
  ASSERT_EQ(run.result.tables.size(), 3u);
  EXPECT_TRUE(run.result.tables[0].from_stored_statement);
  EXPECT_FALSE(run.result.tables[1].from_stored_statement);
}

// One case for IsPlainDeclaredType: the declared type and whether it counts as plain. The name
// becomes the test's suffix.
struct DeclaredTypeCase {
  std::string name;
  std::u16string type;
  bool plain;
};
// This lets gtest label a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const DeclaredTypeCase& c, std::ostream* os) { *os << c.name; }
class PlainDeclaredTypeTest : public testing::TestWithParam<DeclaredTypeCase> {};

TEST_P(PlainDeclaredTypeTest, KeepsOnlyPlainWords) {
  EXPECT_EQ(outputschema::IsPlainDeclaredType(GetParam().type), GetParam().plain);
}

// Per these cases, plain means words, optionally followed by one parenthesis holding one or two
// signed numbers. Constraint words, quotes, stray parentheses, text after the size, a third
// number, comment markers and an empty type are all refused.
INSTANTIATE_TEST_SUITE_P(
    Types, PlainDeclaredTypeTest,
    testing::Values(DeclaredTypeCase{"Word", u"INTEGER", true},
                    DeclaredTypeCase{"Words", u"UNSIGNED BIG INT", true},
                    DeclaredTypeCase{"Size", u"VARCHAR(20)", true},
                    DeclaredTypeCase{"Precision", u"DECIMAL(10, -2)", true},
                    DeclaredTypeCase{"Empty", u"", false},
                    DeclaredTypeCase{"ConstraintWord", u"TEXT NOT", false},
                    DeclaredTypeCase{"Default", u"TEXT DEFAULT", false},
                    DeclaredTypeCase{"Quote", u"TEXT'", false},
                    DeclaredTypeCase{"Parenthesis", u"INT)", false},
                    DeclaredTypeCase{"AfterSize", u"VARCHAR(20) x", false},
                    DeclaredTypeCase{"ThreeNumbers", u"D(1,2,3)", false},
                    DeclaredTypeCase{"Comment", u"INT--", false}),
    [](const testing::TestParamInfo<DeclaredTypeCase>& info) { return info.param.name; });

// A row that the created table rejects is not lost. Row id 1 is kept the first time, and its
// repeat goes to u__recovered_conflicts, as do the duplicate "a" and the NULL name. Each such row
// keeps its original row id in original_rowid and in the key column. The STRICT table rejects text
// in an INTEGER column the same way.
TEST(RecoveredDatabaseTest, RowsBreakingConstraintsGoToTheConflictTable) {
  Source source;
  source.Add(MakeTable("u", {{"id", "INTEGER"}, {"name", "TEXT"}},
                       "CREATE TABLE u(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)", 0),
             {RowBuilder().Id(1).Null().Text("a"),
              RowBuilder().Id(1).Null().Text("b"),    // the same row id
              RowBuilder().Id(2).Null().Text("a"),    // UNIQUE
              RowBuilder().Id(3).Null().Null(),       // NOT NULL
              RowBuilder().Id(4).Null().Text("d")});
  // MakeTable does not parse the statement, so STRICT has to be set on the catalog entry by hand.
  CatalogTable strict = MakeTable("s", {{"n", "INTEGER"}}, "CREATE TABLE s(n INTEGER) STRICT");
  strict.strict = true;
  source.Add(strict, {RowBuilder().Id(1).Int(5), RowBuilder().Id(2).Text("five")});
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  ExpectIntact(run.path);
  EXPECT_EQ(Query(run.path, "SELECT rowid, name FROM u ORDER BY rowid"),
            (Table{{Cell::Int(1), Cell::Text("a")}, {Cell::Int(4), Cell::Text("d")}}));
  EXPECT_EQ(Query(run.path, "SELECT original_rowid, id, name FROM u__recovered_conflicts ORDER BY rowid"),
            (Table{{Cell::Int(1), Cell::Int(1), Cell::Text("b")},
                   {Cell::Int(2), Cell::Int(2), Cell::Text("a")},
                   {Cell::Int(3), Cell::Int(3), Cell::Null()}}));
  EXPECT_EQ(Query(run.path, "SELECT original_rowid, n FROM s__recovered_conflicts"),
            (Table{{Cell::Int(2), Cell::Text("five")}}));
  // From the rows of u, 2 are written and 3 go to the conflict table, so none are lost. The total
  // of 3 written counts u's 2 plus s's single accepted row.
  ASSERT_EQ(run.result.tables.size(), 2u);
  EXPECT_EQ(run.result.tables[0].rows_written, 2u);
  EXPECT_EQ(run.result.tables[0].rows_in_conflict_table, 3u);
  EXPECT_EQ(run.result.tables[0].rows_lost, 0u);
  EXPECT_EQ(run.result.tables[0].conflict_table, u"u__recovered_conflicts");
  EXPECT_EQ(run.result.rows_written, 3u);
}

// Row 1 has four values for two columns, and the last two are dropped. Row 2 has one value, so b
// is NULL. The row ids are kept in both cases.
TEST(RecoveredDatabaseTest, ExtraValuesAreDroppedAndMissingOnesAreNull) {
  Source source;
  source.Add(MakeTable("p", {{"a", ""}, {"b", ""}}, "CREATE TABLE p(a, b)"),
             {RowBuilder().Id(1).Int(1).Int(2).Int(3).Text("extra"), RowBuilder().Id(2).Int(9)});
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  EXPECT_EQ(Query(run.path, "SELECT rowid, a, b FROM p ORDER BY rowid"),
            (Table{{Cell::Int(1), Cell::Int(1), Cell::Int(2)}, {Cell::Int(2), Cell::Int(9), Cell::Null()}}));
}

// A virtual table whose columns are known is written as a plain table built from those columns.
// One with no columns is skipped and appears nowhere in sqlite_master. The shadow table
// docs_content is an ordinary table, copied with its stored statement verbatim, single-quoted name
// included.
TEST(RecoveredDatabaseTest, VirtualTablesAreWrittenPlainOrSkippedAndTheirShadowTablesCopied) {
  Source source;
  // Columns known: its rows (read from its shadow table) make a plain table.
  CatalogTable docs = MakeTable("docs", {{"body", ""}}, "CREATE VIRTUAL TABLE docs USING fts5(body)");
  docs.is_virtual = true;
  docs.module = u"fts5";
  source.Add(docs, {RowBuilder().Id(1).Text("hello")});
  // A module whose rows are not in the file: nothing to write.
  CatalogTable other = MakeTable("ext", {}, "CREATE VIRTUAL TABLE ext USING csv(filename='x.csv')");
  other.columns.clear();
  other.is_virtual = true;
  other.module = u"csv";
  source.Add(other);
  source.Add(MakeTable("docs_content", {{"id", "INTEGER"}, {"c0", ""}},
                       "CREATE TABLE 'docs_content'(id INTEGER PRIMARY KEY, c0)", 0),
             {RowBuilder().Id(1).Null().Text("hello")});
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  EXPECT_EQ(Query(run.path, "SELECT name, sql FROM sqlite_master ORDER BY name"),
            (Table{{Cell::Text("docs"), Cell::Text("CREATE TABLE \"docs\"(\"body\")")},
                   {Cell::Text("docs_content"), Cell::Text("CREATE TABLE 'docs_content'(id INTEGER PRIMARY KEY, c0)")}}));
  EXPECT_EQ(Query(run.path, "SELECT rowid, body FROM docs"), (Table{{Cell::Int(1), Cell::Text("hello")}}));
  EXPECT_EQ(Query(run.path, "SELECT id, c0 FROM docs_content"), (Table{{Cell::Int(1), Cell::Text("hello")}}));
  EXPECT_TRUE(run.Logged("a virtual table (module fts5) is written as a plain table")) << run.Log();
  EXPECT_TRUE(run.Logged("Virtual table \"ext\" (module csv) not created")) << run.Log();
  // Entries follow catalog order: 0 is docs, 1 is ext.
  EXPECT_FALSE(run.result.tables[0].skipped);
  EXPECT_TRUE(run.result.tables[1].skipped);
}

// Indexes, views and triggers are created only after all rows are in. That is why the UNIQUE index
// fails on the two "a" rows, and why trigger tr never fires during the copy. Objects with broken
// statements, or that name a renamed table or a different object, are skipped with a logged
// reason.
TEST(RecoveredDatabaseTest, IndexesViewsAndTriggersFollowTheRowsAndBadOnesAreSkipped) {
  Source source;
  source.Add(MakeTable("t", {{"v", "TEXT"}}, "CREATE TABLE t(v TEXT)"),
             {RowBuilder().Id(1).Text("a"), RowBuilder().Id(2).Text("a")});
  source.Add(MakeTable("log", {{"v", ""}}, "CREATE TABLE log(v)"));
  // This table is the third in the catalog and is renamed table_3, so the index on_renamed, which
  // names "" as its table, is skipped.
  source.Add(MakeTable("", {{"v", ""}}, "CREATE TABLE \"\"(v)"));  // renamed table_3
  auto index = [](std::string name, std::string table, std::string statement) {
    return CatalogIndex{W(name), W(table), W(statement), false};
  };
  // The autoindex entry has an empty statement. It is neither created nor counted among the 7
  // skipped objects, which are the 5 bad indexes, bad_view and temp_tr.
  source.catalog.indexes = {
      index("good", "t", "CREATE INDEX good ON t(v)"),
      index("unique_on_duplicates", "t", "CREATE UNIQUE INDEX unique_on_duplicates ON t(v)"),
      index("cut", "t", "CREATE INDEX cut ON t(v"),
      index("two", "t", "CREATE INDEX two ON t(v); DROP TABLE t"),
      index("misnamed", "t", "CREATE INDEX other ON t(v)"),
      index("on_renamed", "", "CREATE INDEX on_renamed ON \"\"(v)"),
      index("sqlite_autoindex_t_1", "t", ""),
  };
  source.catalog.views = {{u"vw", u"CREATE VIEW vw AS SELECT v FROM t"},
                          {u"bad_view", u"CREATE VIEW bad_view AS SELECT FROM"}};
  source.catalog.triggers = {
      {u"tr", u"CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES(new.v); END"},
      {u"temp_tr", u"CREATE TEMP TRIGGER temp_tr AFTER INSERT ON t BEGIN SELECT 1; END"},
      {u"on_view", u"CREATE TRIGGER on_view INSTEAD OF INSERT ON vw BEGIN SELECT 1; END"}};
  ScratchFolder folder;
  const Outcome run = Recover(source, folder / "out.db");
  ASSERT_TRUE(run.result.ok) << run.Log();
  ExpectIntact(run.path);
  // The expected order by rowid is the creation order: the index, then the view, then the
  // triggers. A trigger on the view (on_view) is created too.
  EXPECT_EQ(Query(run.path, "SELECT type, name FROM sqlite_master WHERE type <> 'table' ORDER BY rowid"),
            (Table{{Cell::Text("index"), Cell::Text("good")},
                   {Cell::Text("view"), Cell::Text("vw")},
                   {Cell::Text("trigger"), Cell::Text("tr")},
                   {Cell::Text("trigger"), Cell::Text("on_view")}}));
  EXPECT_EQ(run.result.indexes_created, 1u);
  EXPECT_EQ(run.result.views_created, 1u);
  EXPECT_EQ(run.result.triggers_created, 2u);
  // The trigger did not fire while rows were copied.
  EXPECT_EQ(Query(run.path, "SELECT count(*) FROM log"), (Table{{Cell::Int(0)}}));
  EXPECT_EQ(Query(run.path, "SELECT count(*) FROM t"), (Table{{Cell::Int(2)}}));
  EXPECT_EQ(run.result.objects_skipped.size(), 7u) << run.Log();
  for (const char* skipped : {"Index \"unique_on_duplicates\" skipped: UNIQUE constraint failed",
                              "Index \"cut\" skipped", "Index \"two\" skipped: more than one statement",
                              "Index \"misnamed\" skipped: it creates \"other\", not \"misnamed\"",
                              "Index \"on_renamed\" skipped",
                              "View \"bad_view\" skipped", "Trigger \"temp_tr\" skipped"})
    EXPECT_TRUE(run.Logged(skipped)) << skipped << "\n" << run.Log();
}

// --- where the file goes -----------------------------------------------------------------

struct RefusalCase {
  // The name labels the generated test.
  std::string name;
  // Makes OUT (inside the folder, beside IN) and returns its path.
  std::function<std::string(const ScratchFolder&, const std::string& in)> make_out;
  // When true, replacing an existing output is allowed. Refusing a path that is the input, a
  // folder or a missing folder must still happen with force on.
  bool force;
  // A part of the error text that the writer must report, matched as a substring.
  std::string reason;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
class OutputRefusalTest : public testing::TestWithParam<RefusalCase> {};

// A refused output must leave no trace: the input's bytes, the output path's bytes and the
// folder's list of entries are all compared with their state before the run, so neither a partial
// output nor a temporary file may remain.
TEST_P(OutputRefusalTest, LeavesEveryFileAsItWas) {
  const RefusalCase& c = GetParam();
  ScratchFolder folder;
  const std::string in = folder / "in.db";
  WriteFile(in, "the file being read");
  const std::string out = c.make_out(folder, in);
  // For a folder or a missing path, ReadFile gives an empty string, so those cases compare empty
  // with empty.
  const std::string out_before = ReadFile(out);
  const std::vector<std::string> entries = folder.Entries();
  Source source;
  source.Add(MakeTable("t", {{"v", ""}}, "CREATE TABLE t(v)"), {RowBuilder().Id(1).Int(1)});
  // input_paths tells the writer which files are being read, so it can refuse an output that is
  // one of them, however it is spelled.
  const Outcome run = Recover(source, out, {.force = c.force, .input_paths = {in}});
  EXPECT_FALSE(run.result.ok);
  EXPECT_NE(platform::Utf16ToUtf8(run.result.error).find(c.reason), std::string::npos)
      << platform::Utf16ToUtf8(run.result.error);
  EXPECT_EQ(ReadFile(in), "the file being read");
  EXPECT_EQ(ReadFile(out), out_before);
  EXPECT_EQ(folder.Entries(), entries);
}

// The first four cases all reach the input file: the same path, the same path spelled with "./", a
// symbolic link and a hard link. They are refused even with force. The rest cover an existing file
// without force, a folder, and a parent folder that does not exist and must not be created.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutputRefusalTest,
    testing::Values(
        RefusalCase{"SamePath", [](const ScratchFolder&, const std::string& in) { return in; }, true,
                    "is the input file"},
        RefusalCase{"OtherSpelling",
                    [](const ScratchFolder& f, const std::string&) { return f.path() + "/./in.db"; }, true,
                    "is the input file"},
        RefusalCase{"SymbolicLink",
                    [](const ScratchFolder& f, const std::string& in) {
                      ::symlink(in.c_str(), (f / "link.db").c_str());
                      return f / "link.db";
                    },
                    true, "is the input file"},
        RefusalCase{"HardLink",
                    [](const ScratchFolder& f, const std::string& in) {
                      ::link(in.c_str(), (f / "hard.db").c_str());
                      return f / "hard.db";
                    },
                    true, "is the input file"},
        RefusalCase{"ExistingWithoutForce",
                    [](const ScratchFolder& f, const std::string&) {
                      WriteFile(f / "old.db", "older output");
                      return f / "old.db";
                    },
                    false, "exists"},
        RefusalCase{"Folder",
                    [](const ScratchFolder& f, const std::string&) {
                      std::filesystem::create_directory(f / "sub");
                      return f / "sub";
                    },
                    true, "is a folder"},
        RefusalCase{"MissingFolder",
                    [](const ScratchFolder& f, const std::string&) { return f / "no/such/out.db"; }, true,
                    "cannot create"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// With force, the older file is replaced by a valid database. The folder is then expected to hold
// only out.db, with no temporary file left beside it.
TEST(RecoveredDatabaseTest, ForceReplacesAnExistingOutput) {
  ScratchFolder folder;
  WriteFile(folder / "out.db", "older output");
  Source source;
  source.Add(MakeTable("t", {{"v", ""}}, "CREATE TABLE t(v)"), {RowBuilder().Id(1).Int(1)});
  const Outcome run = Recover(source, folder / "out.db", {.force = true, .input_paths = {}});
  ASSERT_TRUE(run.result.ok) << run.Log();
  EXPECT_EQ(Query(run.path, "SELECT v FROM t"), (Table{{Cell::Int(1)}}));
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.db"});
}

struct StopCase {
  std::string name;
  // The stop request answers true from this call on. It is asked before each
  // table, every 256 rows, before the indexes and before the rename: with two
  // tables of 5000 rows, call 41 comes before the indexes, 42 before the rename.
  int stop_after_calls;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
class RecoveryStopTest : public testing::TestWithParam<StopCase> {};

// Both tables share the same 5000 rows. Following the count in StopCase: call 1 comes before the
// first table and calls 2–20 are its 19 row checks (5000 / 256 = 19). Call 21 comes before the
// second table, with calls 22–40 inside it. So call 5 falls inside the first table and call 30
// inside the second.
TEST_P(RecoveryStopTest, LeavesNoFileAndNoTemporaryFile) {
  Source source;
  std::vector<RecordRow> rows;
  for (int i = 1; i <= 5000; ++i) rows.push_back(RowBuilder().Id(i).Int(i).Text("row"));
  source.Add(MakeTable("first", {{"a", ""}, {"b", ""}}, "CREATE TABLE first(a, b)"), rows);
  source.Add(MakeTable("second", {{"a", ""}, {"b", ""}}, "CREATE TABLE second(a, b)"), rows);
  source.catalog.indexes = {{u"i", u"first", u"CREATE INDEX i ON first(a)", false}};
  ScratchFolder folder;
  int calls = 0;
  const Outcome run = Recover(source, folder / "out.db", {},
                          [&] { return ++calls >= GetParam().stop_after_calls; });
  EXPECT_FALSE(run.result.ok);
  EXPECT_TRUE(run.result.stopped);
  // Wherever the stop lands, even just before the final rename, neither the output nor any
  // temporary file may be left in the folder.
  EXPECT_TRUE(folder.Entries().empty());
  EXPECT_TRUE(run.Logged("Stopped")) << run.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, RecoveryStopTest,
    testing::Values(StopCase{"BeforeTheFirstTable", 1}, StopCase{"InsideTheFirstTable", 5},
                    StopCase{"InsideTheSecondTable", 30}, StopCase{"BeforeTheIndexes", 41},
                    StopCase{"BeforeTheRename", 42}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

}  // namespace
