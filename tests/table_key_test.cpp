#include "catalog/table_key.h"

#include <gtest/gtest.h>

namespace {

struct KeyCase {
  const char16_t* key;
  const char16_t* table;
  std::vector<CString> headings;
  int32_t marker;
  uint32_t root;
};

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
        KeyCase{u"t+a~b< P.K >~#7", u"t", {u"a", u"b< P.K >"}, 11, 7},
        KeyCase{u"t+#3", u"t", {}, 0, 3},
        KeyCase{u"t1 +id< P.K >~name~#2", u"t1 ", {u"id< P.K >", u"name"}, 10, 2},
        KeyCase{u"t+~~#4", u"t", {u"", u""}, 0, 4},            // empty headings still count
        KeyCase{u"t+a< P.K >~b< P.K >~#9", u"t", {u"a< P.K >", u"b< P.K >"}, 11, 9},  // last wins
        KeyCase{u"t+a~#", u"t", {u"a"}, 0, 0},                   // no digits give 0
        KeyCase{u"t+a~#99999999999", u"t", {u"a"}, 0, 0}));     // no such page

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
