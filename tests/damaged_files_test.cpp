// Damaged files made from healthy ones: every damage must let Open, the parse and
// the load of every table end, in bounded time, without a crash or a sanitizer
// report; where the damage leaves a table's pages alone, that table's rows and the
// objects list are shown as from the healthy file.
//
// Healthy format 3 files (1024-byte pages, UTF-8 and UTF-16le) hold:
//   intact  3 rows on its own leaf page, never damaged;
//   victim  240 rows over an interior root and several leaves, with freeblocks
//           left by deletions: the damages go here;
//   spill   one 3000-character row on a leaf with an overflow chain;
// an index on victim, a view and a trigger. The format 2.1 file is the fixture
// basic.db: table t on page 3, its two indexes on pages 4 and 5.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::Format3Pages;
using testing_support::SessionOutcome;

constexpr uint32_t kPageSize = 1024;

enum class Source { Format3Utf8, Format3Utf16, Format2 };

// Where a healthy file keeps what the damages aim at.
struct Layout {
  uint32_t victim_root = 0;
  uint32_t spill_root = 0;
  uint32_t intact_root = 0;
};

struct Healthy {
  Bytes bytes;
  Layout layout;
  SessionOutcome outcome;
};

// What a case must still show.
enum class Expect {
  NoFault,      // only: the session ends, without a fault
  IntactShown,  // also: the objects list and the intact table as from the healthy file
};

struct DamageCase {
  std::string name;
  Source source;
  std::function<void(Bytes&, const Layout&)> damage;
  Expect expect;
};

std::string Slug(Source source) {
  switch (source) {
    case Source::Format3Utf8: return "Utf8";
    case Source::Format3Utf16: return "Utf16";
    case Source::Format2: return "Format2";
  }
  return "";
}
void PrintTo(const DamageCase& c, std::ostream* os) { *os << Slug(c.source) << "_" << c.name; }

Healthy MakeHealthyFormat3(const char* encoding) {
  testing_support::TempDir dir;
  const auto file = dir / "healthy.db";
  testing_support::Sqlite(file, std::string("PRAGMA page_size=1024; PRAGMA encoding='") + encoding + R"(';
CREATE TABLE intact(id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO intact VALUES(1,'one'),(2,'two'),(3,'three');
CREATE TABLE victim(id INTEGER PRIMARY KEY, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)
  INSERT INTO victim SELECT i, printf('victim row %d', i) FROM n;
DELETE FROM victim WHERE id % 5 = 0;
CREATE TABLE spill(id INTEGER PRIMARY KEY, t TEXT);
INSERT INTO spill VALUES(1, printf('%.*c', 3000, 'x'));
CREATE INDEX victim_v ON victim(v);
CREATE VIEW recent AS SELECT * FROM victim;
CREATE TRIGGER keep AFTER INSERT ON intact BEGIN SELECT 1; END;
)");
  Healthy healthy;
  healthy.layout.intact_root =
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='intact';"));
  healthy.layout.victim_root =
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='victim';"));
  healthy.layout.spill_root =
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='spill';"));
  healthy.bytes = testing_support::ReadBytes(file);
  healthy.outcome = testing_support::OpenParseAndLoadAll(testing_support::ProbeSettings(file));
  return healthy;
}

Healthy MakeHealthyFormat2() {
  Healthy healthy;
  const auto file = testing_support::DataFile("format2/basic.db");
  healthy.bytes = testing_support::ReadBytes(file);
  healthy.layout.intact_root = 3;  // table t
  healthy.outcome = testing_support::OpenParseAndLoadAll(testing_support::ProbeSettings(file));
  return healthy;
}

const Healthy& HealthyFile(Source source) {
  static const std::map<Source, Healthy> files = [] {
    std::map<Source, Healthy> made;
    made[Source::Format3Utf8] = MakeHealthyFormat3("UTF-8");
    made[Source::Format3Utf16] = MakeHealthyFormat3("UTF-16le");
    made[Source::Format2] = MakeHealthyFormat2();
    return made;
  }();
  return files.at(source);
}

std::string IntactTable(Source source) { return source == Source::Format2 ? "t" : "intact"; }

// --- format 3 damages --------------------------------------------------------------

Format3Pages Pages(Bytes& image) { return Format3Pages(image, kPageSize); }

uint32_t FirstVictimLeaf(Bytes& image, const Layout& layout) {
  return Pages(image).Leaves(layout.victim_root).front();
}

// The spill table's only cell fills its leaf up to the page end, so the first
// overflow page number is the page's last 4 bytes.
size_t SpillOverflowPointer(const Layout& layout) { return size_t{layout.spill_root} * kPageSize - 4; }

void WriteSelfLoopFreeblock(Bytes& image, uint32_t page) {
  Format3Pages pages = Pages(image);
  const auto at = static_cast<uint16_t>(pages.GapStart(page) + 4);
  testing_support::PutBigEndian16(image, pages.PageStart(page) + at, at);  // next: itself
  testing_support::PutBigEndian16(image, pages.PageStart(page) + at + 2, 4);
  pages.SetFirstFreeblock(page, at);
}

void WritePairLoopFreeblocks(Bytes& image, uint32_t page) {
  Format3Pages pages = Pages(image);
  const auto first = static_cast<uint16_t>(pages.GapStart(page) + 4);
  const auto second = static_cast<uint16_t>(first + 8);
  testing_support::PutBigEndian16(image, pages.PageStart(page) + first, second);
  testing_support::PutBigEndian16(image, pages.PageStart(page) + first + 2, 4);
  testing_support::PutBigEndian16(image, pages.PageStart(page) + second, first);
  testing_support::PutBigEndian16(image, pages.PageStart(page) + second + 2, 4);
  pages.SetFirstFreeblock(page, first);
}

// Every byte of the victim's pages except their type bytes, which the UTF-8 page
// scan would rightly refuse, ending the parse before anything is shown.
void ThrowOnVictimPages(Bytes& image, const Layout& layout, uint32_t seed) {
  std::vector<uint32_t> victim_pages = Pages(image).Leaves(layout.victim_root);
  victim_pages.push_back(layout.victim_root);
  for (uint32_t page : victim_pages) {
    const size_t start = size_t{page - 1} * kPageSize;
    testing_support::ThrowRandomBytes(image, start, start + kPageSize, 12, seed * 1000 + page,
                                      [start](size_t at) { return at == start; });
  }
}

std::vector<DamageCase> Format3Cases(Source source) {
  using L = const Layout&;
  std::vector<DamageCase> cases = {
      {"CutShortMidPage", source, [](Bytes& b, L) { b.resize(b.size() - kPageSize / 2); },
       Expect::NoFault},
      {"VictimLeafAllZeros", source,
       [](Bytes& b, L l) {
         const uint32_t leaf = FirstVictimLeaf(b, l);
         std::fill(b.begin() + (leaf - 1) * kPageSize, b.begin() + leaf * kPageSize, 0);
       },
       Expect::IntactShown},
      {"LeafTornIntoInterior", source,
       [](Bytes& b, L l) { Pages(b).SetType(FirstVictimLeaf(b, l), testing_support::kTableInterior); },
       Expect::IntactShown},
      {"InteriorTornIntoLeaf", source,
       [](Bytes& b, L l) { Pages(b).SetType(l.victim_root, testing_support::kTableLeaf); },
       Expect::IntactShown},
      {"InteriorTornIntoIndexPage", source,
       [](Bytes& b, L l) { Pages(b).SetType(l.victim_root, testing_support::kIndexInterior); },
       Expect::IntactShown},
      {"OverflowPageFarBeyondFile", source,
       [](Bytes& b, L l) { testing_support::PutBigEndian32(b, SpillOverflowPointer(l), 0x7FFFFFF0); },
       Expect::IntactShown},
      {"OverflowChainBackToItself", source,
       [](Bytes& b, L l) {
         const uint32_t first = testing_support::GetBigEndian32(b, SpillOverflowPointer(l));
         testing_support::PutBigEndian32(b, size_t{first - 1} * kPageSize, first);
       },
       Expect::IntactShown},
      {"OverflowChainIntoRootPage", source,
       [](Bytes& b, L l) { testing_support::PutBigEndian32(b, SpillOverflowPointer(l), l.spill_root); },
       Expect::IntactShown},
      {"ChildPointerToItsOwnPage", source,
       [](Bytes& b, L l) { Pages(b).SetChild(l.victim_root, 0, l.victim_root); }, Expect::IntactShown},
      {"RightChildToItsOwnPage", source,
       [](Bytes& b, L l) { Pages(b).SetRightChild(l.victim_root, l.victim_root); }, Expect::IntactShown},
      {"ChildPointerZero", source, [](Bytes& b, L l) { Pages(b).SetChild(l.victim_root, 0, 0); },
       Expect::IntactShown},
      {"ChildPointerToPageOne", source, [](Bytes& b, L l) { Pages(b).SetChild(l.victim_root, 1, 1); },
       Expect::IntactShown},
      {"ChildPointerFarBeyondFile", source,
       [](Bytes& b, L l) { Pages(b).SetChild(l.victim_root, 0, 0xFFFFFFFF); }, Expect::IntactShown},
      {"CellPointerBeyondPage", source,
       [](Bytes& b, L l) { Pages(b).SetCellOffset(FirstVictimLeaf(b, l), 0, 0xFFF0); },
       Expect::IntactShown},
      {"CellPointerAtLastByteOfPage", source,
       [](Bytes& b, L l) { Pages(b).SetCellOffset(FirstVictimLeaf(b, l), 1, kPageSize - 1); },
       Expect::IntactShown},
      {"CellCountBeyondPage", source,
       [](Bytes& b, L l) {
         Format3Pages pages = Pages(b);
         testing_support::PutBigEndian16(b, pages.HeaderStart(FirstVictimLeaf(b, l)) + 3, 0xFFFF);
       },
       Expect::IntactShown},
      {"FreeblockPointingToItself", source,
       [](Bytes& b, L l) { WriteSelfLoopFreeblock(b, FirstVictimLeaf(b, l)); }, Expect::IntactShown},
      {"FreeblocksPointingToEachOther", source,
       [](Bytes& b, L l) { WritePairLoopFreeblocks(b, FirstVictimLeaf(b, l)); }, Expect::IntactShown},
      {"ViewTextFirstLetterOverwritten", source,
       [](Bytes& b, L) { ASSERT_TRUE(testing_support::ReplaceStoredText(b, "CREATE VIEW", "%REATE VIEW")); },
       Expect::IntactShown},
      {"TriggerTextFirstLetterOverwritten", source,
       [](Bytes& b, L) {
         ASSERT_TRUE(testing_support::ReplaceStoredText(b, "CREATE TRIGGER", "&REATE TRIGGER"));
       },
       Expect::IntactShown},
      {"NoiseInDatabaseHeader", source,
       [](Bytes& b, L) {
         // All but the signature, the page size, the text encoding and the count
         // of reserved bytes per page, which the reader honours: a changed count
         // rightly moves every page's content end.
         testing_support::ThrowRandomBytes(b, 18, 100, 200, 7, [](size_t at) {
           return at == 20 || (at >= 56 && at < 60);
         });
       },
       Expect::IntactShown},
      {"NoiseInReservedBytesCount", source, [](Bytes& b, L) { b[20] = 0xC8; }, Expect::NoFault},
      {"ThousandForeignBytesInFront", source,
       [](Bytes& b, L) { b.insert(b.begin(), 1000, 0xA5); }, Expect::IntactShown},
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    cases.push_back({"RandomBytesOnVictimPagesSeed" + std::to_string(seed), source,
                     [seed](Bytes& b, L l) { ThrowOnVictimPages(b, l, seed); }, Expect::IntactShown});
    cases.push_back({"RandomBytesAnywhereSeed" + std::to_string(seed), source,
                     [seed](Bytes& b, L) { testing_support::ThrowRandomBytes(b, 0, b.size(), 200, seed); },
                     Expect::NoFault});
  }
  return cases;
}

// --- format 2.1 damages ------------------------------------------------------------
//
// Page header: right child (4 bytes), first cell offset (2), first free block (2);
// cell header: left child (4), key size (2), next cell offset (2), ...; all
// little-endian.

constexpr uint32_t kV2Page = 1024;

void PutLittle32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}
void PutLittle16(Bytes& b, size_t at, uint32_t value) {
  b.at(at) = static_cast<uint8_t>(value);
  b.at(at + 1) = static_cast<uint8_t>(value >> 8);
}
size_t V2FirstCell(const Bytes& b, uint32_t page) {
  const size_t start = size_t{page - 1} * kV2Page;
  const uint32_t offset = b.at(start + 4) | (uint32_t{b.at(start + 5)} << 8);
  return start + (offset == 0 ? 8 : offset);
}

std::vector<DamageCase> Format2Cases() {
  using L = const Layout&;
  const Source s = Source::Format2;
  std::vector<DamageCase> cases = {
      {"CutShortMidPage", s, [](Bytes& b, L) { b.resize(b.size() - kV2Page / 2); }, Expect::IntactShown},
      {"IndexPageAllZeros", s,
       [](Bytes& b, L) { std::fill(b.begin() + 3 * kV2Page, b.begin() + 4 * kV2Page, 0); },
       Expect::IntactShown},
      {"NoiseAfterSignature", s,
       [](Bytes& b, L) { testing_support::ThrowRandomBytes(b, 48, kV2Page, 300, 11); },
       Expect::IntactShown},
      {"RightChildToItsOwnPage", s, [](Bytes& b, L l) { PutLittle32(b, (l.intact_root - 1) * kV2Page, l.intact_root); },
       Expect::NoFault},
      {"SchemaRightChildToItsOwnPage", s, [](Bytes& b, L) { PutLittle32(b, kV2Page, 2); }, Expect::NoFault},
      {"LeftChildToItsOwnPage", s,
       [](Bytes& b, L l) { PutLittle32(b, V2FirstCell(b, l.intact_root), l.intact_root); }, Expect::NoFault},
      {"NextCellToItself", s,
       [](Bytes& b, L l) {
         const size_t cell = V2FirstCell(b, l.intact_root);
         PutLittle16(b, cell + 6, static_cast<uint32_t>(cell % kV2Page));
       },
       Expect::NoFault},
      {"FirstCellBeyondPage", s, [](Bytes& b, L l) { PutLittle16(b, (l.intact_root - 1) * kV2Page + 4, 0xFFF0); },
       Expect::NoFault},
      {"ChildFarBeyondFile", s, [](Bytes& b, L l) { PutLittle32(b, (l.intact_root - 1) * kV2Page, 0xFFFFFFF0); },
       Expect::NoFault},
      {"ThousandForeignBytesInFront", s, [](Bytes& b, L) { b.insert(b.begin(), 1000, 0xA5); },
       Expect::NoFault},
  };
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    cases.push_back({"RandomBytesOnIndexPagesSeed" + std::to_string(seed), s,
                     [seed](Bytes& b, L) { testing_support::ThrowRandomBytes(b, 3 * kV2Page, b.size(), 100, seed); },
                     Expect::IntactShown});
    cases.push_back({"RandomBytesAnywhereSeed" + std::to_string(seed), s,
                     [seed](Bytes& b, L) { testing_support::ThrowRandomBytes(b, 0, b.size(), 200, seed); },
                     Expect::NoFault});
  }
  return cases;
}

std::vector<DamageCase> AllCases() {
  std::vector<DamageCase> cases = Format3Cases(Source::Format3Utf8);
  for (DamageCase& c : Format3Cases(Source::Format3Utf16)) cases.push_back(std::move(c));
  for (DamageCase& c : Format2Cases()) cases.push_back(std::move(c));
  return cases;
}

// --- the tests ---------------------------------------------------------------------

// The baseline every IntactShown case compares with: if the healthy files showed
// nothing, an empty result would pass for "as healthy".
TEST(HealthyBaseline, ShowsEveryObjectAndRow) {
  for (Source source : {Source::Format3Utf8, Source::Format3Utf16}) {
    SCOPED_TRACE(Slug(source));
    const SessionOutcome& healthy = HealthyFile(source).outcome;
    EXPECT_TRUE(healthy.messages.size() == 1) << "only the completion message";
    EXPECT_EQ(healthy.rows.at("intact"),
              (std::vector<std::vector<CString>>{{u"1", u"one"}, {u"2", u"two"}, {u"3", u"three"}}));
    EXPECT_EQ(healthy.rows.at("victim").size(), 240u);
    ASSERT_EQ(healthy.rows.at("spill").size(), 1u);
    EXPECT_EQ(healthy.rows.at("spill")[0][1], CString(3000, u'x'));
    EXPECT_EQ(healthy.views.size(), 1u);
    EXPECT_EQ(healthy.triggers.size(), 1u);
  }
  EXPECT_EQ(HealthyFile(Source::Format2).outcome.rows.at("t").size(), 5u);
}

class DamagedFileTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileTest, EndsInTimeAndShowsWhatIsIntact) {
  const DamageCase& c = GetParam();
  const Healthy& healthy = HealthyFile(c.source);
  Bytes image = healthy.bytes;
  c.damage(image, healthy.layout);
  if (HasFatalFailure()) return;
  ASSERT_NE(image, healthy.bytes) << "the damage changed nothing";

  testing_support::TempDir dir;
  const auto file = dir / "damaged.db";
  testing_support::WriteBytes(file, image);
  const SessionOutcome outcome = testing_support::OpenParseAndLoadAllWithin(c.name, testing_support::ProbeSettings(file));

  if (c.expect != Expect::IntactShown) return;
  EXPECT_EQ(outcome.tables, healthy.outcome.tables);
  EXPECT_EQ(outcome.views, healthy.outcome.views);
  EXPECT_EQ(outcome.triggers, healthy.outcome.triggers);
  const std::string intact = IntactTable(c.source);
  ASSERT_TRUE(outcome.rows.count(intact)) << "no rows loaded for " << intact;
  EXPECT_EQ(outcome.rows.at(intact), healthy.outcome.rows.at(intact));
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedFileTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return Slug(info.param.source) + "_" + info.param.name;
                         });

}  // namespace
