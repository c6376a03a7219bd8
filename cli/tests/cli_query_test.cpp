// quorlex-cli query: the rows the window shows, typed as stored, from healthy,
// damaged and write-ahead-log files, with the input left as it was; statements
// that do more than read refused with their reason.
#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace {

using namespace testing_support;

// The file and its side files, byte for byte.
std::vector<std::vector<uint8_t>> Contents(const std::filesystem::path& file) {
  // Holds one byte vector for the file and one each for -wal, -journal and -shm. A side file that
  // does not exist gives an empty vector, as does an empty one, so before-and-after comparisons
  // show whether a query changed any of them.
  std::vector<std::vector<uint8_t>> out;
  for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
    const std::filesystem::path path = file.string() + suffix;
    out.push_back(std::filesystem::exists(path) ? ReadBytes(path) : std::vector<uint8_t>{});
  }
  return out;
}

TEST(CliQuery, ValuesKeepTheTypesTheEngineStored) {
  TempDir dir;
  const auto file = dir / "t.db";
  Sqlite(file,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, i INT, r REAL, s TEXT, b BLOB, n, any);"
         "INSERT INTO t VALUES(1, 7, 2.5, 'x', x'00ff', NULL, '12');"
         "INSERT INTO t VALUES(2, -1, 3, '', x'', NULL, 4.0);"  // 3 is stored as an integer
         "INSERT INTO t VALUES(9, 9223372036854775807, 1e300, 'yes', zeroblob(3), 0, x'01');");
  // Each row becomes one text value that holds the value and storage type of every column, joined
  // by '/'.
  const std::string sql =
      "SELECT id || '/' || typeof(id) || '/' || typeof(i) || '/' || typeof(r) || '/' || r || '/' ||"
      " typeof(s) || '/' || typeof(b) || '/' || typeof(n) || '/' || typeof(any) || '/' || hex(b)"
      " FROM t ORDER BY rowid";
  std::string out, err;
  const auto before = Contents(file);
  ASSERT_EQ(RunCli({"query", file.string(), sql}, &out, &err), 0) << err;
  // The command's header is the selected expression, quoted. substr(7, ...) takes the text between
  // "SELECT " (7 characters) and " FROM". The engine's rows follow it.
  EXPECT_EQ(OutputLines(out), OutputLines("\"" + sql.substr(7, sql.find(" FROM") - 7) + "\"\n" + Sqlite(file, sql + ";")));
  EXPECT_EQ(Contents(file), before);

  ASSERT_EQ(RunCli({"query", file.string(), "SELECT i, r, b, n FROM t WHERE id = 1", "--format", "json"},
                   &out, &err), 0) << err;
  // In JSON, numbers stay unquoted, a blob becomes {"blob": hex}, and NULL becomes null.
  EXPECT_EQ(out, "{\"columns\": [\"i\", \"r\", \"b\", \"n\"], \"rows\": [\n  [7, 2.5, {\"blob\": \"00ff\"}, null]\n]}\n");
}

TEST(CliQuery, RecoveredRowsJoinTheLiveOnes) {
  TempDir dir;
  const auto file = dir / "d.db";
  // secure_delete=0 leaves the deleted cells' bytes in their pages. Of 300 rows, the 75 whose id
  // is a multiple of 4 are deleted, leaving 225.
  Sqlite(file,
         "PRAGMA secure_delete=0; PRAGMA page_size=1024;"
         "CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
         " INSERT INTO c SELECT i, 'name ' || i FROM n;"
         "DELETE FROM c WHERE id % 4 = 0;");
  std::string out, err;
  // Counts recovered rows marked as deleted whose name number is a multiple of 4 and that no live
  // row shares.
  ASSERT_EQ(RunCli({"query", file.string(),
                    "SELECT (SELECT count(*) FROM c), count(*) FROM c__recovered r"
                    " WHERE r.origin LIKE '%deleted%' AND CAST(substr(r.name, 6) AS INTEGER) % 4 = 0"
                    " AND NOT EXISTS (SELECT 1 FROM c WHERE c.name = r.name)"},
                   &out, &err), 0) << err;
  const auto lines = OutputLines(out);
  ASSERT_EQ(lines.size(), 2u);
  // The first column is the live count, 300 - 75 = 225.
  EXPECT_EQ(lines[1].substr(0, 4), "225,");
  // At least 55 of the 75 deleted rows must be recovered.
  EXPECT_GE(std::stoi(lines[1].substr(4)), 55);  // of 75 deleted
}

TEST(CliQuery, ADamagedFileAnswersWithTheRowsTheWindowShows) {
  TempDir dir;
  const auto file = dir / "z.db";
  Sqlite(file,
         "PRAGMA page_size=1024; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400)"
         " INSERT INTO t SELECT i, printf('%050d', i) FROM n;");
  // Zero the table's fourth page, a leaf between others.
  std::vector<uint8_t> bytes = ReadBytes(file);
  const size_t page = 5;
  // Page n occupies bytes (n-1)*1024 up to n*1024, so page 5 is bytes 4096 to 5119.
  std::fill(bytes.begin() + (page - 1) * 1024, bytes.begin() + page * 1024, 0);
  WriteBytes(file, bytes);
  const auto before = Contents(file);

  std::string rows, out, err;
  // `rows` also exits 3 on damage. The count of rows it shows, minus the header line, is the
  // figure the query must agree with.
  ASSERT_EQ(RunCli({"rows", file.string(), "t"}, &rows, &err), 3) << err;
  const size_t shown = OutputLines(rows).size() - 1;
  ASSERT_GT(shown, 0u);
  ASSERT_LT(shown, 400u);
  // A file read with damage still answers, with the status that says damage was met.
  EXPECT_EQ(RunCli({"query", file.string(), "SELECT count(*), max(id) FROM t"}, &out, &err), 3) << err;
  EXPECT_NE(err.find("Page 5 "), std::string::npos) << err;
  const auto lines = OutputLines(out);
  ASSERT_EQ(lines.size(), 2u);
  // The query counts only the rows that `rows` showed, while max(id) of 400 shows that pages after
  // the zeroed one are still read.
  EXPECT_EQ(lines[1], std::to_string(shown) + ",400");
  EXPECT_EQ(Contents(file), before);
}

TEST(CliQuery, TheWriteAheadLogIsPartOfWhatIsQueried) {
  TempDir dir;
  const auto live = dir / "live.db";
  const auto copy = dir / "copy.db";
  // Both files are copied from inside the same shell session, before it closes, with automatic
  // checkpoints off, so the second row is only in the copied -wal file.
  Sqlite(live,
         "CREATE TABLE t(a); INSERT INTO t VALUES('in the file');"
         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES('in the log');\n"
         ".shell cp " + ShellQuote(live.string()) + " " + ShellQuote(copy.string()) + " && cp " +
             ShellQuote(live.string() + "-wal") + " " + ShellQuote(copy.string() + "-wal") + "\n");
  const auto before = Contents(copy);
  std::string out, err;
  ASSERT_EQ(RunCli({"query", copy.string(), "SELECT a FROM t ORDER BY rowid", "--format", "tsv"}, &out, &err), 0)
      << err;
  // TSV output quotes text values.
  EXPECT_EQ(out, "a\n\"in the file\"\n\"in the log\"\n");
  // With --no-wal the log is ignored, so only the row in the main file is returned.
  ASSERT_EQ(RunCli({"query", copy.string(), "SELECT a FROM t", "--no-wal"}, &out, &err), 0) << err;
  EXPECT_EQ(OutputLines(out), (std::vector<std::string>{"a", "\"in the file\""}));
  EXPECT_EQ(Contents(copy), before);
}

// One statement or option the query command must refuse.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;  // after FILE
  int status;
  // Matched anywhere in standard error.
  const char* error;  // a part of standard error
};

class CliQueryRefused : public testing::TestWithParam<RefusedCase> {};

// Every refusal leaves the file and its side files exactly as they were.
TEST_P(CliQueryRefused, ExitsWithTheReason) {
  TempDir dir;
  const auto file = dir / "t.db";
  Sqlite(file, "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
  const auto before = Contents(file);
  std::vector<std::string> args{"query", file.string()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  std::string out, err;
  EXPECT_EQ(RunCli(args, &out, &err), GetParam().status) << err;
  EXPECT_NE(err.find(GetParam().error), std::string::npos) << err;
  EXPECT_EQ(Contents(file), before);
}

// Writes, ATTACH, a DELETE inside WITH, two statements and an unknown table exit 1 with their
// reason; an unknown format is a usage error with status 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliQueryRefused,
    testing::Values(
        RefusedCase{"Delete", {"DELETE FROM t"}, 1, "A query may only read the tables"},
        RefusedCase{"Attach", {"ATTACH 'other.db' AS o"}, 1, "A query may only read the tables"},
        RefusedCase{"DeleteInWith", {"WITH x AS (SELECT 1) DELETE FROM t"}, 1, "it cannot change a table"},
        RefusedCase{"TwoStatements", {"SELECT 1; DROP TABLE t"}, 1, "Only one statement can be run at a time."},
        RefusedCase{"NoSuchTable", {"SELECT * FROM missing"}, 1, "no such table: missing"},
        RefusedCase{"UnknownFormat", {"SELECT 1", "--format", "sql"}, 2, "usage:"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
