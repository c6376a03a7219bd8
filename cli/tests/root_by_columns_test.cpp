// Tables without indexes whose schema root is wrong: the rows under it belong to
// another table of other columns. Only the columns tell whose rows a tree holds:
// each table is read from the one tree that fits it exactly (a tree no table
// reaches any more, or a root another table was moved away from), and a table
// whose own tree is gone shows no rows rather than another table's. Read with
// quorlex-cli rows: every row of each table back in its own table, none under
// another, none twice; the wrong root named.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damage_maker.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DamageMaker;
using testing_support::ExpectOwnRows;
using testing_support::HealthyRows;
using testing_support::OutputLines;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;

const std::vector<std::string> kTables{"t1", "t2", "t3"};

std::string Schema(uint32_t page_size, bool utf16) {
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" + (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "") +
         R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE TABLE t2(code TEXT, price REAL, qty INTEGER);
CREATE TABLE t3(a INTEGER, b INTEGER);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1200)
  INSERT INTO t1 SELECT i, printf('one-%05d', i), i * 7, substr(replace(hex(zeroblob(40)), '00', 'xy'), 1, i % 30) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 900)
  INSERT INTO t2 SELECT printf('code-%04d', i), i * 0.25 + 0.5, i % 17 + 1 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 800)
  INSERT INTO t3 SELECT i * 3 + 1, i * 11 + 2 FROM c;
)sql";
}

enum class Damage {
  RootAtOtherTablesRoot,
  RootIntoOtherTable,
  RootPastTheEnd,
  // t2's root at t1's, t1's at a leaf of t3: t2 finds its lost tree, and t1 the
  // root t2 left behind.
  RootsRotated,
  RootAtOtherTablesRootOwnTreeZeroed,
  RootIntoOtherTableOwnTreeZeroed,
  // t1 given t2's root, t2 t3's, t3 t1's: no two of them swapped.
  RootsMovedRoundAllThree,
};

struct RootCase {
  const char* name;
  Damage damage;
  uint32_t page_size;
  bool utf16;
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class RootByColumnsTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootByColumnsTest, EachTableGetsItsOwnRowsOnly) {
  const RootCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.utf16));
  DamageMaker maker(healthy);
  const uint32_t root1 = maker.RootOf("t1");
  const uint32_t root2 = maker.RootOf("t2");
  uint32_t named = 0;  // the wrong root t1's finding names
  switch (c.damage) {
    case Damage::RootAtOtherTablesRoot:
      named = root2;
      break;
    case Damage::RootIntoOtherTable: {
      const std::vector<uint32_t> leaves = maker.PagesOf("t2", "leaf");
      named = leaves[leaves.size() / 2];
      break;
    }
    case Damage::RootPastTheEnd:
      named = static_cast<uint32_t>(maker.image().size() / c.page_size) + 7;
      break;
    case Damage::RootsRotated:
      maker.SetRoot("t2", root1, dir / "scratch.db");
      named = maker.PagesOf("t3", "leaf").front();
      break;
    case Damage::RootsMovedRoundAllThree:
      maker.RotateRoots(kTables, dir / "scratch.db");
      named = root2;
      break;
    case Damage::RootAtOtherTablesRootOwnTreeZeroed:
    case Damage::RootIntoOtherTableOwnTreeZeroed: {
      for (const char* kind : {"leaf", "internal"})
        for (uint32_t page : maker.PagesOf("t1", kind)) maker.ZeroPage(page);
      const std::vector<uint32_t> leaves = maker.PagesOf("t2", "leaf");
      named = c.damage == Damage::RootIntoOtherTableOwnTreeZeroed ? leaves[leaves.size() / 2] : root2;
      break;
    }
  }
  if (c.damage != Damage::RootsMovedRoundAllThree) maker.SetRoot("t1", named, dir / "scratch.db");
  const bool t1_gone = c.damage == Damage::RootAtOtherTablesRootOwnTreeZeroed ||
                       c.damage == Damage::RootIntoOtherTableOwnTreeZeroed;
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  std::map<std::string, std::set<std::string>> expected;
  for (const std::string& table : kTables)
    expected[table] = t1_gone && table == "t1" ? std::set<std::string>{} : HealthyRows(healthy, table);
  ExpectOwnRows(damaged, expected, "t1", named);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootByColumnsTest,
    ::testing::Values(RootCase{"RootAtOtherTablesRoot1024", Damage::RootAtOtherTablesRoot, 1024, false},
                      RootCase{"RootAtOtherTablesRootUtf16_4096", Damage::RootAtOtherTablesRoot, 4096, true},
                      RootCase{"RootIntoOtherTable1024", Damage::RootIntoOtherTable, 1024, false},
                      RootCase{"RootPastTheEnd4096", Damage::RootPastTheEnd, 4096, false},
                      RootCase{"RootsRotated1024", Damage::RootsRotated, 1024, false},
                      RootCase{"RootsRotatedUtf16_4096", Damage::RootsRotated, 4096, true},
                      RootCase{"RootsMovedRoundAllThree1024", Damage::RootsMovedRoundAllThree, 1024, false},
                      RootCase{"RootsMovedRoundAllThreeUtf16_4096", Damage::RootsMovedRoundAllThree, 4096, true},
                      RootCase{"RootAtOtherTablesRootOwnTreeZeroed1024",
                               Damage::RootAtOtherTablesRootOwnTreeZeroed, 1024, false},
                      RootCase{"RootIntoOtherTableOwnTreeZeroedUtf16_4096",
                               Damage::RootIntoOtherTableOwnTreeZeroed, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows that stray from their declared types (texts in INTEGER columns, fitting
// another table's TEXT columns exactly) are no sign of a wrong root: a healthy file
// reads every table as sqlite3 does, with no damage met.
TEST(RootByColumns, RowsStrayingFromTheirTypesKeepTheirRoot) {
  TempDir dir;
  const fs::path file = dir / "loose.db";
  Sqlite(file, R"sql(PRAGMA page_size=1024;
CREATE TABLE loose(a INTEGER, b INTEGER);
CREATE TABLE words(p TEXT, q TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400)
  INSERT INTO loose SELECT 'text ' || i, 'more ' || i FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300)
  INSERT INTO words SELECT 'word ' || i, 'other ' || i FROM c;
)sql");
  for (const std::string table : {"loose", "words"}) {
    SCOPED_TRACE(table);
    std::string out, err;
    EXPECT_EQ(RunCli({"rows", file.string(), table}, &out, &err), 0) << err;
    std::vector<std::string> rows = OutputLines(out);
    if (!rows.empty()) rows.erase(rows.begin());  // the heading
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), HealthyRows(file, table));
  }
}

}  // namespace
