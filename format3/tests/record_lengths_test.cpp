// The choice of a reading for a record whose header disagrees with its payload
// length, on small hand-made records: (name TEXT, n INTEGER, note TEXT), UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format3/record_lengths.h"

namespace {

struct LengthCase {
  const char* name;
  std::vector<uint64_t> types;  // serial types as the header says
  std::string values;           // the cell's bytes after the header, to its room
  uint64_t payload_length;      // header size 4 (size byte and three types)
  LengthReading::Kind kind;
  int32_t slot;
  uint64_t serial_type;
  int32_t uncertain_begin, uncertain_end;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthReadingTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthReadingTest, ChoosesTheConsistentReadingAndMarksWhatItGuessed) {
  const LengthCase& c = GetParam();
  RecordLengths record;
  record.header_size = 4;
  record.payload_length = c.payload_length;
  record.serial_types = &c.types;
  record.values = c.values;
  record.payload_is_local = c.payload_length - 4 <= c.values.size();
  record.affinity = {ColumnAffinity::Text, ColumnAffinity::Integer, ColumnAffinity::Text};
  record.row_key = {0, 0, 0};
  const LengthReading reading = ChooseLengthReading(record);
  EXPECT_EQ(reading.kind, c.kind);
  EXPECT_EQ(reading.slot, c.slot);
  if (c.kind == LengthReading::Kind::SlotMended) {
    EXPECT_EQ(reading.serial_type, c.serial_type);
  }
  EXPECT_EQ(reading.uncertain_begin, c.uncertain_begin);
  EXPECT_EQ(reading.uncertain_end, c.uncertain_end);
}

// "abc", 0x0190 (400), "xy": types 19, 2, 17; 7 value bytes, payload 11.
const std::string kRecord = std::string("abc") + "\x01\x90" + "xy";

INSTANTIATE_TEST_SUITE_P(
    Cases, LengthReadingTest,
    ::testing::Values(
        LengthCase{"Agrees", {19, 2, 17}, kRecord, 11, LengthReading::Kind::Agrees, -1, 0, 0, 0},
        // The payload length is the damaged field: the header's reading ends at the
        // cell's room.
        LengthCase{"PayloadLonger", {19, 2, 17}, kRecord, 13, LengthReading::Kind::HeaderAsRead, -1, 0, 0, 0},
        LengthCase{"PayloadShorter", {19, 2, 17}, kRecord, 9, LengthReading::Kind::HeaderAsRead, -1, 0, 0, 0},
        // The text one byte longer would take the integer's 0x01: only the text
        // mended back reads plausibly.
        LengthCase{"TextLonger", {21, 2, 17}, kRecord, 11, LengthReading::Kind::SlotMended, 0, 19, 0, 1},
        // The integer one byte wider: either text one byte shorter reads as well,
        // so all three are uncertain; the first reading is taken.
        LengthCase{"NumberWider", {19, 3, 17}, kRecord, 11, LengthReading::Kind::SlotMended, 0, 17, 0, 3},
        // A header that claims far more than the cell holds, and a payload length
        // no single value can make up: nothing fits.
        LengthCase{"NothingFits", {19, 2, 201}, kRecord, 300, LengthReading::Kind::NoReading, -1, 0, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
