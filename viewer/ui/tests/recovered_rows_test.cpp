// Recovered rows in the window are rows like live ones: typed values that sort by
// value and align as numbers, a Value pane that names the type and the place the
// Origin column names, and a selection exported with its values, not its texts.
// The rows are deleted ones of a table made by sqlite3 (secure_delete off).
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <fstream>
#include <sstream>

#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_commands.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/record_search_bar.h"
#include "tests/support/deletion_maker.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/value_pane.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;

constexpr int kQty = 2;
constexpr int kPrice = 3;
constexpr int kOrigin = 4;

class RecoveredRowsInTheList : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_ / "deleted.db";
    // qty as text sorts otherwise than as a number (100 < 11 < 9); price is a
    // whole-number real.
    Sqlite(db_, "PRAGMA page_size=1024; PRAGMA secure_delete=OFF;"
                "CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);"
                "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)"
                "  INSERT INTO item SELECT i, 'item ' || i, (i * 37) % 101, i FROM s;"
                "DELETE FROM item WHERE id % 3 = 0;");
    h_.OpenAndWait(db_);
    QTreeWidgetItem* table = h_.Object(kTablesGroup, "item");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->childCount(), 1);
    h_.ClickLabel(table->child(0));
    ASSERT_TRUE(h_.WaitIdle());
    ASSERT_GE(Model().ListRowCount(), 50);
    ASSERT_EQ(Model().Headings(), (QStringList{"id< P.K >", "name", "qty", "price", "Origin", ""}));
  }

  RecordListModel& Model() { return *h_.window().RecordModel(); }
  CZorvikListCtrl& List() { return *h_.window().RecordList(); }
  QString Text(int row, int column) { return ToQString(Model().CellText(row, column)); }

  TempDir dir_;
  std::filesystem::path db_;
  BoxAnswerer answerer_;
  MainWindowHarness h_;
};

TEST_F(RecoveredRowsInTheList, NumbersAreTypedAlignedAndSortByValue) {
  for (int row = 0; row < Model().ListRowCount(); ++row) {
    ASSERT_TRUE(Text(row, 1).startsWith("item ")) << Text(row, 1).toStdString();
    EXPECT_EQ(Model().CellType(row, kQty), ValueType::Integer) << row;
    EXPECT_EQ(Model().CellType(row, kPrice), ValueType::Real) << row;
    EXPECT_EQ(Model().CellType(row, kOrigin), ValueType::Text) << row;
    const auto alignment = Model().index(row, kQty).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_TRUE(alignment & Qt::AlignRight) << row;
  }

  h_.window().ListTools()->Arranger()->CycleSort(kQty);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().Arranged(); }, 5000));
  bool text_order_differs = false;
  for (int row = 1; row < Model().ListRowCount(); ++row) {
    EXPECT_LE(Text(row - 1, kQty).toLongLong(), Text(row, kQty).toLongLong()) << row;
    text_order_differs |= Text(row - 1, kQty) > Text(row, kQty);
  }
  EXPECT_TRUE(text_order_differs) << "the values do not tell a numeric sort from a text sort";
}

TEST_F(RecoveredRowsInTheList, ValuePaneNamesTheTypeAndThePlaceTheOriginColumnNames) {
  ValuePane& pane = *h_.window().ListTools()->Values();
  int checked = 0;
  for (int row = 0; row < Model().ListRowCount(); ++row) {
    // "free block at page P offset O, deleted" or "freelist page P, deleted".
    const QStringList origin = Text(row, kOrigin).split(QRegularExpression("[ ,]+"));
    const qsizetype page_word = origin.indexOf("page");
    ASSERT_GE(page_word, 0) << Text(row, kOrigin).toStdString();
    const QString page = origin.value(page_word + 1);
    List().SetCurrentListRow(row, kQty);
    // Numbers in the pane are grouped (1,004).
    const QString summary = pane.Summary()->text().remove(QRegularExpression("(?<=\\d),(?=\\d)"));
    EXPECT_TRUE(summary.contains("Column qty: integer (64-bit), " + Text(row, kQty))) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Read from recovered from ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("page " + page + ", cell at offset")) << summary.toStdString();
    // deleted, older copy, unknown; then what was rebuilt ("; column 0 uncertain").
    const QString status = Text(row, kOrigin).section(u';', 0, 0).section(QStringLiteral(", "), -1);
    EXPECT_TRUE(summary.endsWith(status)) << summary.toStdString();
    if (origin.first() == "free") {
      EXPECT_TRUE(summary.contains("recovered from free space, page " + page + ", cell at offset " +
                                   origin.value(page_word + 3)))
          << summary.toStdString();
    }
    if (Model().CellType(row, 0) == ValueType::Integer)
      EXPECT_TRUE(summary.contains("Row id " + Text(row, 0))) << summary.toStdString();
    ++checked;
  }
  EXPECT_GE(checked, 50);

  List().setCurrentIndex(Model().index(0, kPrice));
  EXPECT_TRUE(pane.Summary()->text().startsWith("Column price: real (64-bit floating point), "))
      << pane.Summary()->text().toStdString();
}

TEST_F(RecoveredRowsInTheList, CopyGivesTheListsTextsAndExportTheValues) {
  List().setFocus();
  List().selectRow(0);
  List().selectionModel()->select(Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  RecordListCommands& commands = *h_.window().ListTools()->Commands();

  QString shown, exported;
  for (int row : {0, 1}) {
    QStringList cells, fields;
    for (int column = 0; column < kOrigin + 1; ++column) cells << Text(row, column);
    shown += cells.join('\t') + '\n';
    // The values: NULL empty, the real as the shortest text that reads back.
    const long long number = Text(row, 1).mid(5).toLongLong();
    fields << (Model().CellType(row, 0) == ValueType::Null ? QString() : Text(row, 0)) << '"' + Text(row, 1) + '"'
           << QString::number(number * 37 % 101) << QString::number(number) + ".0"
           << '"' + Text(row, kOrigin) + '"';
    exported += fields.join(',') + "\r\n";
  }
  QApplication::clipboard()->clear();
  commands.CopyAction()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), shown);

  const auto out = dir_ / "selection.csv";
  commands.SetSavePathAsker([&](QWidget*) { return QString::fromStdString(out.string()); });
  commands.ExportAction()->trigger();
  std::ifstream file(out);
  std::stringstream written;
  written << file.rdbuf();
  EXPECT_EQ(QString::fromStdString(written.str()), "id,name,qty,price,Origin\r\n" + exported);
}

// The least certain rows can be hidden: items has no row-id column, so a freed
// cell of a short row loses its first serial type and its code is guessed. The box
// is offered for a recovered list only; checked, it leaves out exactly the rows
// whose Origin says "values guessed", and the count line says how many remain.
TEST(RecoveredRowsCertainty, GuessedRowsCanBeHidden) {
  TempDir dir;
  const auto db = dir / "items.db";
  testing_support::MakeDeletionFile(db, testing_support::DeletionScenarios()[0], false);
  BoxAnswerer answerer;
  MainWindowHarness h;
  h.OpenAndWait(db);
  RecordSearchBar& bar = *h.window().ListTools()->SearchBar();
  RecordListModel& model = *h.window().RecordModel();
  QTreeWidgetItem* table = h.Object(kTablesGroup, "items");
  ASSERT_NE(table, nullptr);
  h.ClickLabel(table);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_FALSE(bar.HideGuessedBox()->isVisibleTo(&bar)) << "offered for live rows";

  ASSERT_EQ(table->childCount(), 1);
  h.ClickLabel(table->child(0));
  ASSERT_TRUE(h.WaitIdle());
  ASSERT_TRUE(bar.HideGuessedBox()->isVisibleTo(&bar));
  const int origin = model.TableColumnCount() - 1;
  const int all = model.ListRowCount();
  int guessed = 0;
  for (int row = 0; row < all; ++row)
    guessed += ToQString(model.CellText(row, origin)).contains("values guessed") ? 1 : 0;
  ASSERT_GT(guessed, 0);
  ASSERT_LT(guessed, all);

  bar.HideGuessedBox()->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.Arranged(); }, 5000));
  ASSERT_EQ(model.ListRowCount(), all - guessed);
  for (int row = 0; row < model.ListRowCount(); ++row)
    EXPECT_FALSE(ToQString(model.CellText(row, origin)).contains("values guessed")) << row;
  EXPECT_EQ(bar.CountLabel()->text(), QString("%1 of %2 rows").arg(all - guessed).arg(all));

  bar.HideGuessedBox()->setChecked(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.Arranged(); }, 5000));
  EXPECT_EQ(model.ListRowCount(), all);
}

}  // namespace
