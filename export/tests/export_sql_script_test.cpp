// SQL scripts, loaded by the sqlite3 shell into a new database and read back.
#include <gtest/gtest.h>

#include <cstdio>

#include "export/sql_script_writer.h"
#include "export_test_support.h"

using namespace exporttest;

namespace {

// One table's catalog entry and the rows to write for it.
struct ScriptTable {
  CatalogTable table;
  std::vector<RecordRow> rows;
};

// The writer is driven table by table as Begin, then each Row, then End. A false End fails the
// test but the script is still returned. The whole script is collected in memory through
// StringByteSink.
std::string Script(const std::vector<ScriptTable>& tables) {
  std::string script;
  StringByteSink sink(script);
  SqlScriptWriter writer(sink);
  for (const ScriptTable& t : tables) {
    writer.Begin(t.table, ColumnNamesOf(t.table));
    for (const RecordRow& row : t.rows) writer.Row(row);
    EXPECT_TRUE(writer.End());
  }
  return script;
}

// Loads `script` with the sqlite3 shell into a new database; returns its path.
// The shell's messages go to `messages`.
std::string Load(const ScratchFolder& folder, const std::string& script, std::string& messages) {
  // The script and the database share the folder, under fixed names.
  const std::string sql = folder / "script.sql";
  const std::string db = folder / "loaded.db";
  // The database is removed first so the shell always loads into a new, empty file.
  std::remove(db.c_str());
  WriteFile(sql, script);
  // Paths are single-quoted for the shell, and 2>&1 merges the shell's errors into what popen
  // reads. An empty messages therefore means every statement loaded without complaint. The shell's
  // path comes from QUORLEX_SQLITE3_CLI.
  const std::string command = std::string(QUORLEX_SQLITE3_CLI) + " '" + db + "' < '" + sql + "' 2>&1";
  messages.clear();
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) messages.append(block, n);
    ::pclose(pipe);
  }
  return db;
}

// The same values as the recovered-database test, this time carried as SQL text, must load with
// the same types, values and row ids.
TEST(SqlScriptTest, HardValuesLoadWithTheirTypesValuesAndRowIds) {
  const std::vector<ValueCase> cases = HardValues();
  ScriptTable t{MakeTable("t", {{"v", ""}}, "CREATE TABLE t(v)"), {}};
  for (const ValueCase& c : cases) t.rows.push_back(c.row);
  ScratchFolder folder;
  std::string messages;
  const std::string db = Load(folder, Script({t}), messages);
  EXPECT_EQ(messages, "");
  // Checking the count first catches rows that were lost or merged before values are compared one
  // by one.
  const Table loaded = Query(db, "SELECT rowid, v FROM t ORDER BY rowid");
  ASSERT_EQ(loaded.size(), cases.size());
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Table row = Query(db, "SELECT v FROM t WHERE rowid = " + std::to_string(c.row.row_id));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0], c.expected);
  }
}

TEST(SqlScriptTest, RowIdsGoThroughANameNoColumnTakes) {
  ScratchFolder folder;
  std::string messages;
  // "rowid" is a column: the row id goes through _rowid_.
  ScriptTable one{MakeTable("one", {{"rowid", "TEXT"}, {"b", ""}}, "CREATE TABLE one(rowid TEXT, b)"),
                  {RowBuilder().Id(42).Text("not the id").Int(1)}};
  // Every name of the row id is a column: rows load, with new row ids.
  ScriptTable all{MakeTable("all", {{"rowid", ""}, {"_rowid_", ""}, {"oid", ""}},
                            "CREATE TABLE \"all\"(rowid, _rowid_, oid)"),
                  {RowBuilder().Id(42).Int(1).Int(2).Int(3)}};
  // The row key holds NULL in the record: it takes the row id.
  ScriptTable keyed{MakeTable("keyed", {{"id", "INTEGER"}, {"b", ""}},
                              "CREATE TABLE keyed(id INTEGER PRIMARY KEY, b)", 0),
                    {RowBuilder().Id(9).Null().Text("x")}};
  // WITHOUT ROWID: no row id at all.
  CatalogTable wr_table = MakeTable("wr", {{"k", "TEXT"}, {"v", ""}},
                                    "CREATE TABLE wr(k TEXT PRIMARY KEY, v) WITHOUT ROWID");
  // WITHOUT ROWID is set on the catalog entry by hand, and its row has no Id, so it carries no row
  // id.
  wr_table.without_rowid = true;
  ScriptTable wr{wr_table, {RowBuilder().Text("key").Int(5)}};
  const std::string db = Load(folder, Script({one, all, keyed, wr}), messages);
  EXPECT_EQ(messages, "");
  // _rowid_ reads the kept row id 42, while the rowid column holds the text value.
  EXPECT_EQ(Query(db, "SELECT _rowid_, rowid, b FROM one"),
            (Table{{Cell::Int(42), Cell::Text("not the id"), Cell::Int(1)}}));
  // When all three names are columns, reading them gives the column values. Only the loading of
  // the row is checked, not its row id.
  EXPECT_EQ(Query(db, "SELECT rowid, _rowid_, oid FROM \"all\""),
            (Table{{Cell::Int(1), Cell::Int(2), Cell::Int(3)}}));
  EXPECT_EQ(Query(db, "SELECT rowid, id, b FROM keyed"),
            (Table{{Cell::Int(9), Cell::Int(9), Cell::Text("x")}}));
  EXPECT_EQ(Query(db, "SELECT k, v FROM wr"), (Table{{Cell::Text("key"), Cell::Int(5)}}));
}

// Names and statements from the file are data: whatever they hold, the script
// creates the one table, fills it, and touches nothing else.
struct HostileCase {
  std::string name;
  std::string table_name;
  std::string statement;   // as stored
  bool stored_statement_used;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class SqlScriptHostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(SqlScriptHostileTest, CreatesOnlyTheTableAndKeepsOthers) {
  const HostileCase& c = GetParam();
  // Table x is created first and checked at the end, so any injected DROP TABLE x would show.
  ScriptTable victim{MakeTable("x", {{"a", ""}}, "CREATE TABLE x(a)"), {RowBuilder().Id(1).Int(1)}};
  ScriptTable hostile{MakeTable(c.table_name, {{"c\"ol", "TEXT"}, {"d", ""}}, c.statement),
                      {RowBuilder().Id(5).Text("v").Int(6)}};
  ScratchFolder folder;
  std::string messages;
  const std::string script = Script({victim, hostile});
  const std::string db = Load(folder, script, messages);
  // On failure the script itself is printed, to show where the shell objected.
  EXPECT_EQ(messages, "") << script;
  EXPECT_EQ(Query(db, "SELECT rowid, a FROM x"), (Table{{Cell::Int(1), Cell::Int(1)}}));
  const Table tables = Query(db, "SELECT name, sql FROM sqlite_master WHERE name <> 'x'");
  ASSERT_EQ(tables.size(), 1u) << script;
  const std::string created = tables[0][0].bytes;
  // An empty name is written as "recovered_table".
  EXPECT_EQ(created, c.table_name.empty() ? "recovered_table" : c.table_name);
  EXPECT_EQ(tables[0][1].bytes == StatementBody(c.statement), c.stored_statement_used) << tables[0][1].bytes;
  // Doubling each '"' inside double quotes lets the query reach whatever name was created, such as
  // a"b or a name holding a newline.
  std::string quoted = "\"";
  for (char ch : created) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  quoted += "\"";
  // Row id 5 and both values must arrive whichever statement created the table, including for the
  // column named c"ol.
  EXPECT_EQ(Query(db, "SELECT rowid, * FROM " + quoted),
            (Table{{Cell::Int(5), Cell::Text("v"), Cell::Int(6)}}));
}

// Names holding a quote, a bracket, injected SQL or a newline keep the stored statement. So does a
// statement with a trailing comment, once StatementBody trims it. A second statement, AS SELECT,
// TEMP, a different table name, a cut-off statement, an unclosed quote or no statement at all each
// get a plain statement instead.
INSTANTIATE_TEST_SUITE_P(
    Names, SqlScriptHostileTest,
    testing::Values(
        HostileCase{"QuoteInName", "a\"b", "CREATE TABLE \"a\"\"b\"(\"c\"\"ol\" TEXT, d)", true},
        HostileCase{"Bracket", "]", "CREATE TABLE \"]\"(\"c\"\"ol\" TEXT, d)", true},
        HostileCase{"InjectionInName", "'; DROP TABLE x; --",
                    "CREATE TABLE \"'; DROP TABLE x; --\"(\"c\"\"ol\" TEXT, d)", true},
        HostileCase{"NewlineInName", "two\nlines", "CREATE TABLE \"two\nlines\"(\"c\"\"ol\" TEXT, d)", true},
        HostileCase{"EmptyName", "", "CREATE TABLE \"\"(\"c\"\"ol\" TEXT, d)", false},
        HostileCase{"TrailingLineComment", "t", "CREATE TABLE t(\"c\"\"ol\" TEXT, d) -- note", true},
        HostileCase{"UnclosedBlockComment", "t", "CREATE TABLE t(\"c\"\"ol\" TEXT, d) /* note", true},
        HostileCase{"SecondStatement", "t", "CREATE TABLE t(\"c\"\"ol\" TEXT, d); DROP TABLE x", false},
        HostileCase{"FilledFromSelect", "t", "CREATE TABLE t AS SELECT a AS \"c\"\"ol\", a AS d FROM x", false},
        HostileCase{"TemporaryTable", "t", "CREATE TEMP TABLE t(\"c\"\"ol\" TEXT, d)", false},
        HostileCase{"OtherTableName", "t", "CREATE TABLE x2(\"c\"\"ol\" TEXT, d)", false},
        HostileCase{"CutShort", "t", "CREATE TABLE t(\"c\"\"ol\" TEXT, d", false},
        HostileCase{"UnclosedQuote", "t", "CREATE TABLE t(\"c\"\"ol\" TEXT DEFAULT 'x, d)", false},
        HostileCase{"NoStatement", "t", "", false}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// The record marks the virtual generated column as absent. The script must not insert into it, so
// the engine computes twice as 4 * 2 = 8 from a.
TEST(SqlScriptTest, GeneratedColumnsAreLeftToTheEngine) {
  ScriptTable t{MakeTable("g", {{"a", "INTEGER"}, {"twice", ""}, {"b", ""}},
                          "CREATE TABLE g(a INTEGER, twice AS (a * 2), b)"),
                {RowBuilder().Id(1).Int(4).Absent().Text("x")}};
  t.table.columns[1].generated = GeneratedColumn::Virtual;
  ScratchFolder folder;
  std::string messages;
  const std::string db = Load(folder, Script({t}), messages);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Query(db, "SELECT a, twice, b FROM g"), (Table{{Cell::Int(4), Cell::Int(8), Cell::Text("x")}}));
}

// Per these cases, trailing comments, semicolons and blank space are cut after the last real
// token, while "--" and ";" inside a string literal are kept.
TEST(SqlScriptTest, StatementBodyDropsWhatFollowsTheLastToken) {
  EXPECT_EQ(StatementBody("CREATE TABLE t(a) -- c"), "CREATE TABLE t(a)");
  EXPECT_EQ(StatementBody("CREATE TABLE t(a);\n/* x */ ;"), "CREATE TABLE t(a)");
  EXPECT_EQ(StatementBody("CREATE TABLE t(a DEFAULT '-- ;')"), "CREATE TABLE t(a DEFAULT '-- ;')");
}

}  // namespace
