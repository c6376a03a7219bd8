/*
 * Tests the two text conversions against fixed inputs: Utf8ToDisplayText on stored bytes, and
 * platform::AppendUtf16ToUtf8 appending to a string that already holds text. Both are
 * parameterized gtest suites whose case names become the test names.
 */
#include "catalog/text_decoding.h"

#include "platform/cstring.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
};
// gtest prints the parameter through this function, so a failure shows the case name instead of
// raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Utf8ToDisplayTextTest, DecodesAsStored) {
  EXPECT_EQ(Utf8ToDisplayText(GetParam().bytes), GetParam().expected);
}

// Bytes with no valid multi-byte sequence fall back to the single-byte code page, so \x80 shows as
// U+20AC. Once one valid sequence is found, the whole text is read as UTF-8 and a lone bad byte
// becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Values, Utf8ToDisplayTextTest,
    ::testing::Values(
        DisplayCase{"Apostrophe", "it's", u"it's"},
        DisplayCase{"ValidUtf8", "\xC3\xA9", u"\u00E9"},
        DisplayCase{"Windows1252StandIn", "\xE9", u"\u00E9"},
        DisplayCase{"Windows1252HighRange", "\x80\x9F", u"\u20AC\u0178"},
        DisplayCase{"Utf8WinsBadByteReplaced", "caf\xC3\xA9 \xFF", u"caf\u00E9 \uFFFD"},
        DisplayCase{"EndsAtTheFirstZero", std::string("ab\0cd", 5), u"ab"},
        DisplayCase{"SurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        DisplayCase{"EncodedSurrogateIsNotUtf8", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
        DisplayCase{"Empty", "", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// UTF-16 to UTF-8 appends to what the string holds; ASCII runs and the units
// between them keep their order, and an unpaired surrogate becomes U+FFFD.
struct Utf8Case {
  const char* name;
  std::u16string text;
  std::string expected;  // after the "x" the string held before
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf16ToUtf8Test, AppendsTheEncodedText) {
  // Starting from "x" shows that the call appends to the string and does not replace it.
  std::string out = "x";
  platform::AppendUtf16ToUtf8(GetParam().text, out);
  EXPECT_EQ(out, "x" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Utf16ToUtf8Test,
    ::testing::Values(
        Utf8Case{"Empty", u"", ""},
        Utf8Case{"AsciiOnly", u"customer 12, \"q\"", "customer 12, \"q\""},
        Utf8Case{"RunsBetweenNonAscii", u"S\u00E3o Paulo \u20AC1 \u65E5", "S\xC3\xA3o Paulo \xE2\x82\xAC" "1 \xE6\x97\xA5"},
        Utf8Case{"NonAsciiFirstAndLast", u"\u00E9a\u00E9", "\xC3\xA9" "a\xC3\xA9"},
        Utf8Case{"SurrogatePair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
        Utf8Case{"UnpairedHighAtEnd", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
        Utf8Case{"UnpairedLowBetweenAscii", std::u16string(u"a") + char16_t(0xDE00) + u"b", "a\xEF\xBF\xBD" "b"}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

}  // namespace
