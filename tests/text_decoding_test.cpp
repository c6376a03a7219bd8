#include "catalog/text_decoding.h"

#include <gtest/gtest.h>

namespace {

struct DisplayCase {
  std::string bytes;
  std::u16string expected;
};

class Utf8ToDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Utf8ToDisplayTextTest, DecodesAsStored) {
  EXPECT_EQ(Utf8ToDisplayText(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Utf8ToDisplayTextTest,
    ::testing::Values(
        DisplayCase{"it's", u"it's"},
        DisplayCase{"\xC3\xA9", u"\u00E9"},                // valid UTF-8
        DisplayCase{"\xE9", u"\u00E9"},                    // Windows-1252 stand-in
        DisplayCase{"\x80\x9F", u"\u20AC\u0178"},          // the 1252 high range
        DisplayCase{"caf\xC3\xA9 \xFF", u"caf\u00E9 \uFFFD"},  // UTF-8 wins, bad byte replaced
        DisplayCase{std::string("ab\0cd", 5), u"ab"},      // ends at the first zero
        DisplayCase{"\xF0\x9F\x98\x80", u"\U0001F600"},     // a surrogate pair
        DisplayCase{"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},  // encoded surrogate: not UTF-8
        DisplayCase{"", u""}));

}  // namespace
