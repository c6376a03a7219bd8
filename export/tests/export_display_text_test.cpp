// The texts the record list and `quorlex-cli rows --display` show of typed values:
// reals, and every kind of value as a reader hands it over (the readers' suites
// check the typed values themselves).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "export/display_text.h"

namespace {

// Expectations below are written in UTF-8, so every produced CString is converted before
// comparing.
std::string U8(const CString& text) { return platform::Utf16ToUtf8(text); }

// --- reals ------------------------------------------------------------------------

std::string RealShown(double value) {
  CString out;
  AppendRealText(value, out);
  return U8(out);
}

// A value whose six-decimal %f text reads back exactly keeps it (3.5 gives 3.500000, and 1e20 as
// well). 1e-7 would print as 0.000000, which does not read back, so it gets the shortest
// round-trip text, 1e-07.
TEST(RealText, SixDecimalsWhenTheyReadBackElseTheShortestText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.5, "3.500000"},
      {0.1, "0.100000"},
      {1e20, "100000000000000000000.000000"},
      {-2.25, "-2.250000"},
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {1e-7, "1e-07"},
      {52.52000659, "52.52000659"},
      {123456.1234567, "123456.1234567"},
      {0.000123456, "0.000123456"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(RealShown(c.value), c.text) << c.value;
  // Only "nan" must appear, so a sign or other decoration around it passes.
  EXPECT_EQ(RealShown(std::nan("")).find("nan") != std::string::npos, true);
}

// Against the C library: the text always reads back as the same double, and it
// is "%f"'s whenever "%f"'s does.
TEST(RealText, AgreesWithPrintfAndAlwaysReadsBack) {
  // The fixed seed makes the run repeatable. Random bit patterns (non-finite ones skipped) cover
  // the extremes. Each kept pattern also adds a decimal from -1000000 to 999999 divided by 10^0 to
  // 10^11, giving short fractions that %f may or may not reproduce.
  std::mt19937_64 random(42);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    values.push_back(value);
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
                     std::pow(10.0, static_cast<double>(random() % 12)));
  }
  // 400 bytes holds %f of the largest finite double: a sign, 309 integer digits, the point and six
  // decimals.
  char printed[400];
  for (double value : values) {
    const std::string text = RealShown(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    std::snprintf(printed, sizeof printed, "%f", value);
    if (std::strtod(printed, nullptr) == value) {
      EXPECT_EQ(text, printed);
    } else {
      // The longest shortest form is a sign, 17 digits, the point and a four-character exponent,
      // which is 24 characters, so 26 bounds it.
      EXPECT_LT(text.size(), 26u) << text;  // shortest form, not a long fixed one
    }
  }
}

// --- every kind of value ------------------------------------------------------------

struct ShownCase {
  // The fields are fed to AppendValueText as they stand; which of integer, real and bytes matters
  // depends on type. shown is the expected UTF-8 text.
  const char* name;
  ValueType type;
  int64_t integer;
  double real;
  std::string bytes;
  TextEncoding encoding;
  std::string shown;
};

// Absent shows as empty while Null shows as NULL, so a missing column is told apart from a stored
// null. Every blob, even an empty one, shows one placeholder. An odd last UTF-16 byte is completed
// with a zero byte: little-endian c becomes a character and shows, while big-endian 0 becomes a
// zero unit and adds nothing.
TEST(DisplayText, EveryKindOfValueShowsItsText) {
  const auto utf8 = TextEncoding::Utf8;
  const auto le = TextEncoding::Utf16LittleEndian;
  const auto be = TextEncoding::Utf16BigEndian;
  const std::vector<ShownCase> cases = {
      {"null", ValueType::Null, 0, 0, "", utf8, "NULL"},
      {"a column the record does not hold", ValueType::Absent, 0, 0, "", utf8, ""},
      {"integer", ValueType::Integer, -2, 0, "", utf8, "-2"},
      {"int64 min", ValueType::Integer, std::numeric_limits<int64_t>::min(), 0, "", utf8, "-9223372036854775808"},
      {"real", ValueType::Real, 0, 3.5, "", utf8, "3.500000"},
      {"blob", ValueType::Blob, 0, 0, "\x01\x02\x03", utf8, "< Blob Data >"},
      {"empty blob", ValueType::Blob, 0, 0, "", utf8, "< Blob Data >"},
      {"empty text", ValueType::Text, 0, 0, "", utf8, ""},
      {"utf-8 C3 A9", ValueType::Text, 0, 0, "\xC3\xA9", utf8, "\xC3\xA9"},
      {"not utf-8: E9 as Windows-1252", ValueType::Text, 0, 0, "\xE9", utf8, "\xC3\xA9"},
      {"eight-bit text of a format 2.1 file", ValueType::Text, 0, 0, "caf\xe9 na\xefve \x80", utf8,
       "caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac"},
      {"zero byte ends the text", ValueType::Text, 0, 0, std::string("ab\0cd", 5), utf8, "ab"},
      {"four-byte character", ValueType::Text, 0, 0, "\xF0\x9F\x98\x80", utf8, "\xF0\x9F\x98\x80"},
      {"UTF-16le", ValueType::Text, 0, 0, std::string("h\0\xe9\0", 4), le, "h\xC3\xA9"},
      {"UTF-16be", ValueType::Text, 0, 0, std::string("\0h\0\xe9", 4), be, "h\xC3\xA9"},
      {"UTF-16le odd last byte completed with a zero byte", ValueType::Text, 0, 0,
       std::string("a\0b\0c", 5), le, "abc"},
      {"UTF-16be odd last byte 0: nothing more", ValueType::Text, 0, 0, std::string("\0a\0b\0", 5), be, "ab"},
      {"UTF-16le zero unit ends the text", ValueType::Text, 0, 0, std::string("x\0\0\0y\0", 6), le, "x"},
      {"UTF-16be zero unit ends the text", ValueType::Text, 0, 0, std::string("\0x\0\0\0y", 6), be, "x"},
  };
  for (const ShownCase& c : cases) {
    CString out;
    // out starts empty for each case, since AppendValueText appends.
    AppendValueText(c.type, c.integer, c.real, c.bytes, c.encoding, out);
    EXPECT_EQ(U8(out), c.shown) << c.name;
  }
}

}  // namespace
