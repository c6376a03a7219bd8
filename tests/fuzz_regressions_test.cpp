// Files (some with a write-ahead log beside them) that once made the program hang,
// crash or run out of memory, each built byte by byte and named after what it holds.
// Every one must open, parse and load within the time bound and show what its intact
// pages hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/page_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::DatabaseImage;
using testing_support::EncodeRecord;
using testing_support::RecordValue;

constexpr uint32_t kPageSize = 512;

struct RegressionCase {
  std::string name;
  std::function<Bytes()> build;
  std::vector<std::vector<CString>> rows_of_t;  // what loading table t shows
  // The write-ahead log put beside the file; none when empty.
  std::function<Bytes()> build_log = {};
};
void PrintTo(const RegressionCase& c, std::ostream* os) { *os << c.name; }

// Page 1: the schema, one table t(a) whose root is page 2.
void WriteSchema(DatabaseImage& image) {
  image.WriteBTreePage(1, testing_support::kTableLeaf,
                       {testing_support::TableLeafCell(
                           1, testing_support::SchemaRecord("table", "t", "t", 2, "CREATE TABLE t(a)"),
                           image.usable_size())});
}

void WriteOneRowLeaf(DatabaseImage& image, uint32_t page) {
  image.WriteBTreePage(page, testing_support::kTableLeaf,
                       {testing_support::TableLeafCell(1, EncodeRecord({RecordValue::Text("only row")}),
                                                       image.usable_size())});
}

// Interior pages 2 .. depth+1, each with three cells and its right-most pointer all
// naming the next page, which is the same child four times over: no loop, but a
// walk that does not remember the pages it has read follows 4^depth paths.
Bytes LadderOfSharedChildren() {
  constexpr uint32_t kDepth = 30;
  DatabaseImage image(kPageSize, kDepth + 2);
  WriteSchema(image);
  for (uint32_t page = 2; page <= kDepth + 1; ++page) {
    std::vector<Bytes> cells;
    for (uint64_t key = 1; key <= 3; ++key) cells.push_back(testing_support::TableInteriorCell(page + 1, key));
    image.WriteBTreePage(page, testing_support::kTableInterior, cells, page + 1);
  }
  WriteOneRowLeaf(image, kDepth + 2);
  return image.Image();
}

// Root page 2 whose three cells all name page 2 itself; its right-most child is
// the leaf. A walk that only bounds the depth follows 3^depth paths.
Bytes InteriorPageWhoseCellsNameItself() {
  DatabaseImage image(kPageSize, 3);
  WriteSchema(image);
  std::vector<Bytes> cells;
  for (uint64_t key = 1; key <= 3; ++key) cells.push_back(testing_support::TableInteriorCell(2, key));
  image.WriteBTreePage(2, testing_support::kTableInterior, cells, 3);
  WriteOneRowLeaf(image, 3);
  return image.Image();
}

// A database of schema page 1 and t's one-row leaf on page 2.
Bytes SchemaAndOneRow() {
  DatabaseImage image(kPageSize, 2);
  WriteSchema(image);
  WriteOneRowLeaf(image, 2);
  return image.Image();
}

void PutBig32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t Little32(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

// Runs the log's checksum (words little-endian, as magic 0x377f0682 says) over bytes
// [from, from + count), count a multiple of 8.
void Sum(const Bytes& bytes, size_t from, size_t count, uint32_t& s0, uint32_t& s1) {
  for (size_t at = from; at < from + count; at += 8) {
    s0 += Little32(bytes, at) + s1;
    s1 += Little32(bytes, at + 4) + s0;
  }
}

// A log of 512-byte pages with one frame, sound in every check: page 1,500,000,000
// (zeros), committing a database of that many pages. Neither file holds more than
// three pages of it; a parse that took the commit at its word walked 1.5 billion
// pages of zeros.
Bytes LogCommittingPagesNeitherFileHolds() {
  constexpr uint32_t kFarPage = 1'500'000'000;
  Bytes log(32 + 24 + kPageSize, 0);
  PutBig32(log, 0, 0x377f0682);
  PutBig32(log, 4, 3007000);
  PutBig32(log, 8, kPageSize);
  PutBig32(log, 16, 0x11111111);
  PutBig32(log, 20, 0x22222222);
  uint32_t s0 = 0, s1 = 0;
  Sum(log, 0, 24, s0, s1);
  PutBig32(log, 24, s0);
  PutBig32(log, 28, s1);
  PutBig32(log, 32, kFarPage);
  PutBig32(log, 36, kFarPage);
  std::copy(log.begin() + 16, log.begin() + 24, log.begin() + 40);
  Sum(log, 32, 8, s0, s1);
  Sum(log, 56, kPageSize, s0, s1);
  PutBig32(log, 48, s0);
  PutBig32(log, 52, s1);
  return log;
}

// Leaves of 64 KiB pages, each with 16,000 cell pointers naming its one cell (a
// row of 7) and 8,000 freeblocks of 4 bytes chained from the end of the pointer
// array up; the root an interior page over all of them. Judging every freeblock
// against every cell took 1.3e8 steps a leaf, 5e9 for the file, and grows with the
// number of such leaves; judged by a search among the sorted cells it is a few
// hundred thousand steps a leaf.
constexpr uint32_t kHostileLeaves = 40;
constexpr uint32_t kPointersPerLeaf = 16000;
constexpr uint32_t kFreeblocksPerLeaf = 8000;

Bytes LeavesOfManyPointersAndFreeblocks() {
  constexpr uint32_t kBigPage = 65536;
  DatabaseImage image(kBigPage, kHostileLeaves + 2);
  WriteSchema(image);
  std::vector<Bytes> children;
  for (uint32_t leaf = 3; leaf < kHostileLeaves + 2; ++leaf)
    children.push_back(testing_support::TableInteriorCell(leaf, leaf));
  image.WriteBTreePage(2, testing_support::kTableInterior, children, kHostileLeaves + 2);
  const Bytes cell = testing_support::TableLeafCell(1, EncodeRecord({RecordValue::Int(7)}), image.usable_size());
  const auto cell_at = static_cast<uint16_t>(kBigPage - cell.size());
  const auto array_end = static_cast<uint16_t>(8 + 2 * kPointersPerLeaf);
  for (uint32_t leaf = 3; leaf < kHostileLeaves + 3; ++leaf) {
    image.WritePageHeader(leaf, {testing_support::kTableLeaf, array_end, 0, array_end, 0, 0});
    image.WriteCellPointers(leaf, std::vector<uint16_t>(kPointersPerLeaf, cell_at));
    image.PutBytes(leaf, cell_at, cell);
    for (uint32_t i = 0; i < kFreeblocksPerLeaf; ++i) {
      const auto at = static_cast<uint16_t>(array_end + 4 * i);
      image.WriteFreeblock(leaf, at, i + 1 < kFreeblocksPerLeaf ? at + 4 : 0, 4);
    }
  }
  return image.Image();
}

TEST(HostilePages, LeavesOfManyPointersAndFreeblocksReadInTime) {
  testing_support::TempDir dir;
  const auto file = dir / "case.db";
  testing_support::WriteBytes(file, LeavesOfManyPointersAndFreeblocks());
  const testing_support::SessionOutcome outcome = testing_support::OpenParseAndLoadAllWithin(
      "LeavesOfManyPointersAndFreeblocks", testing_support::ProbeSettings(file));
  ASSERT_EQ(outcome.tables, std::vector<std::string>{"t"});
  EXPECT_TRUE(outcome.damaged_tables.empty());
  const std::vector<std::vector<CString>>& rows = outcome.rows.at("t");
  EXPECT_EQ(rows.size(), size_t{kHostileLeaves} * kPointersPerLeaf);
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(),
                          [](const std::vector<CString>& row) { return row == std::vector<CString>{u"7"}; }));
}

class FuzzRegressionTest : public testing::TestWithParam<RegressionCase> {};

TEST_P(FuzzRegressionTest, EndsInTimeAndShowsTheIntactRows) {
  const RegressionCase& c = GetParam();
  testing_support::TempDir dir;
  const auto file = dir / "case.db";
  testing_support::WriteBytes(file, c.build());
  if (c.build_log) testing_support::WriteBytes(dir / "case.db-wal", c.build_log());
  const testing_support::SessionOutcome outcome =
      testing_support::OpenParseAndLoadAllWithin(c.name, testing_support::ProbeSettings(file));
  ASSERT_EQ(outcome.tables, std::vector<std::string>{"t"});
  EXPECT_EQ(outcome.rows.at("t"), c.rows_of_t);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzRegressionTest,
    testing::Values(RegressionCase{"LadderOfSharedChildren", LadderOfSharedChildren, {{u"only row"}}},
                    RegressionCase{"InteriorPageWhoseCellsNameItself", InteriorPageWhoseCellsNameItself,
                                   {{u"only row"}}},
                    RegressionCase{"LogCommittingPagesNeitherFileHolds", SchemaAndOneRow,
                                   {{u"only row"}}, LogCommittingPagesNeitherFileHolds}),
    [](const testing::TestParamInfo<RegressionCase>& info) { return info.param.name; });

}  // namespace
