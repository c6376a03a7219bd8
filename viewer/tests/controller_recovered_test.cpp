// The window's side of the recovery scan, through the controller and the recording
// host: a table's recovered rows under its own item, a list of them with an
// "Origin" column, the lost-and-found group after the four groups, and the live
// rows and the existing items as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cstring.h"
#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"
#include "tests/support/deletion_maker.h"

namespace {

using namespace testing_support;

// customer: 400 rows, every fourth deleted (secure_delete off). b and c: the same
// shape, 300 rows each, both roots zeroed after writing: their leaves fit both
// tables equally and go to lost and found.
class RecoveredInTheWindow : public ::testing::Test, public StandInSession {
 protected:
  void SetUp() override {
    const auto file = dir_ / "recover.db";
    Sqlite(file, R"(PRAGMA page_size=1024; PRAGMA secure_delete=OFF;
CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT, city TEXT);
CREATE TABLE b(id INTEGER PRIMARY KEY, word TEXT, qty INTEGER);
CREATE TABLE c(k INTEGER PRIMARY KEY, label TEXT, amount INTEGER);
CREATE VIEW v AS SELECT * FROM customer;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<400)
INSERT INTO customer SELECT i, 'customer ' || i, 'city ' || (i % 17) FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)
INSERT INTO b SELECT i, 'word ' || i, i * 3 FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)
INSERT INTO c SELECT i, 'label ' || i, i * 5 FROM s;
DELETE FROM customer WHERE id % 4 = 0;
)");
    Bytes image = ReadBytes(file);
    for (const char* table : {"b", "c"}) {
      const uint32_t root = static_cast<uint32_t>(
          std::stoul(Sqlite(file, std::string("SELECT rootpage FROM sqlite_master WHERE name='") + table + "';")));
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((root - 1) * 1024), 1024, 0);
    }
    WriteBytes(file, image);
    host_.TranscribeRows(false);
    settings_ = ProbeSettings(file);
    OpenAndWait(host_, controller_, settings_);
  }

  TreeItem RecoveredItemOf(std::u16string_view table) {
    const TreeItem item = FindObject(host_, kTablesGroup, table);
    const std::vector<TreeItem> children = host_.Node(item).children;
    return children.size() == 1 ? children[0] : kNoTreeItem;
  }

  TempDir dir_;
};

TEST_F(RecoveredInTheWindow, TableItemHoldsItsRecoveredRowsWithTheirOrigins) {
  const TreeItem item = RecoveredItemOf(u"customer");
  ASSERT_NE(item, kNoTreeItem);
  const CString text = host_.Node(item).text;
  EXPECT_TRUE(text.starts_with(u"customer (recovered ")) << U8(text);
  EXPECT_LE(host_.Node(item).data, kRecoveredItemDataBase);

  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"id< P.K >", u"name", u"city", u"Origin"}));
  const auto rows = host_.DeliveredRows();
  // Every fourth of 400 was deleted; the scan finds at least nine in ten of them.
  EXPECT_GE(rows.size(), 90u);
  EXPECT_EQ(text, u"customer (recovered " + platform::ToDecimal(static_cast<int64_t>(rows.size())) + u")");
  size_t deleted = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    EXPECT_TRUE(row[1].starts_with(u"customer ")) << U8(row[1]);
    const CString& origin = row[3];
    EXPECT_TRUE(origin.starts_with(u"free block at page ") || origin.starts_with(u"freelist page "))
        << U8(origin);
    deleted += origin.find(u", deleted") != CString::npos ? 1 : 0;
  }
  EXPECT_GE(deleted, 90u);
  EXPECT_EQ(host_.Caption(), text + u"[" + platform::ToDecimal(static_cast<int64_t>(rows.size())) + u"]");
}

TEST_F(RecoveredInTheWindow, LiveRowsAndExistingItemsStayAsTheyWere) {
  const std::vector<TreeItem> top = host_.TopLevelItems();
  ASSERT_EQ(top.size(), 1u);
  const std::vector<TreeItem> groups = host_.Node(top[0]).children;
  ASSERT_EQ(groups.size(), 5u);
  const std::vector<std::u16string> texts{u"TABLES  ", u"INDEXES  ", u"VIEWS  ", u"TRIGGERS  ",
                                          u"LOST AND FOUND  "};
  const std::vector<int32_t> data{kTablesItemData, kIndexesItemData, kViewsItemData,
                                  kTriggersItemData, kLostAndFoundItemData};
  for (size_t i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(host_.Node(groups[i]).text, texts[i]);
    EXPECT_EQ(host_.Node(groups[i]).data, data[i]);
  }
  EXPECT_EQ(host_.GroupChildren(kTablesGroup), (std::vector<CString>{u" customer", u" b", u" c"}));
  const TreeItem customer = FindObject(host_, kTablesGroup, u"customer");
  EXPECT_EQ(host_.Node(customer).data, 0);
  ASSERT_EQ(ClickAndWait(host_, controller_, customer), 1);
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"id< P.K >", u"name", u"city"}));
  EXPECT_EQ(host_.RowCount(), 300);
  // The zeroed roots leave b and c without live rows and without recovered items.
  EXPECT_EQ(RecoveredItemOf(u"b"), kNoTreeItem);
  EXPECT_EQ(RecoveredItemOf(u"c"), kNoTreeItem);
}

TEST_F(RecoveredInTheWindow, LostAndFoundSetsListTheirRows) {
  const TreeItem group = host_.Session().LostAndFoundItem;
  ASSERT_NE(group, kNoTreeItem);
  const std::vector<TreeItem> sets = host_.Node(group).children;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(host_.Node(sets[0]).text, u"lost_and_found_1 (3 columns, 600 rows)");
  EXPECT_EQ(host_.Node(sets[0]).data, 0);
  ASSERT_EQ(ClickAndWait(host_, controller_, sets[0]), 1);
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"c0", u"c1", u"c2", u"Origin"}));
  const auto rows = host_.DeliveredRows();
  ASSERT_EQ(rows.size(), 600u);
  for (const auto& row : rows) {
    EXPECT_TRUE(row[1].starts_with(u"word ") || row[1].starts_with(u"label ")) << U8(row[1]);
    EXPECT_TRUE(row[3].starts_with(u"orphan page ") && row[3].ends_with(u", unknown, whole record")) << U8(row[3]);
  }
}

// A dropped table is an item of the LOST AND FOUND group with its own columns.
class DroppedInTheWindow : public ::testing::Test, public StandInSession {
 protected:
  TempDir dir_;
};

TEST_F(DroppedInTheWindow, ADroppedTableListsItsRowsUnderLostAndFound) {
  const auto file = dir_ / "dropped.db";
  MakeDroppedTableFile(file, false);
  host_.TranscribeRows(false);
  OpenAndWait(host_, controller_, ProbeSettings(file));
  const TreeItem group = host_.Session().LostAndFoundItem;
  ASSERT_NE(group, kNoTreeItem);
  const std::vector<TreeItem> sets = host_.Node(group).children;
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(host_.Node(sets[0]).text,
            u"dropped table gone (recovered " + platform::ToDecimalU(testing_support::kGoneRows) + u")");
  ASSERT_EQ(ClickAndWait(host_, controller_, sets[0]), 1);
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"id", u"word", u"amount", u"Origin"}));
  EXPECT_EQ(host_.DeliveredRows().size(), static_cast<size_t>(testing_support::kGoneRows));
}

// A format 2.1 file's deleted rows come under its table's item the same way.
class RecoveredFormat2InTheWindow : public ::testing::Test, public StandInSession {};

TEST_F(RecoveredFormat2InTheWindow, TableItemHoldsItsDeletedRows) {
  host_.TranscribeRows(false);
  OpenAndWait(host_, controller_, ProbeSettings(DataFile("format2/deleted.db")));
  const std::vector<CString> tables = host_.GroupChildren(kTablesGroup);
  ASSERT_EQ(tables.size(), 1u);
  const TreeItem table = FindObject(host_, kTablesGroup, tables[0]);
  const std::vector<TreeItem> children = host_.Node(table).children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(host_.Node(children[0]).text.ends_with(u" (recovered 813)")) << U8(host_.Node(children[0]).text);
  ASSERT_EQ(ClickAndWait(host_, controller_, children[0]), 1);
  EXPECT_EQ(host_.Columns().back(), u"Origin");
  EXPECT_EQ(host_.DeliveredRows().size(), 813u);
}

}  // namespace
