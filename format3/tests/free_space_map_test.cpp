// The free space of a table leaf as its live cells leave it: which links of a
// freeblock chain are trusted, where an altered chain strays, and the regions a
// carver is given, on one small page altered a field at a time.
//
// The page (1024 bytes, header at 0, three cells of 40 bytes):
//   [800, 824)  freeblock            [824, 864)  cell, row 3
//   [864, 904)  freeblock            [904, 944)  cell, row 2
//   [944, 984)  freeblock            [984, 1024) cell, row 1
// chained 800 -> 864 -> 944, content start 800.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format3/free_space_map.h"
#include "format3/page_cells.h"
#include "tests/support/page_builder.h"

void PrintTo(const FreeSpaceMap::Region& r, std::ostream* os) { *os << "[" << r.begin << ", " << r.end << ")"; }

namespace {

using testing_support::Bytes;
using testing_support::PutBigEndian16;
using Region = FreeSpaceMap::Region;

constexpr uint32_t kUsable = 1024;

struct Page {
  Bytes bytes = Bytes(kUsable, 0);
  std::vector<uint32_t> cells{984, 904, 824};
  uint32_t content_start = 800;
  uint32_t first_freeblock = 800;

  Page() {
    const Bytes record = testing_support::EncodeRecord({testing_support::RecordValue::Text(std::string(36, 'x'))});
    for (size_t i = 0; i < cells.size(); ++i) {
      const Bytes cell = testing_support::TableLeafCell(i + 1, record, kUsable);
      std::copy(cell.begin(), cell.end(), bytes.begin() + cells[i]);
    }
    Freeblock(800, 864, 24);
    Freeblock(864, 944, 40);
    Freeblock(944, 0, 40);
  }
  void Freeblock(uint32_t at, uint32_t next, uint32_t size) {
    PutBigEndian16(bytes, at, next);
    PutBigEndian16(bytes, at + 2, size);
  }
};

const std::vector<Region> kHealthyRegions{{800, 824, true}, {864, 904, true}, {944, 984, true}};

struct MapCase {
  const char* name;
  std::function<void(Page&)> alter;
  std::vector<uint32_t> trusted;
  uint32_t stray;
  bool plausible;
  std::vector<Region> regions;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

const MapCase kCases[] = {
    {"Healthy", [](Page&) {}, {800, 864, 944}, 0, true, kHealthyRegions},
    // The cells' gaps are the free space whatever the chain says.
    {"FirstLinkOntoACell", [](Page& p) { p.first_freeblock = 904; }, {}, 904, true, kHealthyRegions},
    {"FirstLinkIntoACell", [](Page& p) { p.first_freeblock = 909; }, {}, 909, true, kHealthyRegions},
    {"NextLinkIntoACell", [](Page& p) { p.Freeblock(864, 990, 40); }, {800, 864}, 990, true, kHealthyRegions},
    {"FreeblockGrownOverTwoCells", [](Page& p) { p.Freeblock(864, 944, 160); }, {800}, 864, true, kHealthyRegions},
    {"FirstLinkIntoThePointerArray", [](Page& p) { p.first_freeblock = 14; }, {}, 14, true, kHealthyRegions},
    // Below the content start lies the unallocated space, the caller's to carve.
    {"FreeblockBelowTheContentStart", [](Page& p) { p.content_start = 824; }, {}, 800, true,
     {{864, 904, true}, {944, 984, true}}},
    // A run no trusted block covers starts at the freeblock header that fills it,
    // past a fragment of up to 3 bytes.
    {"FragmentBeforeAFreeblockOfAStrayChain",
     [](Page& p) {
       p.first_freeblock = 904;
       p.Freeblock(864, 0, 0);
       p.Freeblock(866, 944, 38);
     },
     {}, 904, true, {{800, 824, true}, {866, 904, true}, {944, 984, true}}},
    // A chain that lost its tail: the gaps it no longer reaches are carved too.
    {"ChainEndedEarly", [](Page& p) { p.Freeblock(800, 0, 24); }, {800}, 0, true, kHealthyRegions},
    // Cells that cannot be told apart: no map, the chain judged against what can be read.
    {"TwoPointersOnOneCell", [](Page& p) { p.cells[2] = 904; }, {800, 864, 944}, 0, false, {}},
    {"PointerIntoThePointerArray", [](Page& p) { p.cells[2] = 10; }, {800, 864, 944}, 0, false, {}},
    {"CellRunningPastThePage", [](Page& p) { p.cells[0] = 1000; }, {800, 864, 944}, 0, false, {}},
};

class FreeSpaceMapTest : public testing::TestWithParam<MapCase> {};

TEST_P(FreeSpaceMapTest, LiveCellsDecideWhatIsFree) {
  const MapCase& c = GetParam();
  Page page;
  c.alter(page);
  const std::vector<uint32_t> chain =
      ReadFreeblockChain(page.bytes.data(), page.bytes.size(), kUsable, page.first_freeblock);
  FreeSpaceMap map;
  map.Build(page.bytes.data(), page.bytes.size(), kUsable, 8 + 2 * page.cells.size(), page.content_start,
            page.cells, chain);
  EXPECT_EQ(map.trusted_blocks(), c.trusted);
  EXPECT_EQ(map.chain_strays(), c.stray != 0);
  EXPECT_EQ(map.stray_block(), c.stray);
  EXPECT_EQ(map.cells_plausible(), c.plausible);
  std::vector<Region> regions;
  map.FreeRegions(regions);
  EXPECT_EQ(regions, c.regions);
}

INSTANTIATE_TEST_SUITE_P(Pages, FreeSpaceMapTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MapCase>& info) { return info.param.name; });

}  // namespace
