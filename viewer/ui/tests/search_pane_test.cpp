// Search all tables in the window: Ctrl+Shift+F, a text found in a deleted row of
// one table (its recovered rows) and a live row of another, each hit opened at its
// row by a click or Enter; a number found as an integer value; no hit said so.
#include <QAbstractItemModelTester>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "viewer/row_store.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/search_pane.h"
#include "viewer/ui/search_results_model.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;

// note: 60 rows; 17 holds the text and is deleted after its neighbour 18, whose
// cell lies just before it: 17's space joins 18's free block, so no free block
// header is written over 17's cell and it keeps its row id. memo: 300 live rows,
// 123 holds the text, 211 the number 918273.
class SearchAllTables : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_ / "search.db";
    Sqlite(db_, "PRAGMA page_size=1024; PRAGMA secure_delete=OFF;"
                "CREATE TABLE note(id INTEGER PRIMARY KEY, body TEXT);"
                "CREATE TABLE memo(id INTEGER PRIMARY KEY, title TEXT, amount INTEGER);"
                "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<60)"
                "  INSERT INTO note SELECT i, CASE i WHEN 17 THEN 'meet at the Quokka Marmalade stall'"
                "                                   ELSE 'note ' || i END FROM s;"
                "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)"
                "  INSERT INTO memo SELECT i, 'memo ' || i, i * 3 FROM s;"
                "UPDATE memo SET title = 'buy quokka marmalade' WHERE id = 123;"
                "UPDATE memo SET amount = 918273 WHERE id = 211;"
                "DELETE FROM note WHERE id = 18; DELETE FROM note WHERE id = 17;");
    h_.OpenAndWait(db_);
  }

  SearchPane& Pane() { return *h_.window().Search(); }
  SearchResultsModel& Hits() { return *Pane().Model(); }
  RecordListModel& List() { return *h_.window().RecordModel(); }
  QString HitText(int row, int column) { return Hits().index(row, column).data().toString(); }

  // Ctrl+Shift+F, the needle typed, Enter; waits for the outcome.
  void Search(const QString& needle) {
    h_.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h_.window()));
    QTest::keyClick(&h_.window(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(h_.window().SearchDock()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane().NeedleBox()->hasFocus(); }, 2000));
    QTest::keyClicks(Pane().NeedleBox(), needle);
    QTest::keyClick(Pane().NeedleBox(), Qt::Key_Return);
    ASSERT_TRUE(h_.WaitIdle());
    ASSERT_FALSE(Pane().StopButton()->isEnabled());
  }

  // The list's current cell once the hit's row is shown there.
  QModelIndex OpenedCell() {
    h_.WaitIdle();
    QTest::qWaitFor([&] { return h_.window().RecordList()->currentIndex().isValid(); }, 5000);
    return h_.window().RecordList()->currentIndex();
  }

  TempDir dir_;
  std::filesystem::path db_;
  BoxAnswerer answerer_;
  MainWindowHarness h_;
  QAbstractItemModelTester checker_{h_.window().Search()->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SearchAllTables, FindsARecoveredAndALiveRowAndOpensEachAtItsRow) {
  Search("Quokka MARMALADE");
  EXPECT_EQ(Pane().StatusLine()->text(), "2 hits for \"Quokka MARMALADE\" in 2 tables.");
  ASSERT_EQ(Hits().rowCount(), 2);

  QTreeWidgetItem* note = h_.Object(kTablesGroup, "note");
  QTreeWidgetItem* memo = h_.Object(kTablesGroup, "memo");
  ASSERT_TRUE(note != nullptr && memo != nullptr);
  ASSERT_EQ(note->childCount(), 1);
  struct Case {
    int hit;
    QString table;
    QTreeWidgetItem* item;
    QString row_id;
    int column;
    QString value;
    bool by_keyboard;
  };
  // Live tables come first, then the recovered ones.
  const Case cases[] = {
      {0, "memo", memo, "123", 1, "buy quokka marmalade", false},
      {1, "note__recovered", note->child(0), "17", 1, "meet at the Quokka Marmalade stall", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.toStdString());
    EXPECT_EQ(HitText(c.hit, SearchResultsModel::kTableColumn), c.table);
    EXPECT_EQ(HitText(c.hit, SearchResultsModel::kRowIdColumn), c.row_id);
    EXPECT_EQ(HitText(c.hit, SearchResultsModel::kColumnColumn), c.table == "memo" ? "title" : "body");
    // The match is marked where it stands in the excerpt.
    const QString excerpt = HitText(c.hit, SearchResultsModel::kExcerptColumn);
    const QPoint match = Hits().index(c.hit, SearchResultsModel::kExcerptColumn)
                             .data(SearchResultsModel::kMatchRole).toPoint();
    EXPECT_EQ(excerpt.mid(match.x(), match.y()).toLower(), "quokka marmalade") << excerpt.toStdString();

    QTableView& results = *Pane().Results();
    const QModelIndex hit = Hits().index(c.hit, SearchResultsModel::kExcerptColumn);
    if (c.by_keyboard) {
      results.setFocus();
      results.setCurrentIndex(hit);
      QTest::keyClick(&results, Qt::Key_Return);
    } else {
      QTest::mouseClick(results.viewport(), Qt::LeftButton, Qt::NoModifier, results.visualRect(hit).center());
    }
    const QModelIndex cell = OpenedCell();
    ASSERT_TRUE(cell.isValid());
    const int row = List().ListRowOf(cell);
    EXPECT_EQ(h_.tree().currentItem(), c.item);
    EXPECT_TRUE(c.item->isSelected());
    EXPECT_EQ(cell.column(), c.column);
    EXPECT_EQ(ToQString(List().CellText(row, c.column)), c.value);
    const StoredRowInfo info = List().Store().DeliveredInfo(List().DeliveredIndexOf(row));
    EXPECT_TRUE(info.has_row_id);
    EXPECT_EQ(QString::number(info.row_id), c.row_id);
    EXPECT_TRUE(h_.window().RecordList()->selectionModel()->isRowSelected(cell.row(), {}));
    EXPECT_TRUE(h_.window().RecordList()->viewport()->rect().intersects(
        h_.window().RecordList()->visualRect(cell)));
  }
}

TEST_F(SearchAllTables, ANumberFindsAnIntegerValue) {
  Search("918273");
  ASSERT_EQ(Hits().rowCount(), 1);
  EXPECT_EQ(HitText(0, SearchResultsModel::kTableColumn), "memo");
  EXPECT_EQ(HitText(0, SearchResultsModel::kRowIdColumn), "211");
  EXPECT_EQ(HitText(0, SearchResultsModel::kColumnColumn), "amount");
  EXPECT_EQ(HitText(0, SearchResultsModel::kExcerptColumn), "918273");

  QTableView& results = *Pane().Results();
  const QModelIndex hit = Hits().index(0, SearchResultsModel::kTableColumn);
  QTest::mouseClick(results.viewport(), Qt::LeftButton, Qt::NoModifier, results.visualRect(hit).center());
  const QModelIndex cell = OpenedCell();
  ASSERT_TRUE(cell.isValid());
  const int row = List().ListRowOf(cell);
  EXPECT_EQ(cell.column(), 2);
  EXPECT_EQ(List().CellType(row, 2), ValueType::Integer);
  EXPECT_EQ(ToQString(List().CellText(row, 0)), "211");
}

TEST_F(SearchAllTables, NoHitIsSaidSo) {
  Search("no such words");
  EXPECT_EQ(Hits().rowCount(), 0);
  EXPECT_EQ(Pane().StatusLine()->text(), "No table holds \"no such words\".");
}

}  // namespace
