// Numbers that are dates, in the window: the Value pane's readings of a selected
// integer or real (and the real's own text), and a list column shown as dates
// through its heading's menu, remembered per table.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <cstdlib>
#include <ctime>

#include "viewer/ui/date_columns.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/value_pane.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;

// Local time two hours east of UTC, whatever the machine's zone.
class FixedZone {
 public:
  FixedZone() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    setenv("TZ", "XYZ-2", 1);
    tzset();
  }
  ~FixedZone() {
    if (saved_.empty()) unsetenv("TZ");
    else setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  std::string saved_;
};

class DatesInTheWindow : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_ / "dates.db";
    Sqlite(db_, "CREATE TABLE visits(id INTEGER PRIMARY KEY, seen, amount);"
                "INSERT INTO visits VALUES (1, 1700000000, 2929.246);"
                "INSERT INTO visits VALUES (2, 13345000000000000, 720000000.25);"
                "INSERT INTO visits VALUES (3, 'yesterday', NULL);"
                "CREATE TABLE other(id INTEGER PRIMARY KEY, seen);"
                "INSERT INTO other VALUES (1, 1700000000);");
    h_.OpenAndWait(db_);
    Load("visits");
    ASSERT_EQ(Model().ListRowCount(), 3);
  }

  void Load(const QString& table) {
    QTreeWidgetItem* item = h_.Object(kTablesGroup, table);
    ASSERT_NE(item, nullptr);
    h_.ClickLabel(item);
    ASSERT_TRUE(h_.WaitIdle());
  }
  RecordListModel& Model() { return *h_.window().RecordModel(); }
  ValuePane& Pane() { return *h_.window().ListTools()->Values(); }
  int RowOf(int id) {
    for (int r = 0; r < Model().ListRowCount(); ++r)
      if (Model().CellText(r, 0) == platform::Widen(std::to_string(id))) return r;
    return -1;
  }
  QString Shown(int id, int column) { return Model().data(Model().index(RowOf(id), column)).toString(); }
  void Select(int id, int column) { h_.window().RecordList()->setCurrentIndex(Model().index(RowOf(id), column)); }
  // Triggers the entry `text` of column `column`'s heading menu.
  void Choose(int column, const QString& text) {
    std::unique_ptr<QMenu> menu(h_.window().ListTools()->Dates()->MenuFor(column));
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (action->text() == text) return action->trigger();
    FAIL() << "no menu entry " << text.toStdString();
  }

  FixedZone zone_;
  TempDir dir_;
  std::filesystem::path db_;
  BoxAnswerer answerer_;
  MainWindowHarness h_;
};

TEST_F(DatesInTheWindow, ValuePaneListsThePlausibleDatesInUtcAndLocalTime) {
  struct Case {
    int id, column;
    QString dates;  // empty: the dates line is hidden
  };
  const Case cases[] = {
      {1, 1,
       "As a date (1990 to 2040):\n"
       "Unix seconds: 2023-11-14 22:13:20 UTC, local 2023-11-15 00:13:20 +02:00"},
      {2, 1,
       "As a date (1990 to 2040):\n"
       "WebKit/Chrome microseconds: 2023-11-21 00:26:40 UTC, local 2023-11-21 02:26:40 +02:00"},
      {2, 2,
       "As a date (1990 to 2040):\n"
       "Unix seconds: 1992-10-25 08:00:00.250 UTC, local 1992-10-25 10:00:00.250 +02:00\n"
       "Mac absolute time: 2023-10-26 08:00:00.250 UTC, local 2023-10-26 10:00:00.250 +02:00"},
      {1, 2,  // early in Mac absolute time only
       "As a date (1990 to 2040):\n"
       "Mac absolute time: 2001-01-01 00:48:49.246 UTC, local 2001-01-01 02:48:49.246 +02:00"},
      {3, 1, ""},  // a text
      {3, 2, ""},  // NULL
  };
  for (const Case& c : cases) {
    Select(c.id, c.column);
    EXPECT_EQ(Pane().Dates()->isVisibleTo(&Pane()), !c.dates.isEmpty()) << c.id << "/" << c.column;
    EXPECT_EQ(Pane().Dates()->text(), c.dates) << c.id << "/" << c.column;
  }
}

// The Value pane gives a real back as the file holds it; the list keeps "%lf".
TEST_F(DatesInTheWindow, ValuePaneShowsARealInItsShortestText) {
  Select(1, 2);
  EXPECT_EQ(Pane().TextView()->toPlainText(), "2929.246");
  EXPECT_TRUE(Pane().Summary()->text().contains("real (64-bit floating point), 2929.246\n"))
      << Pane().Summary()->text().toStdString();
  EXPECT_EQ(Shown(1, 2), "2929.246000");
  EXPECT_EQ(ShortestRealText(0.1), "0.1");
  EXPECT_EQ(ShortestRealText(1e300), "1e+300");
  EXPECT_EQ(ShortestRealText(-0.0), "-0");
}

TEST_F(DatesInTheWindow, AColumnShownAsDatesIsRememberedForItsTable) {
  const int narrow = h_.window().RecordList()->columnWidth(1);
  Choose(1, "Date: Unix seconds");
  EXPECT_EQ(Shown(1, 1), "2023-11-14 22:13:20 UTC");
  EXPECT_GT(h_.window().RecordList()->columnWidth(1), narrow);  // the date fits
  EXPECT_EQ(Shown(2, 1), "13345000000000000");  // no date in years 1 to 9999
  EXPECT_EQ(Shown(3, 1), "yesterday");
  EXPECT_EQ(Model().CellText(RowOf(1), 1), u"1700000000");  // what Copy takes
  EXPECT_EQ(Model().headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "Shown as dates: Unix seconds, in UTC");
  EXPECT_EQ(Shown(1, 2), "2929.246000");  // the other columns stay

  Choose(2, "Date: Mac absolute time");
  EXPECT_EQ(Shown(2, 2), "2023-10-26 08:00:00.250 UTC");

  // Another table with a column of the same name shows numbers; this one, loaded
  // again, its dates.
  Load("other");
  EXPECT_EQ(Shown(1, 1), "1700000000");
  Load("visits");
  EXPECT_EQ(Shown(1, 1), "2023-11-14 22:13:20 UTC");
  EXPECT_EQ(Shown(2, 2), "2023-10-26 08:00:00.250 UTC");

  // The menu marks the choice, and "Number" takes it back for good.
  std::unique_ptr<QMenu> menu(h_.window().ListTools()->Dates()->MenuFor(1));
  ASSERT_NE(menu, nullptr);
  QStringList checked;
  for (QAction* action : menu->actions())
    if (action->isChecked()) checked << action->text();
  EXPECT_EQ(checked, QStringList{"Date: Unix seconds"});
  EXPECT_EQ(h_.window().ListTools()->Dates()->MenuFor(Model().TableColumnCount()), nullptr);  // the filler

  Choose(1, "Number");
  EXPECT_EQ(Shown(1, 1), "1700000000");
  Load("visits");
  EXPECT_EQ(Shown(1, 1), "1700000000");
  EXPECT_EQ(Shown(2, 2), "2023-10-26 08:00:00.250 UTC");
}

}  // namespace
