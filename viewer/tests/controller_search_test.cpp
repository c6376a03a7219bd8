// Search all tables through the controller and the recording view: every hit's
// place, loaded as a click loads it, shows the hit's text at the hit's row and
// column, whichever kind of table holds it; Stop ends a search and says so; no
// file, no search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"

namespace {

using namespace testing_support;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class SearchInTheWindow : public ::testing::Test, public StandInSession {
 protected:
  std::shared_ptr<TableSearchRunner> SearchAndWait(const std::string& needle) {
    auto search = std::make_shared<TableSearchRunner>(needle);
    EXPECT_TRUE(controller_.Search(search));
    EXPECT_TRUE(WaitUntilIdle(controller_));
    EXPECT_TRUE(search->Finished());
    return search;
  }

  // Searches for `needle` (ASCII) and loads each hit's place as a click does: the
  // hit's row and column there hold the needle, and a live row's first cell is its
  // id. Returns the kinds of table hit: a live table's name, "recovered", "lost and
  // found" or "dropped".
  std::set<std::string> LoadEveryHitsPlace(const std::string& needle) {
    const auto search = SearchAndWait(needle);
    const SearchResult& result = search->Result();
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.hits.empty());
    EXPECT_EQ(search->Places().size(), result.hits.size());
    // The hits of each item, loaded once.
    std::map<TreeItem, std::vector<size_t>> by_item;
    std::set<std::string> kinds;
    for (size_t i = 0; i < result.hits.size(); ++i) {
      const TreeItem item = ItemOf(search->Places()[i]);
      EXPECT_NE(item, kNoTreeItem) << result.hits[i].table_name;
      by_item[item].push_back(i);
      const std::string& name = result.hits[i].table_name;
      kinds.insert(name.find("__recovered") != std::string::npos ? "recovered"
                   : name.find("__dropped") != std::string::npos ? "dropped"
                   : name.rfind("lost_and_found", 0) == 0        ? "lost and found"
                                                                 : name);
    }
    for (const auto& [item, hits] : by_item) {
      ClickAndWait(host_, controller_, item);
      const auto rows = host_.DeliveredRows();
      for (size_t i : hits) {
        const SearchHit& hit = result.hits[i];
        const SearchHitPlace& place = search->Places()[i];
        SCOPED_TRACE(hit.table_name + " row " + std::to_string(place.delivered_row));
        if (place.delivered_row >= rows.size() ||
            static_cast<size_t>(place.list_column) >= rows[place.delivered_row].size()) {
          ADD_FAILURE() << "no such cell";
          continue;
        }
        const auto& row = rows[place.delivered_row];
        EXPECT_NE(Lower(U8(row[static_cast<size_t>(place.list_column)])).find(Lower(needle)), std::string::npos);
        if (hit.table_name.find("__") == std::string::npos && hit.table_name.rfind("lost_and_found", 0) != 0)
          EXPECT_EQ(U8(row[0]), std::to_string(hit.row_id));
      }
    }
    return kinds;
  }

  // The item a place names, found as the window finds it.
  TreeItem ItemOf(const SearchHitPlace& place) {
    if (place.item != kNoTreeItem) return place.item;
    for (TreeItem child : host_.Node(place.parent).children)
      if (host_.Node(child).data == place.item_data) return child;
    return kNoTreeItem;
  }
};

// customer keeps its live rows and has every fourth one deleted (its recovered
// rows); b's and c's roots are zeroed, so their leaves go to lost and found. Every
// text holds "Zeb".
TEST_F(SearchInTheWindow, EveryHitsPlaceShowsItsTextAtItsRowAndColumn) {
  const auto file = dir_ / "search.db";
  Sqlite(file, R"(PRAGMA page_size=1024; PRAGMA secure_delete=OFF;
CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT, city TEXT);
CREATE TABLE b(id INTEGER PRIMARY KEY, word TEXT, qty INTEGER);
CREATE TABLE c(k INTEGER PRIMARY KEY, label TEXT, amount INTEGER);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<400)
INSERT INTO customer SELECT i, 'customer ' || i, 'city zeb ' || (i % 17) FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)
INSERT INTO b SELECT i, 'word Zeb ' || i, i * 3 FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)
INSERT INTO c SELECT i, 'label ZEB ' || i, i * 5 FROM s;
DELETE FROM customer WHERE id % 4 = 0;
)");
  Bytes image = ReadBytes(file);
  for (const char* table : {"b", "c"}) {
    const auto root = std::stoul(Sqlite(file, std::string("SELECT rootpage FROM sqlite_master WHERE name='") + table + "';"));
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((root - 1) * 1024), 1024, 0);
  }
  WriteBytes(file, image);
  host_.TranscribeRows(false);
  OpenAndWait(host_, controller_, ProbeSettings(file));

  EXPECT_EQ(LoadEveryHitsPlace("zEb"), (std::set<std::string>{"customer", "recovered", "lost and found"}));
}

TEST_F(SearchInTheWindow, EveryHitsPlaceShowsItsTextInAFormat2File) {
  OpenAndWait(host_, controller_, Format2Settings("deleted.db"));
  EXPECT_EQ(LoadEveryHitsPlace("o'brien").count("log"), 1u);
}

TEST_F(SearchInTheWindow, StopEndsTheSearchAndTheNextOneRunsWhole) {
  OpenFile(R"(CREATE TABLE t(a TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<50) INSERT INTO t SELECT 'row ' || i FROM s;)");
  Gate gate;
  host_.HoldAtLogLine(u"Searching every table for \"row\"....", &gate);
  auto stopped = std::make_shared<TableSearchRunner>("row");
  ASSERT_TRUE(controller_.Search(stopped));
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_TRUE(controller_.StopEnabled());
  controller_.Stop();  // answered Yes
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));
  ASSERT_TRUE(stopped->Finished());
  EXPECT_TRUE(stopped->Result().stopped);
  EXPECT_TRUE(stopped->Result().hits.empty());
  EXPECT_EQ(host_.LogLines().back(), u"The search was stopped: 0 hits for \"row\" in 0 tables until then.");

  const auto whole = SearchAndWait("row");
  EXPECT_FALSE(whole->Result().stopped);
  EXPECT_EQ(whole->Result().hits.size(), 50u);
  EXPECT_EQ(host_.LogLines().back(), u"50 hits for \"row\" in 1 table.");
}

TEST_F(SearchInTheWindow, ASearchEndsAtItsLimitAndSaysSo) {
  OpenFile(R"(CREATE TABLE t(a TEXT, b TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<50) INSERT INTO t SELECT 'row ' || i, 'row' FROM s;)");
  auto search = std::make_shared<TableSearchRunner>("row", 7);
  ASSERT_TRUE(controller_.Search(search));
  ASSERT_TRUE(WaitUntilIdle(controller_));
  EXPECT_TRUE(search->Result().limited);
  EXPECT_EQ(search->Result().hits.size(), 7u);
  EXPECT_EQ(search->Places().size(), 7u);
  EXPECT_EQ(host_.LogLines().back(), u"The first 7 hits for \"row\" in 1 table; the search ended there.");
}

TEST_F(SearchInTheWindow, WithoutAFileNothingIsSearched) {
  auto search = std::make_shared<TableSearchRunner>("x");
  EXPECT_FALSE(controller_.Search(search));
  ASSERT_EQ(host_.Messages().size(), 1u);
  EXPECT_EQ(host_.Messages()[0].request.text, u"Please open a database file first.");
  EXPECT_FALSE(controller_.IsBusy());
}

}  // namespace
