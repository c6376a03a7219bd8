/*
 * Checks ParseTableKey on hand-written keys, one parameterized case each, and checks that
 * TableKeyBuilder output parses back to the same names. Each case states the table name, the
 * headings with their marks kept, key_marker (key column plus 10, or 0 without one) and the root
 * page.
 */
#include "tests/support/table_key.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char* name;
  const char16_t* key;
  const char16_t* table;
  std::vector<CString> headings;
  int32_t marker;
  uint32_t root;
};
// gtest uses this to print a parameter in its messages, showing only the case name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ParseTableKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ParseTableKeyTest, SplitsNameHeadingsMarkerAndRoot) {
  const KeyCase& c = GetParam();
  const TableKey key = ParseTableKey(c.key);
  EXPECT_EQ(key.table_name, c.table);
  EXPECT_EQ(key.headings, c.headings);
  EXPECT_EQ(key.key_marker(), c.marker);
  EXPECT_EQ(key.root_page, c.root);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ParseTableKeyTest,
    ::testing::Values(
        KeyCase{"KeyColumnSecond", u"t+a~b< P.K >~#7", u"t", {u"a", u"b< P.K >"}, 11, 7},
        KeyCase{"NoColumns", u"t+#3", u"t", {}, 0, 3},
        KeyCase{"BlankAfterTableName", u"t1 +id< P.K >~name~#2", u"t1 ", {u"id< P.K >", u"name"}, 10, 2},
        KeyCase{"EmptyHeadingsStillCount", u"t+~~#4", u"t", {u"", u""}, 0, 4},
        KeyCase{"LastKeyMarkWins", u"t+a< P.K >~b< P.K >~#9", u"t", {u"a< P.K >", u"b< P.K >"}, 11, 9},
        KeyCase{"NoDigitsGiveZero", u"t+a~#", u"t", {u"a"}, 0, 0},
        KeyCase{"NoSuchPage", u"t+a~#99999999999", u"t", {u"a"}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableKeyBuilderTest, OrdinaryNamesAreWrittenUnchanged) {
  TableKeyBuilder builder(u"t1 ");
  builder.AddColumn(u"id", 1);
  builder.AddColumn(u"name");
  EXPECT_EQ(builder.Finish(2), u"t1 +id< P.K >~name~#2");
}

TEST(TableKeyBuilderTest, SeparatorsInNamesSurviveTheRoundTrip) {
  TableKeyBuilder builder(u"a+b~c#d");
  builder.AddColumn(u"Order#");
  builder.AddColumn(u"x~y+z", 1);
  // A name that already holds the escape character followed by "p" would read back as "+" unless
  // the escape character itself were escaped.
  builder.AddColumn(std::u16string(1, char16_t(0xE000)) + u"p");
  const TableKey key = ParseTableKey(builder.Finish(12));
  EXPECT_EQ(key.table_name, u"a+b~c#d");
  ASSERT_EQ(key.headings.size(), 3u);
  EXPECT_EQ(key.headings[0], u"Order#");
  EXPECT_EQ(key.headings[1], u"x~y+z< P.K >");
  EXPECT_EQ(key.headings[2], std::u16string(1, char16_t(0xE000)) + u"p");
  EXPECT_EQ(key.key_marker(), 11);
  EXPECT_EQ(key.root_page, 12u);
}

}  // namespace
