// Numbers read as dates in the common epochs. The expected texts are sqlite3's own
// datetime() of the same instants.
#include "viewer/date_readings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace {

using Number = std::variant<int64_t, double>;

// std::visit picks DateOf's int64_t or double overload from the variant, so a case given as
// int64_t{1700000000} and one given as 1700000000.5 both go through this one call.
std::optional<DateInstant> Read(DateEpoch epoch, Number value) {
  return std::visit([epoch](auto v) { return DateOf(epoch, v); }, value);
}

// Copies each UTF-16 unit into a char, which keeps the text only while every unit is below 128, as
// all the expected texts here are.
std::string Utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// One expectation: the epoch, the number as an integer or a real, and DateText's UTC form of the
// instant, or nullptr when DateOf must give no instant.
struct DateCase {
  const char* name;
  DateEpoch epoch;
  Number value;
  const char* utc;  // nullptr: no date
};
// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const DateCase& c, std::ostream* out) { *out << c.name; }

class DateOfTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateOfTest, GivesTheInstantInUtc) {
  const DateCase& c = GetParam();
  const std::optional<DateInstant> instant = Read(c.epoch, c.value);
  if (c.utc == nullptr) {
    // gtest evaluates the streamed message only when the check fails, that is only when an instant
    // was returned, so the dereference runs only when it has a value.
    EXPECT_FALSE(instant.has_value()) << Utf8(DateText(*instant));
    return;
  }
  ASSERT_TRUE(instant.has_value());
  EXPECT_EQ(Utf8(DateText(*instant)), c.utc);
}

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is not constexpr, so this one is a plain const.
const double kNaN = std::nan("");

// Fractions show as many digits as they need, in threes: .5 gives ".500", .123456 gives ".123456"
// and one 100 ns FileTime tick gives ".000000100". WebKit's 13345000000000000 microseconds and
// FileTime's 133450000000000000 ticks are both 13345000000 seconds after 1601, hence the same
// text. -62135596800 and 253402300799 bound the accepted years, 0001 to 9999, and one second
// beyond either yields no date.
INSTANTIATE_TEST_SUITE_P(
    Epochs, DateOfTest,
    ::testing::Values(
        DateCase{"UnixSeconds", DateEpoch::UnixSeconds, int64_t{1700000000}, "2023-11-14 22:13:20 UTC"},
        DateCase{"UnixSecondsReal", DateEpoch::UnixSeconds, 1700000000.5, "2023-11-14 22:13:20.500 UTC"},
        DateCase{"UnixSecondsMicros", DateEpoch::UnixSeconds, 1700000000.123456, "2023-11-14 22:13:20.123456 UTC"},
        DateCase{"UnixSecondsNegative", DateEpoch::UnixSeconds, int64_t{-1}, "1969-12-31 23:59:59 UTC"},
        DateCase{"UnixSecondsNegativeReal", DateEpoch::UnixSeconds, -0.25, "1969-12-31 23:59:59.750 UTC"},
        DateCase{"UnixMilliseconds", DateEpoch::UnixMilliseconds, int64_t{1700000000123}, "2023-11-14 22:13:20.123 UTC"},
        DateCase{"WebKit", DateEpoch::WebKitMicroseconds, int64_t{13345000000000000}, "2023-11-21 00:26:40 UTC"},
        DateCase{"WebKitZero", DateEpoch::WebKitMicroseconds, int64_t{0}, "1601-01-01 00:00:00 UTC"},
        DateCase{"MacAbsolute", DateEpoch::MacAbsoluteTime, int64_t{720000000}, "2023-10-26 08:00:00 UTC"},
        DateCase{"MacAbsoluteReal", DateEpoch::MacAbsoluteTime, 720000000.25, "2023-10-26 08:00:00.250 UTC"},
        DateCase{"JulianDay", DateEpoch::JulianDay, 2460000.5, "2023-02-25 00:00:00 UTC"},
        DateCase{"JulianDayQuarter", DateEpoch::JulianDay, 2460000.25, "2023-02-24 18:00:00 UTC"},
        DateCase{"JulianDayInteger", DateEpoch::JulianDay, int64_t{2460000}, "2023-02-24 12:00:00 UTC"},
        DateCase{"FileTime", DateEpoch::WindowsFileTime, int64_t{133450000000000000}, "2023-11-21 00:26:40 UTC"},
        DateCase{"FileTimeOneTick", DateEpoch::WindowsFileTime, int64_t{133450000000000001},
                 "2023-11-21 00:26:40.000000100 UTC"},
        DateCase{"FirstYear", DateEpoch::UnixSeconds, int64_t{-62135596800}, "0001-01-01 00:00:00 UTC"},
        DateCase{"BeforeTheFirstYear", DateEpoch::UnixSeconds, int64_t{-62135596801}, nullptr},
        DateCase{"LastSecond", DateEpoch::UnixSeconds, int64_t{253402300799}, "9999-12-31 23:59:59 UTC"},
        DateCase{"AfterTheLastYear", DateEpoch::UnixSeconds, int64_t{253402300800}, nullptr},
        // No 64-bit number overflows a conversion.
        DateCase{"MaxUnixSeconds", DateEpoch::UnixSeconds, kMax, nullptr},
        DateCase{"MinUnixMilliseconds", DateEpoch::UnixMilliseconds, kMin, nullptr},
        DateCase{"MaxWebKit", DateEpoch::WebKitMicroseconds, kMax, nullptr},
        DateCase{"MinMac", DateEpoch::MacAbsoluteTime, kMin, nullptr},
        DateCase{"MaxJulian", DateEpoch::JulianDay, kMax, nullptr},
        DateCase{"MinJulian", DateEpoch::JulianDay, kMin, nullptr},
        DateCase{"MaxFileTime", DateEpoch::WindowsFileTime, kMax, nullptr},
        DateCase{"MinFileTime", DateEpoch::WindowsFileTime, kMin, nullptr},
        DateCase{"NaN", DateEpoch::UnixSeconds, kNaN, nullptr},
        DateCase{"Infinity", DateEpoch::JulianDay, kInf, nullptr},
        DateCase{"MinusInfinity", DateEpoch::WindowsFileTime, -kInf, nullptr},
        DateCase{"HugeReal", DateEpoch::WindowsFileTime, 1e300, nullptr},
        DateCase{"HugeNegativeReal", DateEpoch::UnixMilliseconds, -1e19, nullptr}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

// epochs is compared as a whole vector, so it must list the epochs in the order
// PlausibleDateReadings returns them.
struct PlausibleCase {
  const char* name;
  Number value;
  std::vector<DateEpoch> epochs;
};
void PrintTo(const PlausibleCase& c, std::ostream* out) { *out << c.name; }

class PlausibleTest : public ::testing::TestWithParam<PlausibleCase> {};

// Each reading's instant must equal what DateOf gives for the same epoch and number, so the two
// functions cannot disagree.
TEST_P(PlausibleTest, OffersTheEpochsThatLandIn1990To2040) {
  const PlausibleCase& c = GetParam();
  const std::vector<DateReading> readings =
      std::visit([](auto v) { return PlausibleDateReadings(v); }, c.value);
  std::vector<DateEpoch> epochs;
  for (const DateReading& reading : readings) {
    epochs.push_back(reading.epoch);
    EXPECT_EQ(std::optional(reading.instant), Read(reading.epoch, c.value));
  }
  EXPECT_EQ(epochs, c.epochs);
}

// 631152000 and 2240611199 are the first and last accepted Unix seconds and 2240611200 is the
// first refused one, so the span runs through the end of 2040. 720000000 lands in it twice, as
// 1992 in Unix seconds and 2023 in Mac time, and both are offered. Small or slightly negative
// numbers, even -42, still land near the Mac epoch and so inside the span.
INSTANTIATE_TEST_SUITE_P(
    Values, PlausibleTest,
    ::testing::Values(
        PlausibleCase{"UnixSecondsOnly", int64_t{1700000000}, {DateEpoch::UnixSeconds}},
        PlausibleCase{"UnixAndMac", int64_t{720000000}, {DateEpoch::UnixSeconds, DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"FirstSecond", int64_t{631152000}, {DateEpoch::UnixSeconds, DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"BeforeTheSpan", int64_t{631151999}, {DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"LastSecond", int64_t{2240611199}, {DateEpoch::UnixSeconds}},
        PlausibleCase{"EndOfTheSpan", int64_t{2240611200}, {}},
        PlausibleCase{"Milliseconds", int64_t{1700000000123}, {DateEpoch::UnixMilliseconds}},
        PlausibleCase{"WebKit", int64_t{13345000000000000}, {DateEpoch::WebKitMicroseconds}},
        PlausibleCase{"FileTime", int64_t{133450000000000000}, {DateEpoch::WindowsFileTime}},
        // Mac absolute time starts inside the span: small numbers read as early 2001.
        PlausibleCase{"JulianDayReal", 2460000.5, {DateEpoch::MacAbsoluteTime, DateEpoch::JulianDay}},
        PlausibleCase{"SmallCount", int64_t{42}, {DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"Zero", 0.0, {DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"SmallNegative", int64_t{-42}, {DateEpoch::MacAbsoluteTime}},
        PlausibleCase{"Negative", int64_t{-1700000000}, {}},
        PlausibleCase{"NaN", kNaN, {}},
        PlausibleCase{"Infinity", kInf, {}}),
    [](const ::testing::TestParamInfo<PlausibleCase>& info) { return std::string(info.param.name); });

// With an offset, the offset's seconds are added before the fields are formatted and the suffix
// becomes ±HH:MM. For example, 1700000000 at +3600 moves 22:13:20 to 23:13:20. -(5*3600 + 30*60) =
// -19800 moves it to 16:43:20.
TEST(DateText, ShowsAnOffsetInsteadOfUtc) {
  const DateInstant instant{1700000000, 0};
  EXPECT_EQ(Utf8(DateText(instant, 3600)), "2023-11-14 23:13:20 +01:00");
  EXPECT_EQ(Utf8(DateText(instant, -(5 * 3600 + 30 * 60))), "2023-11-14 16:43:20 -05:30");
  // Across a day and a year's end.
  EXPECT_EQ(Utf8(DateText({1704063600, 0}, 2 * 3600)), "2024-01-01 01:00:00 +02:00");
}

// Every listed epoch must round-trip through its key and have a non-empty display name. The empty
// key and a near miss like "unix" give no epoch.
TEST(DateEpochKeys, ReadBackAndUnknownKeysAreRefused) {
  for (DateEpoch epoch : kDateEpochs) {
    EXPECT_EQ(EpochFromKey(EpochKey(epoch)), epoch);
    EXPECT_FALSE(EpochName(epoch).empty());
  }
  EXPECT_FALSE(EpochFromKey("").has_value());
  EXPECT_FALSE(EpochFromKey("unix").has_value());
}

}  // namespace
