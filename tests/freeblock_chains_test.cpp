// Freeblock chains altered by hand on files with deleted rows (secure_delete off,
// so the freed cells stay in the free space): a chain led onto or into a live cell,
// from one freeblock into a cell above it, into the unallocated space, or a
// freeblock grown over two cells. Read with quorlex-cli as a user reads them:
//   - every live row comes back whole, in its table, none twice; the read ends with
//     status 3 and names each altered page;
//   - `rows --recovered` gives back exactly the rows it gives on the unaltered file:
//     the deleted rows in the real free space are still found, and no live cell is
//     offered as a deleted row.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damage_maker.h"
#include "tests/support/deletion_maker.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DamageMaker;
using Freeblocks = DamageMaker::Freeblocks;

struct ChainCase {
  const char* name;
  const char* scenario;  // a deletion scenario: single rows, or neighbours whose freed cells merged
  Freeblocks how;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const testing_support::DeletionScenario& Scenario(const std::string& name) {
  static const std::vector<testing_support::DeletionScenario> all = testing_support::DeletionScenarios();
  for (const auto& scenario : all)
    if (scenario.name == name) return scenario;
  throw std::runtime_error("no deletion scenario " + name);
}

std::vector<std::string> RecoveredRows(const fs::path& db) {
  std::string out;
  testing_support::RunCli({"rows", db.string(), "items", "--recovered"}, &out, nullptr);
  return testing_support::OutputLines(out);
}

class FreeblockChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(FreeblockChainTest, LiveCellsWinAndTheRealFreeSpaceIsCarved) {
  const ChainCase& c = GetParam();
  testing_support::TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  testing_support::MakeDeletionFile(healthy, Scenario(c.scenario), false);
  DamageMaker maker(healthy);
  const std::vector<uint32_t> altered = maker.AlterFreeblockChains("items", c.how);
  ASSERT_GE(altered.size(), 3u) << "too few leaves with a freeblock chain to alter";
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  const std::set<std::string> expected = testing_support::HealthyRows(healthy, "items");
  const testing_support::CliRows read = testing_support::ReadTableRows(damaged, "items");
  const std::set<std::string> rows(read.rows.begin(), read.rows.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(read.rows.size(), expected.size()) << "rows listed twice";
  EXPECT_EQ(read.status, 3) << read.err;
  for (uint32_t page : altered) EXPECT_TRUE(testing_support::NamesPage(read.err, page)) << page << "\n" << read.err;

  const std::vector<std::string> recovered = RecoveredRows(healthy);
  ASSERT_GT(recovered.size(), 100u);
  EXPECT_EQ(RecoveredRows(damaged), recovered);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, FreeblockChainTest,
    testing::Values(ChainCase{"FirstOntoCell", "SingleRows", Freeblocks::FirstOntoCell},
                    ChainCase{"FirstIntoCell", "SingleRows", Freeblocks::FirstIntoCell},
                    ChainCase{"NextIntoCell", "SingleRows", Freeblocks::NextIntoCell},
                    ChainCase{"FirstIntoUnallocated", "SingleRows", Freeblocks::FirstIntoUnallocated},
                    ChainCase{"OverTwoCells", "SingleRows", Freeblocks::OverTwoCells},
                    ChainCase{"MergedBlocksFirstIntoCell", "Neighbours", Freeblocks::FirstIntoCell},
                    ChainCase{"MergedBlocksNextIntoCell", "Neighbours", Freeblocks::NextIntoCell},
                    ChainCase{"MergedBlocksOverTwoCells", "Neighbours", Freeblocks::OverTwoCells}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
