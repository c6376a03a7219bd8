// A table one of whose leaves no pointer reaches any more (its parent's pointer
// names the parent itself): the leaf's rows are read as the table's own, and in the
// window each keeps where it came from: the Value pane names the orphan page for a
// row of that leaf, and the table's b-tree for the others.
#include <QLabel>

#include "tests/support/damage_maker.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/value_pane.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::DamageMaker;
using testing_support::Sqlite;
using testing_support::TempDir;

// The row id of the first cell of table leaf `page` (payload length, then row id,
// both varints).
int64_t FirstRowId(DamageMaker& maker, uint32_t page) {
  testing_support::Format3Pages pages = maker.pages();
  size_t at = pages.PageStart(page) + pages.CellOffset(page, 0);
  while (maker.image().at(at) & 0x80) ++at;  // past the payload length
  ++at;
  int64_t id = 0;
  for (int i = 0; i < 9; ++i) {
    const uint8_t byte = maker.image().at(at++);
    id = (id << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return id;
}

TEST(OrphanRowsInTheWindow, ValuePaneNamesTheOrphanPageARowCameFrom) {
  TempDir dir;
  const std::filesystem::path healthy = dir / "healthy.db";
  Sqlite(healthy, R"sql(PRAGMA page_size=1024;
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)
  INSERT INTO t1 SELECT i, 'name-' || i FROM c;
)sql");
  DamageMaker maker(healthy);
  uint32_t target = 0;
  const uint32_t orphan = maker.RedirectChild("t1", DamageMaker::Redirect::ToItsOwnPage, "", target);
  const int64_t orphan_id = FirstRowId(maker, orphan);
  const std::filesystem::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  BoxAnswerer answerer;
  MainWindowHarness h;
  h.OpenAndWait(damaged);
  QTreeWidgetItem* table = h.Object(kTablesGroup, "t1");
  ASSERT_NE(table, nullptr);
  h.ClickLabel(table);
  ASSERT_TRUE(h.WaitIdle());
  RecordListModel& model = *h.window().RecordModel();
  ASSERT_EQ(model.ListRowCount(), 2000);
  auto summary_of = [&](int64_t id) {
    const CString wanted = platform::Widen(std::to_string(id));
    for (int r = 0; r < model.ListRowCount(); ++r) {
      if (model.CellText(r, 0) != wanted) continue;
      h.window().RecordList()->SetCurrentListRow(r, 1);
      h.WaitIdle();
      return h.window().ListTools()->Values()->Summary()->text().toStdString();
    }
    return std::string("no row ") + std::to_string(id);
  };
  const std::string from_orphan = summary_of(orphan_id);
  EXPECT_NE(from_orphan.find("recovered from an orphan page, page " + std::to_string(orphan) + ", cell at offset"),
            std::string::npos)
      << from_orphan;
  const std::string from_tree = summary_of(1);
  EXPECT_NE(from_tree.find("Read from the table's b-tree, page "), std::string::npos) << from_tree;
  EXPECT_EQ(from_tree.find("orphan"), std::string::npos) << from_tree;
}

}  // namespace
