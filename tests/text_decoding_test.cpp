/*
 * Checks Utf8ToDisplayText on stored byte strings, as these cases state it: valid UTF-8 is
 * decoded, text that is not UTF-8 is read byte by byte as Windows-1252, a bad byte inside
 * otherwise valid UTF-8 becomes U+FFFD, and decoding stops at the first zero byte.
 */
#include "catalog/text_decoding.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
  const char* name;
  std::string bytes;
  std::u16string expected;
};
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class Utf8ToDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Utf8ToDisplayTextTest, DecodesAsStored) {
  EXPECT_EQ(Utf8ToDisplayText(GetParam().bytes), GetParam().expected);
}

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

}  // namespace
