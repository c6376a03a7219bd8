// Two tables of the same columns, the same row ids and rows of the same lengths
// (so their trees have the same shape and their leaves the same row id ranges),
// each with an index on a column, damaged so that only the index entries tell
// whose rows a page holds: a leaf of each cut off by a looping child pointer, a
// table's root pointing at the other table's root or into its tree (its own tree
// intact, or zeroed: then it has no rows to show), the two roots exchanged. Read
// with quorlex-cli rows: every row of each table back in its own table, none under
// the other, none twice; the damage named. The indexes are made by CREATE INDEX, or
// are the automatic ones of UNIQUE constraints (schema rows without a statement).
// A third table of the same columns and its index, for roots moved round among
// three tables: no two of them swapped, only the indexes tell whose rows each
// root holds.
#include <gtest/gtest.h>

#include <cctype>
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
using testing_support::Sqlite;
using testing_support::TempDir;

enum class Indexes { Created, Automatic };

std::string Schema(uint32_t page_size, bool utf16, Indexes indexes, bool third) {
  const std::string tables = indexes == Indexes::Created ? R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE TABLE t2(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE INDEX t1_name ON t1(name);
CREATE INDEX t2_n ON t2(n, name);
)sql"
                                                         : R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER, note TEXT);
CREATE TABLE t2(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT, UNIQUE(n, name));
)sql";
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" +
         (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "") + tables + R"sql(
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)
  INSERT INTO t1 SELECT i, printf('one-%05d', i), i * 7, substr(replace(hex(zeroblob(40)), '00', 'xy'), 1, i % 30) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)
  INSERT INTO t2 SELECT i, printf('two-%05d', i), i * 5, substr(replace(hex(zeroblob(40)), '00', 'zw'), 1, i % 30) FROM c;
)sql" + (third ? R"sql(
CREATE TABLE t3(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE INDEX t3_name ON t3(name);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)
  INSERT INTO t3 SELECT i, printf('three-%05d', i), i * 3, substr(replace(hex(zeroblob(40)), '00', 'qp'), 1, i % 30) FROM c;
)sql" : "");
}

enum class Damage {
  LeavesCutOffInBoth,
  RootAtOtherTablesRoot,
  RootIntoOtherTable,
  RootsExchanged,
  RootAtOtherTablesRootOwnTreeZeroed,
  RootsMovedRoundThree,  // t1 given t2's root, t2 t3's, t3 t1's
};

struct EvidenceCase {
  const char* name;
  Damage damage;
  uint32_t page_size;
  bool utf16;
  Indexes indexes = Indexes::Created;
};

void PrintTo(const EvidenceCase& c, std::ostream* os) { *os << c.name; }



class IndexEvidenceTest : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(IndexEvidenceTest, EachTableGetsItsOwnRowsOnly) {
  const EvidenceCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  const bool third = c.damage == Damage::RootsMovedRoundThree;
  Sqlite(healthy, Schema(c.page_size, c.utf16, c.indexes, third));
  DamageMaker maker(healthy);
  const uint32_t root1 = maker.RootOf("t1");
  const uint32_t root2 = maker.RootOf("t2");
  uint32_t named = root1;
  switch (c.damage) {
    case Damage::LeavesCutOffInBoth: {
      uint32_t target = 0;
      const uint32_t lost1 = maker.RedirectChild("t1", DamageMaker::Redirect::ToItsOwnPage, "", target);
      const uint32_t lost2 = maker.RedirectChild("t2", DamageMaker::Redirect::ToItsOwnPage, "", target);
      // The premise: by row ids alone each lost leaf fits either table's gap.
      ASSERT_EQ(maker.CellCount(lost1), maker.CellCount(lost2));
      break;
    }
    case Damage::RootAtOtherTablesRoot:
      maker.SetRoot("t1", root2, dir / "scratch.db");
      named = root2;
      break;
    case Damage::RootIntoOtherTable: {
      const std::vector<uint32_t> leaves = maker.PagesOf("t2", "leaf");
      named = leaves[leaves.size() / 2];
      maker.SetRoot("t1", named, dir / "scratch.db");
      break;
    }
    case Damage::RootsExchanged:
      maker.SwapRoots("t1", "t2", dir / "scratch.db");
      named = root2;
      break;
    case Damage::RootsMovedRoundThree:
      maker.RotateRoots({"t1", "t2", "t3"}, dir / "scratch.db");
      named = root2;
      break;
    case Damage::RootAtOtherTablesRootOwnTreeZeroed:
      // No tree holds t1's rows any more: t1 shows none, and not t2's either.
      for (const char* kind : {"leaf", "internal"})
        for (uint32_t page : maker.PagesOf("t1", kind)) maker.ZeroPage(page);
      maker.SetRoot("t1", root2, dir / "scratch.db");
      named = root2;
      break;
  }
  const bool t1_gone = c.damage == Damage::RootAtOtherTablesRootOwnTreeZeroed;
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  std::map<std::string, std::set<std::string>> expected{
      {"t1", t1_gone ? std::set<std::string>{} : HealthyRows(healthy, "t1")}, {"t2", HealthyRows(healthy, "t2")}};
  if (third) expected["t3"] = HealthyRows(healthy, "t3");
  ExpectOwnRows(damaged, expected, "t1", named);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndexEvidenceTest,
    ::testing::Values(EvidenceCase{"LeavesCutOffInBoth1024", Damage::LeavesCutOffInBoth, 1024, false},
                      EvidenceCase{"LeavesCutOffInBothUtf16_4096", Damage::LeavesCutOffInBoth, 4096, true},
                      EvidenceCase{"RootAtOtherTablesRoot1024", Damage::RootAtOtherTablesRoot, 1024, false},
                      EvidenceCase{"RootAtOtherTablesRootUtf16_4096", Damage::RootAtOtherTablesRoot, 4096, true},
                      EvidenceCase{"RootIntoOtherTable1024", Damage::RootIntoOtherTable, 1024, false},
                      EvidenceCase{"RootsExchanged1024", Damage::RootsExchanged, 1024, false},
                      EvidenceCase{"RootsExchangedUtf16_4096", Damage::RootsExchanged, 4096, true},
                      EvidenceCase{"RootAtOtherTablesRootOwnTreeZeroed1024", Damage::RootAtOtherTablesRootOwnTreeZeroed,
                                   1024, false},
                      EvidenceCase{"AutomaticRootsExchangedUtf16_4096", Damage::RootsExchanged, 4096, true,
                                   Indexes::Automatic},
                      EvidenceCase{"RootsMovedRoundThree1024", Damage::RootsMovedRoundThree, 1024, false},
                      EvidenceCase{"RootsMovedRoundThreeUtf16_4096", Damage::RootsMovedRoundThree, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
