// A file whose page 1 is zeroed, header and schema root with it, where the schema
// had outgrown page 1: its leaves survive on other pages. The file is read without
// a header, the tables are named from those leaves and read from their own roots:
// `objects` lists them, `recover` writes each under its name with exactly its rows.
//
// A file whose header is lost beside the rollback journal an interrupted write
// left: the journal's copy of page 1 is the schema there is when page 1 is zeroed.
// Live tables are named as themselves and read whole; a table dropped before that
// write stays a dropped table (its schema row lies in free space).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damage_maker.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HealthyRows;
using testing_support::OutputLines;
using testing_support::RunCli;
using testing_support::ShellQuote;
using testing_support::Sqlite;
using testing_support::TempDir;

// Enough tables of long statements to fill several schema leaves at either page size.
std::string Schema(uint32_t page_size, int tables) {
  std::string sql = "PRAGMA page_size=" + std::to_string(page_size) + ";\n";
  for (int t = 0; t < tables; ++t) {
    sql += "CREATE TABLE wide" + std::to_string(t) + "(id INTEGER PRIMARY KEY";
    for (int c = 0; c < 8; ++c) sql += ", column_number_" + std::to_string(c) + " TEXT";
    sql += ");\n";
  }
  return sql + R"sql(
CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, age INTEGER, score REAL);
CREATE TABLE notes(topic TEXT, body TEXT);
CREATE INDEX people_name ON people(name);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)
  INSERT INTO people SELECT i, printf('person-%05d', i), i % 90, i * 1.5 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 700)
  INSERT INTO notes SELECT printf('topic %d', i % 13), printf('body of note %d', i) FROM c;
INSERT INTO wide3(column_number_0, column_number_7) VALUES ('a', 'z'), ('b', 'y');
)sql";
}

struct HeaderlessCase {
  const char* name;
  uint32_t page_size;
  int tables;
};

void PrintTo(const HeaderlessCase& c, std::ostream* os) { *os << c.name; }

class HeaderlessSchemaTest : public ::testing::TestWithParam<HeaderlessCase> {};

TEST_P(HeaderlessSchemaTest, TablesAreNamedFromTheSchemaLeavesThatSurvive) {
  const HeaderlessCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.tables));
  testing_support::Bytes bytes = testing_support::ReadBytes(healthy);
  ASSERT_EQ(bytes.at(100), 5) << "the schema must have outgrown page 1";
  std::fill(bytes.begin(), bytes.begin() + c.page_size, uint8_t{0});
  const fs::path damaged = dir / "damaged.db";
  testing_support::WriteBytes(damaged, bytes);

  std::string objects;
  EXPECT_EQ(RunCli({"objects", damaged.string()}, &objects), 3);
  for (const char* name : {"people", "notes", "wide0", "people_name"})
    EXPECT_NE(objects.find(name), std::string::npos) << name << "\n" << objects;

  const fs::path out = dir / "out.db";
  std::string err;
  EXPECT_EQ(RunCli({"recover", damaged.string(), out.string()}, nullptr, &err), 3) << err;
  for (const char* table : {"people", "notes", "wide3"}) {
    SCOPED_TRACE(table);
    const std::vector<std::string> lines =
        OutputLines(Sqlite(out, "SELECT * FROM \"" + std::string(table) + "\";", "-csv"));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), HealthyRows(healthy, table)) << err;
    EXPECT_EQ(lines.size(), HealthyRows(healthy, table).size());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderlessSchemaTest,
                         ::testing::Values(HeaderlessCase{"PageOneZeroed1024", 1024, 12},
                                           HeaderlessCase{"PageOneZeroed4096", 4096, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three live tables of different shapes and one dropped (secure delete off, so
// its schema row stays in page 1's free space), then a write interrupted after
// the journal took page 1: the copies of both files are taken while it runs.
std::string JournalSchema(uint32_t page_size, bool utf16, const fs::path& db, const fs::path& copy) {
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" + (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "") +
         R"sql(PRAGMA secure_delete=OFF;
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER);
CREATE TABLE t2(id INTEGER PRIMARY KEY, label TEXT, x REAL, y REAL);
CREATE TABLE notes(topic TEXT, body TEXT);
CREATE TABLE gone(id INTEGER PRIMARY KEY, what TEXT, size INTEGER, stamp REAL, flag INTEGER);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)
  INSERT INTO t1 SELECT i, 'name-' || i, i * 7 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 600)
  INSERT INTO t2 SELECT i, 'label-' || i, i * 1.5, i * 2.25 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300)
  INSERT INTO notes SELECT printf('topic %d', i % 7), printf('body of note %d', i) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 200)
  INSERT INTO gone SELECT i, 'what-' || i, i * 11, i * 0.5, i % 2 FROM c;
DROP TABLE gone;
BEGIN;
CREATE TABLE later(x);
)sql" + ".shell cp " + ShellQuote(db.string()) + " " + ShellQuote(copy.string()) + " && cp " +
         ShellQuote(db.string() + "-journal") + " " + ShellQuote(copy.string() + "-journal") + "\nROLLBACK;\n";
}

struct JournalCase {
  const char* name;
  uint32_t page_size;
  bool utf16;
  bool page_one_zeroed;  // else its first 100 bytes random (its schema survives)
};

void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.name; }

class HeaderlessBesideJournalTest : public ::testing::TestWithParam<JournalCase> {};

TEST_P(HeaderlessBesideJournalTest, LiveTablesAreNamedAsThemselvesAndTheDroppedOneAsDropped) {
  const JournalCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  const fs::path damaged = dir / "damaged.db";
  Sqlite(healthy, JournalSchema(c.page_size, c.utf16, healthy, damaged));
  ASSERT_TRUE(fs::exists(damaged.string() + "-journal"));
  testing_support::Bytes bytes = testing_support::ReadBytes(damaged);
  uint32_t seed = 777;
  for (size_t i = 0; i < (c.page_one_zeroed ? c.page_size : 100); ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = c.page_one_zeroed ? 0 : static_cast<uint8_t>(seed >> 16);
  }
  testing_support::WriteBytes(damaged, bytes);

  std::string objects;
  std::string err;
  EXPECT_EQ(RunCli({"objects", damaged.string()}, &objects, &err), 3) << err;
  std::map<std::string, std::string> kinds;
  for (const std::string& line : OutputLines(objects)) {
    const size_t kind_end = line.find('\t');
    const size_t name_start = line.find('\t', kind_end + 1);
    if (kind_end == std::string::npos || name_start == std::string::npos) continue;
    std::string name = line.substr(name_start + 1);
    name = name.substr(name.find_first_not_of(' '));
    kinds[name.substr(0, name.find('\t'))] = line.substr(0, kind_end);
  }
  for (const char* table : {"t1", "t2", "notes"}) EXPECT_EQ(kinds[table], "table") << table << "\n" << objects;
  EXPECT_EQ(kinds["gone"], "dropped_table") << objects;
  EXPECT_EQ(kinds.count("later"), 0u) << "the interrupted write's table never committed\n" << objects;

  const fs::path out = dir / "out.db";
  EXPECT_EQ(RunCli({"recover", damaged.string(), out.string()}, nullptr, &err), 3) << err;
  EXPECT_EQ(Sqlite(out, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
            "gone__dropped\nnotes\nt1\nt2\n");
  for (const char* table : {"t1", "t2", "notes"}) {
    SCOPED_TRACE(table);
    const std::set<std::string> expected = HealthyRows(healthy, table);
    std::string rows;
    EXPECT_EQ(RunCli({"rows", damaged.string(), table}, &rows), 3);
    std::vector<std::string> lines = OutputLines(rows);
    if (!lines.empty()) lines.erase(lines.begin());
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    EXPECT_EQ(lines.size(), expected.size());
    const std::vector<std::string> written =
        OutputLines(Sqlite(out, "SELECT * FROM \"" + std::string(table) + "\";", "-csv"));
    EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), expected);
  }
  // The dropped table's rows come back from its freed pages, each one it held.
  std::string dropped;
  RunCli({"rows", damaged.string(), "gone"}, &dropped);
  std::vector<std::string> lines = OutputLines(dropped);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_NE(line.find(",what-"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderlessBesideJournalTest,
                         ::testing::Values(JournalCase{"PageOneZeroed1024", 1024, false, true},
                                           JournalCase{"PageOneZeroedUtf16_4096", 4096, true, true},
                                           JournalCase{"HeaderRandom1024", 1024, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
