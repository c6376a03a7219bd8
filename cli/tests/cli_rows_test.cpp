// quorlex-cli rows and dump as a user runs them: typed values by default and the
// record list's texts with --display, in every format; tables found by the name
// the engine knows (declared in single quotes, brackets, any case) as well as by
// their item texts; dump's file names and formats; exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;

// NULL and the text "NULL", a blob, an empty text, a whole number and a fraction in
// a REAL column, 64-bit limits, a key column, and column names written with quotes.
const char kSchema[] = R"sql(
CREATE TABLE t("id" INTEGER PRIMARY KEY, [Order Date] TEXT, 'geom' BLOB, `r` REAL, n);
INSERT INTO t VALUES (1, NULL, x'00ff', 44.0, 9223372036854775807);
INSERT INTO t VALUES (2, 'NULL', NULL, 0.1, -9223372036854775808);
INSERT INTO t VALUES (3, '', x'', 1e20, 'a,b "c"');
)sql";

// One case of the rows test: the name labels the case and becomes its test name, the switches are
// appended after "rows FILE t", and out is the whole standard output expected, byte for byte.
struct RowsCase {
  const char* name;
  std::vector<std::string> switches;
  std::string out;
};

// GoogleTest calls this overload to print a parameter in failure messages, so a failing case is
// shown by its name rather than by its vectors and long expected text.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class RowsCommandTest : public ::testing::TestWithParam<RowsCase> {};

// Each case builds its own database from kSchema in a fresh temporary folder, so cases share no
// file, and the comparison covers every byte, including CSV's CR LF record ends and the final
// newline.
TEST_P(RowsCommandTest, WritesTheTableInItsFormat) {
  const RowsCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "rows.db";
  Sqlite(db, kSchema);
  // The switches come after the table name, so the command must accept its options after the
  // positional arguments.
  std::vector<std::string> args = {"rows", db.string(), "t"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  std::string out, err;
  ASSERT_EQ(RunCli(args, &out, &err), 0) << err;
  EXPECT_EQ(out, c.out);
}

// Traced through the cases: 44.0 stays "44.0" typed but reads "44.000000" with --display, and 1e20
// becomes "1.0e+20" typed. An empty text or empty blob is written as "" while NULL is an empty
// field, so typed output tells them apart. Typed TSV quotes 'a,b "c"' and doubles its quotes,
// while display TSV writes it raw.
INSTANTIATE_TEST_SUITE_P(
    Formats, RowsCommandTest,
    ::testing::Values(
        RowsCase{"TypedCsvByDefault",
                 {},
                 "id,\"Order Date\",geom,r,n\r\n"
                 "1,,00ff,44.0,9223372036854775807\r\n"
                 "2,NULL,,0.1,-9223372036854775808\r\n"
                 "3,\"\",\"\",1.0e+20,\"a,b \"\"c\"\"\"\r\n"},
        RowsCase{"TypedTsv",
                 {"--format", "tsv"},
                 "id\t\"Order Date\"\tgeom\tr\tn\n"
                 "1\t\t00ff\t44.0\t9223372036854775807\n"
                 "2\tNULL\t\t0.1\t-9223372036854775808\n"
                 "3\t\"\"\t\"\"\t1.0e+20\t\"a,b \"\"c\"\"\"\n"},
        RowsCase{"TypedJson",
                 {"--format=json"},
                 "{\"columns\": [\"id\", \"Order Date\", \"geom\", \"r\", \"n\"], \"rows\": [\n"
                 "  [1, null, {\"blob\": \"00ff\"}, 44.0, 9223372036854775807],\n"
                 "  [2, \"NULL\", null, 0.1, -9223372036854775808],\n"
                 "  [3, \"\", {\"blob\": \"\"}, 1.0e+20, \"a,b \\\"c\\\"\"]\n"
                 "]}\n"},
        // The list's texts: NULL and "NULL" alike, blobs as a mark, reals by "%lf",
        // the key column marked; headings are the names the engine knows.
        RowsCase{"DisplayCsv",
                 {"--display"},
                 "id< P.K >,Order Date,geom,r,n\r\n"
                 "1,NULL,< Blob Data >,44.000000,9223372036854775807\r\n"
                 "2,NULL,NULL,0.100000,-9223372036854775808\r\n"
                 "3,,< Blob Data >,100000000000000000000.000000,\"a,b \"\"c\"\"\"\r\n"},
        RowsCase{"DisplayTsv",
                 {"--display", "--format", "tsv"},
                 "id< P.K >\tOrder Date\tgeom\tr\tn\n"
                 "1\tNULL\t< Blob Data >\t44.000000\t9223372036854775807\n"
                 "2\tNULL\tNULL\t0.100000\t-9223372036854775808\n"
                 "3\t\t< Blob Data >\t100000000000000000000.000000\ta,b \"c\"\n"},
        RowsCase{"DisplayJson",
                 {"--format", "json", "--display"},
                 "{\"columns\": [\"id< P.K >\", \"Order Date\", \"geom\", \"r\", \"n\"], \"rows\": [\n"
                 "  [\"1\", \"NULL\", \"< Blob Data >\", \"44.000000\", \"9223372036854775807\"],\n"
                 "  [\"2\", \"NULL\", \"NULL\", \"0.100000\", \"-9223372036854775808\"],\n"
                 "  [\"3\", \"\", \"< Blob Data >\", \"100000000000000000000.000000\", \"a,b \\\"c\\\"\"]\n"
                 "]}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The display texts as an SQL script: every cell a text, loadable by the engine.
TEST(RowsCommandTest, DisplaySqlLoadsTheTexts) {
  // The script is loaded into a second, empty database, so this proves the sql format's output is
  // valid for the engine and that its CREATE TABLE keeps the column name Order Date.
  TempDir dir;
  const fs::path db = dir / "rows.db";
  Sqlite(db, kSchema);
  std::string script, err;
  ASSERT_EQ(RunCli({"rows", db.string(), "t", "--format", "sql", "--display"}, &script, &err), 0) << err;
  const fs::path loaded = dir / "loaded.db";
  Sqlite(loaded, script);
  // typeof shows that every cell loaded as text, even the one that was NULL and now holds "NULL".
  // The expected lines use the | separator of the list mode asked for here.
  EXPECT_EQ(Sqlite(loaded,
                   "SELECT typeof(\"Order Date\"), \"Order Date\", geom, r FROM t ORDER BY rowid;",
                   "-list"),
            "text|NULL|< Blob Data >|44.000000\n"
            "text|NULL|NULL|0.100000\n"
            "text||< Blob Data >|100000000000000000000.000000\n");
}

// --- names --------------------------------------------------------------------------------

struct NameCase {
  const char* name;
  std::string table;  // as given on the command line
  std::string first;  // the first value of the table found, or the error's start
  // Defaults to 0, so the success cases leave it out; a nonzero status makes first a prefix of
  // standard error instead of a value.
  int status = 0;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class TableNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TableNameTest, FindsTheTableTheEngineWouldFind) {
  const NameCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "names.db";
  // Four tables, declared with single quotes, brackets, doubled double quotes, and a blank before
  // the column list. The "plain " case depends on that blank; each table holds one row naming how
  // it was declared.
  Sqlite(db,
         "CREATE TABLE 'Packages'(v); INSERT INTO Packages VALUES ('single');"
         "CREATE TABLE [Order Details](v); INSERT INTO [Order Details] VALUES ('brackets');"
         "CREATE TABLE \"say \"\"hi\"\"\"(v); INSERT INTO \"say \"\"hi\"\"\" VALUES ('doubled');"
         "CREATE TABLE plain (v); INSERT INTO plain VALUES ('plain');");
  std::string out, err;
  // With tsv, the output of a found table is the heading "v" and its single value, e.g. "PACKAGES"
  // gives "v\nsingle\n".
  EXPECT_EQ(RunCli({"rows", db.string(), c.table, "--format", "tsv"}, &out, &err), c.status) << err;
  if (c.status == 0) {
    EXPECT_EQ(out, "v\n" + c.first + "\n");
  } else {
    // Only the start of the message is checked, e.g. "quorlex-cli: no table named missing" for
    // status 1.
    EXPECT_NE(err.find(c.first), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, TableNameTest,
    ::testing::Values(NameCase{"SingleQuotedByBareName", "Packages", "single"},
                      NameCase{"SingleQuotedAsWritten", "'Packages'", "single"},
                      NameCase{"OtherCase", "PACKAGES", "single"},
                      NameCase{"BracketsByBareName", "Order Details", "brackets"},
                      NameCase{"BracketsAsWritten", "[Order Details]", "brackets"},
                      NameCase{"DoubledQuotesUndone", "say \"hi\"", "doubled"},
                      NameCase{"DoubledQuotesAsWritten", "\"say \"\"hi\"\"\"", "doubled"},
                      NameCase{"ItemTextWithItsBlank", "plain ", "plain"},
                      NameCase{"NoSuchTable", "missing", "quorlex-cli: no table named missing", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- dump ---------------------------------------------------------------------------------

TEST(DumpCommandTest, WritesEveryTableAsRowsWouldInTheFormatAsked) {
  TempDir dir;
  const fs::path db = dir / "dump.db";
  Sqlite(db,
         "CREATE TABLE 'Packages'(v); INSERT INTO Packages VALUES (1.0), (x'ab');"
         "CREATE TABLE \"a/b\"(v); INSERT INTO \"a/b\" VALUES ('slash');"
         "CREATE TABLE \"..\"(v);"
         "CREATE TABLE PACKAGES2(v);");
  // Four formats, each with and without --display, make eight runs. Each run writes into its own
  // folder, so no listing or file set mixes with another.
  for (const std::string format : {"csv", "tsv", "json", "sql"}) {
    for (const bool display : {false, true}) {
      SCOPED_TRACE(format + (display ? " display" : ""));
      const fs::path out_dir = dir / ("out-" + format + (display ? "-display" : ""));
      std::vector<std::string> args = {"dump", db.string(), out_dir.string(), "--format", format};
      if (display) args.push_back("--display");
      std::string listing, err;
      ASSERT_EQ(RunCli(args, &listing, &err), 0) << err;
      // The expected file bases show how names are made safe: "a/b" becomes "a_b" and ".." becomes
      // "_..", while PACKAGES2 stays apart from Packages. The second field is the row count, 0 for
      // the empty tables.
      const std::vector<std::pair<std::string, std::string>> files = {
          {"Packages", "2"}, {"a_b", "1"}, {"_..", "0"}, {"PACKAGES2", "0"}};
      std::string expected_listing;
      std::set<fs::path> expected_files;
      for (const auto& [base, rows] : files) {
        // The listing is built in declaration order, so the command must list tables in that
        // order, one "name.format TAB rows" line each.
        expected_listing += base + "." + format + "\t" + rows + "\n";
        expected_files.insert(out_dir / (base + "." + format));
      }
      EXPECT_EQ(listing, expected_listing);
      std::set<fs::path> written;
      for (const auto& entry : fs::directory_iterator(out_dir)) written.insert(entry.path());
      // Comparing whole sets means an extra or missing file fails, not just a wrong name.
      EXPECT_EQ(written, expected_files);

      std::vector<std::string> rows_args = {"rows", db.string(), "Packages", "--format", format};
      if (display) rows_args.push_back("--display");
      std::string rows;
      ASSERT_EQ(RunCli(rows_args, &rows), 0);
      const std::vector<uint8_t> dumped = ReadBytes(out_dir / ("Packages." + format));
      // The dumped Packages file must equal byte for byte what rows prints for the same format and
      // --display choice, so both commands must share one writer's output.
      EXPECT_EQ(std::string(dumped.begin(), dumped.end()), rows);
    }
  }
}

// --- statuses -----------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  // The args are given as written, apart from these two placeholders, which ExitsAsDocumented
  // swaps for real paths.
  std::vector<std::string> args;  // "FILE" and "DIR" stand for a database and a folder
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class RowsStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(RowsStatusTest, ExitsAsDocumented) {
  const StatusCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "s.db";
  Sqlite(db, "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(arg == "FILE" ? db.string() : arg == "DIR" ? (dir / "out").string() : arg);
  std::string err;
  // No place is passed for standard output; only standard error is kept, for the failure message
  // and the usage check.
  EXPECT_EQ(RunCli(args, nullptr, &err), c.status) << err;
  // Status 2 marks a bad command line, and its message must begin with "usage:".
  if (c.status == 2) EXPECT_EQ(err.substr(0, 6), "usage:");
}

// As the cases lay out, 0 means done, 1 means a missing table or file or a dump aimed at an
// existing file, and 2 means an unknown format or switch, a --format with no name, or a missing
// table argument.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RowsStatusTest,
    ::testing::Values(StatusCase{"RowsDone", {"rows", "FILE", "t"}, 0},
                      StatusCase{"RowsSqlFormat", {"rows", "FILE", "t", "--format", "sql"}, 0},
                      StatusCase{"RowsUnknownFormat", {"rows", "FILE", "t", "--format", "xml"}, 2},
                      StatusCase{"RowsFormatWithoutName", {"rows", "FILE", "t", "--format"}, 2},
                      StatusCase{"RowsUnknownSwitch", {"rows", "FILE", "t", "--typed"}, 2},
                      StatusCase{"RowsNoTable", {"rows", "FILE"}, 2},
                      StatusCase{"RowsMissingTable", {"rows", "FILE", "u"}, 1},
                      StatusCase{"RowsMissingFile", {"rows", "/nonexistent/x.db", "t"}, 1},
                      StatusCase{"DumpDone", {"dump", "FILE", "DIR", "--display"}, 0},
                      StatusCase{"DumpUnknownFormat", {"dump", "FILE", "DIR", "--format", "x"}, 2},
                      StatusCase{"DumpIntoAFile", {"dump", "FILE", "FILE"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
