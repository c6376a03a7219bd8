// Matching carved records' prints with live records': a copy is told within its
// own table only, through the split the matcher makes of many prints, and a live
// cell's print is the print of the same bytes carved without its first bytes.
#include "format3/live_row_prints.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct MatchCase {
  const char* name;
  size_t live_rows;  // per table; over 1024 in all, the prints are split in parts
  size_t other_carved;  // carved prints of no live row's, added first: many fill several blocks
};

class PrintMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(PrintMatching, FindsCopiesInTheirOwnTableOnly) {
  PrintMatcher matcher;
  const size_t rows = GetParam().live_rows;
  matcher.ReserveLive(2 * rows, 2 * rows);
  for (uint64_t i = 0; i < rows; ++i) {
    matcher.AddLive(0, 1000 + i);
    matcher.AddLive(1, 5000000 + i);
  }
  matcher.AddLive(1, 7);  // beyond the room reserved: dropped
  ASSERT_TRUE(matcher.SettleLive(2 * rows));
  const auto first = static_cast<uint32_t>(GetParam().other_carved);
  for (uint32_t i = 0; i < first; ++i) matcher.AddCarved(i % 2, 900000000 + i, i);
  matcher.AddCarved(0, 1000, first);                     // a copy of table 0's first row
  matcher.AddCarved(0, 5000000, first + 1);              // table 1's values, carved for table 0
  matcher.AddCarved(1, 5000000 + rows - 1, first + 2);   // a copy of table 1's last row
  matcher.AddCarved(1, 999, first + 3);                  // no live row's
  matcher.AddCarved(1, 7, first + 4);                    // the dropped live print
  matcher.AddCarved(0, 1000 + rows / 2, first + 5);
  const std::vector<std::vector<size_t>> copies = matcher.Match(2);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0], (std::vector<size_t>{first, first + 5}));
  EXPECT_EQ(copies[1], (std::vector<size_t>{first + 2}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PrintMatching,
                         testing::Values(MatchCase{"OnePart", 10, 0}, MatchCase{"SplitInParts", 100000, 0},
                                         MatchCase{"ManyCarved", 100000, 300000}),
                         [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

TEST(PrintMatching, RoomBeyondTheLimitKeepsNothing) {
  PrintMatcher matcher;
  matcher.ReserveLive(11, 10);
  matcher.AddLive(0, 1);
  EXPECT_FALSE(matcher.SettleLive(11));
  matcher.AddCarved(0, 1, 0);
  EXPECT_TRUE(matcher.Match(1)[0].empty());
}

// Cell: payload length 8, row id 300 (2 bytes), header size 4, serial types 1
// (one-byte integer), 19 (3-byte text), 0 (NULL), then 42 and "abc". A freed copy
// of it lost its first 4 bytes to a free block header, and the first type is
// rebuilt from the value's length: the bytes from the second type on are the same.
TEST(RecordPrints, ACellAndItsCarvedCopyShareAPrint) {
  std::vector<uint8_t> page(512, 0);
  const std::vector<uint8_t> cell = {0x08, 0x82, 0x2C, 0x04, 0x01, 0x13, 0x00, 42, 'a', 'b', 'c'};
  std::copy(cell.begin(), cell.end(), page.begin() + 100);
  const PageBytes bytes{page.data(), static_cast<uint32_t>(page.size())};
  RecordCandidate carved;
  carved.types = {1, 19, 0};
  carved.body = 100 + 7;
  carved.end = 100 + static_cast<uint32_t>(cell.size());
  const uint64_t print = CellPrint(bytes, 100, 512);
  EXPECT_NE(print, 0u);
  EXPECT_EQ(RecordPrint(bytes, carved), print);
  page[110] = 'd';  // another text
  EXPECT_NE(CellPrint(bytes, 100, 512), print);
  // A cell whose payload runs past the page has no print.
  EXPECT_EQ(CellPrint(bytes, 505, 512), 0u);
}

}  // namespace
