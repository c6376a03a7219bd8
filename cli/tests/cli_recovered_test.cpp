// quorlex-cli and what lies beyond the live tree: a table's recovered rows and their
// origins, the tables `recover` writes for them, and the write-ahead log beside a
// file read or left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/deletion_maker.h"
#include "tests/support/test_files.h"

namespace {

using namespace testing_support;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CSV records end in CR LF
    lines.push_back(line);
  }
  return lines;
}

// 300 rows, every fourth deleted, with secure_delete off: the deleted rows' bytes stay.
std::filesystem::path DeletedRows(const TempDir& dir) {
  const auto file = dir / "d.db";
  Sqlite(file,
         "PRAGMA secure_delete=0; PRAGMA page_size=1024;"
         "CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT, v REAL);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
         " INSERT INTO c SELECT i, 'name ' || i, i * 1.5 FROM n;"
         "DELETE FROM c WHERE id % 4 = 0;");
  return file;
}

TEST(CliRecovered, RowsRecoveredAreTheDeletedOnesWithTheirOrigins) {
  TempDir dir;
  const auto file = DeletedRows(dir);
  std::string out, err;
  ASSERT_EQ(RunCli({"rows", file.string(), "c", "--recovered", "--format", "csv"}, &out, &err), 0) << err;
  const auto lines = Lines(out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "id,name,v");
  // Most recovered rows are deleted ones (a name ending in a multiple of 4); the
  // others are older copies of live rows that page splits left in free blocks.
  size_t deleted = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t name = lines[i].find("\"name ");
    ASSERT_NE(name, std::string::npos) << lines[i];
    if (std::stoi(lines[i].substr(name + 6)) % 4 == 0) ++deleted;
  }
  EXPECT_GE(deleted, 55u);  // of 75 deleted
  ASSERT_EQ(RunCli({"rows", file.string(), "c", "--recovered", "--format", "json"}, &out, &err), 0);
  EXPECT_NE(out.find("\"origins\": ["), std::string::npos);
  EXPECT_NE(out.find("\"status\": \"deleted\", \"certainty\": \""), std::string::npos);
  // The live rows stay exactly the live rows.
  ASSERT_EQ(RunCli({"rows", file.string(), "c"}, &out, &err), 0);
  EXPECT_EQ(Lines(out).size(), 1u + 225u);
}

TEST(CliRecovered, RecoverWritesRecoveredRowsIntoATableOfTheirOwn) {
  TempDir dir;
  const auto file = DeletedRows(dir);
  const auto output = dir / "out.db";
  std::string out, err;
  ASSERT_EQ(RunCli({"recover", file.string(), output.string()}, &out, &err), 0) << err;
  EXPECT_EQ(Sqlite(output, "SELECT count(*) FROM c;"), "225\n");
  EXPECT_EQ(Sqlite(output, "SELECT count(*) FROM c WHERE id % 4 = 0;"), "0\n");
  // Rows said to be deleted were deleted; older copies equal a live row.
  const int deleted = std::stoi(Sqlite(output, "SELECT count(*) FROM c__recovered WHERE origin LIKE '%, deleted%';"));
  EXPECT_GE(deleted, 55);
  EXPECT_EQ(Sqlite(output,
                   "SELECT count(*) FROM c__recovered WHERE origin LIKE '%, deleted%'"
                   " AND CAST(substr(name, 6) AS INTEGER) % 4 != 0;"),
            "0\n");
  EXPECT_EQ(Sqlite(output,
                   "SELECT count(*) FROM c__recovered r WHERE origin LIKE '%older copy%'"
                   " AND NOT EXISTS (SELECT 1 FROM c WHERE c.name = r.name AND c.v = r.v);"),
            "0\n");
  EXPECT_EQ(Sqlite(output, "PRAGMA integrity_check;"), "ok\n");
}

// copy.db and copy.db-wal in `dir`: table t(a) with the row 'in the file', then
// `in_log` run with the log on. The copy is taken while the connection still holds
// the log, before its exit would checkpoint it.
std::filesystem::path CopyWithLog(const TempDir& dir, const std::string& in_log) {
  const auto live = dir / "live.db";
  const auto copy = dir / "copy.db";
  Sqlite(live,
         "CREATE TABLE t(a); INSERT INTO t VALUES('in the file');"
         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + in_log + "\n"
         ".shell cp " + ShellQuote(live.string()) + " " + ShellQuote(copy.string()) + " && cp " +
             ShellQuote(live.string() + "-wal") + " " + ShellQuote(copy.string() + "-wal") + "\n");
  return copy;
}

TEST(CliRecovered, TheWriteAheadLogIsReadUnlessLeftOut) {
  TempDir dir;
  // The second row is committed to the log only.
  const auto copy = CopyWithLog(dir, "INSERT INTO t VALUES('in the log');");
  std::string out, err;
  ASSERT_EQ(RunCli({"rows", copy.string(), "t"}, &out, &err), 0) << err;
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"a", "\"in the file\"", "\"in the log\""}));
  EXPECT_NE(err.find("-wal applied"), std::string::npos) << err;
  ASSERT_EQ(RunCli({"rows", copy.string(), "t", "--no-wal"}, &out, &err), 0) << err;
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"a", "\"in the file\""}));
}

// A value a later commit in the log replaced comes back from its log frame, in
// `rows --recovered` and in `recover`'s table of recovered rows; read alone, the file
// offers none.
TEST(CliRecovered, ReplacedValuesComeBackFromTheLog) {
  TempDir dir;
  const auto copy =
      CopyWithLog(dir, "INSERT INTO t VALUES('first in the log'); UPDATE t SET a = 'second in the log' WHERE rowid = 2;");
  std::string out, err;
  ASSERT_EQ(RunCli({"rows", copy.string(), "t", "--recovered", "--format", "json"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("\"first in the log\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"log-frame\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"second in the log\""), std::string::npos) << "a live row offered again: " << out;

  const auto output = dir / "out.db";
  ASSERT_EQ(RunCli({"recover", copy.string(), output.string()}, &out, &err), 0) << err;
  EXPECT_EQ(Sqlite(output, "SELECT a FROM t ORDER BY rowid;"), "in the file\nsecond in the log\n");
  EXPECT_EQ(Sqlite(output, "SELECT a, original_rowid, origin LIKE 'log frame %, older copy, whole record' FROM t__recovered;"),
            "first in the log|2|1\n");

  ASSERT_EQ(RunCli({"rows", copy.string(), "t", "--recovered", "--no-wal", "--format", "json"}, &out, &err), 0)
      << err;
  EXPECT_EQ(out.find("in the log"), std::string::npos) << out;
}

// A row the log's transaction deleted is still on the database file's own copy of
// its page, which the log replaces: it comes back from there, as deleted.
TEST(CliRecovered, RowsDeletedInTheLogComeBackFromTheFilesPage) {
  TempDir dir;
  const auto copy = CopyWithLog(dir, "PRAGMA secure_delete=1; DELETE FROM t WHERE rowid = 1;");
  std::string out, err;
  ASSERT_EQ(RunCli({"rows", copy.string(), "t"}, &out, &err), 0) << err;
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"a"}));
  const auto output = dir / "out.db";
  ASSERT_EQ(RunCli({"recover", copy.string(), output.string()}, &out, &err), 0) << err;
  EXPECT_EQ(Sqlite(output, "SELECT a, original_rowid, origin FROM t__recovered;"),
            "in the file|1|database file, page 2, deleted, whole record\n");
}

// A dropped table is listed with its index, view and trigger, its rows are read by
// its name and `recover` writes them as a table of their own.
TEST(CliRecovered, DroppedTablesAreListedReadAndWritten) {
  TempDir dir;
  const auto file = dir / "dropped.db";
  MakeDroppedTableFile(file, false);
  std::string out, err;
  ASSERT_EQ(RunCli({"objects", file.string()}, &out, &err), 0) << err;
  EXPECT_NE(out.find("dropped_table\t0\tgone\tCREATE TABLE gone("), std::string::npos) << out;
  EXPECT_NE(out.find("dropped_index\t0\tgone_word\tCREATE INDEX gone_word ON gone(word)"), std::string::npos);
  EXPECT_NE(out.find("dropped_view\t0\tgone_view\t"), std::string::npos);
  EXPECT_NE(out.find("dropped_trigger\t0\tgone_trigger\t"), std::string::npos);
  ASSERT_EQ(RunCli({"objects", file.string(), "--json"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("{\"kind\": \"dropped_table\", \"name\": \"gone\", \"entry\": 0, \"root_page\": "),
            std::string::npos)
      << out;

  ASSERT_EQ(RunCli({"rows", file.string(), "gone", "--format", "csv"}, &out, &err), 0) << err;
  const auto lines = Lines(out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "id,word,amount");
  EXPECT_GE(lines.size(), 1u + kGoneRows * 9 / 10);

  const auto output = dir / "out.db";
  ASSERT_EQ(RunCli({"recover", file.string(), output.string()}, &out, &err), 0) << err;
  EXPECT_EQ(Sqlite(output, "SELECT count(*) >= 720, count(*) = count(DISTINCT word),"
                           " sum(amount <> CAST(substr(word, 6) AS INTEGER) / 4.0) FROM gone__dropped;"),
            "1|1|0\n");
}

}  // namespace

namespace {

// A healthy UTF-16 file whose dropped table's pages went to the freelist: the old
// cell pointer arrays left on the trunk and the roots that outgrew their pages are
// carved, and none of their 2-byte offsets is offered as a row of a live table.
// Before, a table of two texts got a row of an empty text and a one-byte blob.
TEST(CliRecovered, AHealthyFileGivesTheLiveTablesNoRows) {
  TempDir dir;
  const auto file = dir / "healthy.db";
  Sqlite(file,
         "PRAGMA page_size=4096; PRAGMA encoding='UTF-16le'; PRAGMA secure_delete=OFF;"
         "CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
         "CREATE TABLE notes(topic TEXT, body TEXT);"
         "CREATE TABLE gone(id INTEGER PRIMARY KEY, what TEXT, size INTEGER, stamp REAL, flag INTEGER);"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)"
         "  INSERT INTO t1 SELECT i, 'name-' || i, i * 7 FROM c;"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300)"
         "  INSERT INTO notes SELECT printf('topic %d', i % 7), printf('body of note %d', i) FROM c;"
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200)"
         "  INSERT INTO gone SELECT i, 'what-' || i, i * 11, i * 0.5, i % 2 FROM c;"
         "DROP TABLE gone;");
  for (const char* table : {"t1", "notes"}) {
    SCOPED_TRACE(table);
    std::string out;
    std::string err;
    ASSERT_EQ(RunCli({"rows", file.string(), table, "--recovered", "--format", "csv"}, &out, &err), 0) << err;
    EXPECT_EQ(Lines(out).size(), 1u) << out;  // the heading alone
  }
  std::string objects;
  ASSERT_EQ(RunCli({"objects", file.string()}, &objects), 0);
  EXPECT_NE(objects.find("gone"), std::string::npos) << objects;
  EXPECT_EQ(objects.find("lost_and_found"), std::string::npos) << objects;
}

}  // namespace
