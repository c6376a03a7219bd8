// Leaves no pointer reaches that lie in no gap of any table: t1's root page is
// zeroed, so its leaves hang from nothing and no parent's keys say which row ids
// they held. A leaf is t1's when its cells fit t1's columns exactly and t1 holds
// none of its row ids; a twin table of the same columns that holds those row ids
// already cannot take it, and one that does not leaves the leaf undecided (to the
// recovery scan). Read with quorlex-cli rows: each table only its own rows, none
// twice, the damage named.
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
using testing_support::Sqlite;
using testing_support::TempDir;

// t4 has t1's columns: with the same row ids, or with row ids t1 never had.
enum class Twin { None, SameRowIds, OtherRowIds };

std::string Schema(uint32_t page_size, bool utf16, Twin twin) {
  const std::string twin_rows =
      twin == Twin::None ? ""
                         : std::string(R"sql(
CREATE TABLE t4(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1200)
  INSERT INTO t4 SELECT i + )sql") + (twin == Twin::SameRowIds ? "0" : "100000") +
                               ", printf('four-%05d', i), i * 3, 'ab' FROM c;\n";
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" + (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "") +
         R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE TABLE t2(code TEXT, price REAL, qty INTEGER);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1200)
  INSERT INTO t1 SELECT i, printf('one-%05d', i), i * 7, substr(replace(hex(zeroblob(40)), '00', 'xy'), 1, i % 30) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 900)
  INSERT INTO t2 SELECT printf('code-%04d', i), i * 0.25 + 0.5, i % 17 + 1 FROM c;
)sql" + twin_rows;
}

struct OrphanCase {
  const char* name;
  Twin twin;
  uint32_t page_size;
  bool utf16;
};

void PrintTo(const OrphanCase& c, std::ostream* os) { *os << c.name; }

class OrphansOutsideGapsTest : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(OrphansOutsideGapsTest, LeavesOfALostRootGoToTheirOwnTableOnly) {
  const OrphanCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.utf16, c.twin));
  DamageMaker maker(healthy);
  const uint32_t root1 = maker.RootOf("t1");
  ASSERT_FALSE(maker.PagesOf("t1", "internal").empty()) << "t1 must have an interior root";
  maker.ZeroPage(root1);
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  // With a twin holding other row ids, t1's leaves fit two tables: neither gets them.
  const bool t1_undecided = c.twin == Twin::OtherRowIds;
  std::map<std::string, std::set<std::string>> expected{
      {"t1", t1_undecided ? std::set<std::string>{} : HealthyRows(healthy, "t1")}, {"t2", HealthyRows(healthy, "t2")}};
  if (c.twin != Twin::None) expected["t4"] = HealthyRows(healthy, "t4");
  ExpectOwnRows(damaged, expected, "t1", root1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrphansOutsideGapsTest,
    ::testing::Values(OrphanCase{"RootZeroed1024", Twin::None, 1024, false},
                      OrphanCase{"RootZeroedUtf16_4096", Twin::None, 4096, true},
                      OrphanCase{"TwinHoldsTheRowIds1024", Twin::SameRowIds, 1024, false},
                      OrphanCase{"TwinHoldsTheRowIdsUtf16_4096", Twin::SameRowIds, 4096, true},
                      OrphanCase{"TwinHoldsOtherRowIds1024", Twin::OtherRowIds, 1024, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
