// The window in daily use: its title names the file read, the objects tree walked
// with the keyboard loads what it lands on, Export table proposes the table shown,
// Stop's question goes away with the work it was about, and the tree's check boxes
// choose the tables Save recovered database writes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <map>

#include "viewer/ui/caption_bar.h"
#include "viewer/ui/file_view.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/tests/main_window_harness.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;
namespace fs = std::filesystem;

const QString kConfirmStop = QStringLiteral("Are you sure to stop the running process?");

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Three tables of 1, 2 and 3 rows; an index on the second.
fs::path MakeThree(const TempDir& dir) {
  const fs::path db = dir / "three.db";
  Sqlite(db,
         "CREATE TABLE one(a); INSERT INTO one VALUES (1);"
         "CREATE TABLE two(b); INSERT INTO two VALUES (1), (2);"
         "CREATE INDEX two_b ON two(b);"
         "CREATE TABLE three(c); INSERT INTO three VALUES (1), (2), (3);");
  return db;
}

QString Caption(MainWindowHarness& h) { return h.window().Caption()->Text(); }

TEST(WindowMends, TitleNamesTheFileOnceRead) {
  TempDir dir;
  const fs::path db = MakeThree(dir);
  MainWindowHarness h;
  BoxAnswerer answerer;
  EXPECT_EQ(h.window().windowTitle(), QStringLiteral("Quorlex v18.0"));
  h.OpenAndWait(db);
  EXPECT_EQ(h.window().windowTitle(), QStringLiteral("three.db \u2014 Quorlex v18.0"));
}

// Arrow keys load the table they land on, as a click on its label does; the box
// of another table, clicked, selects it without loading, and Export table still
// proposes the table on show.
TEST(WindowMends, KeyboardLoadsTablesAndExportProposesTheTableShown) {
  TempDir dir;
  const fs::path db = MakeThree(dir);
  MainWindowHarness h;
  BoxAnswerer answerer;
  std::vector<QString> suggested;
  h.window().SetSaveDialogRunner([&](QWidget*, SaveKind, const QString& path) {
    suggested.push_back(path);
    return std::optional<SaveChoice>();
  });
  h.OpenAndWait(db);
  ObjectsTree& tree = h.tree();
  tree.setFocus();
  tree.Reselect(h.window().Session().GroupItems[kTablesGroup]);

  // The tables in the tree's order, each loaded as the selection reaches it.
  std::vector<QString> names, captions;
  for (int step = 0; step < 3; ++step) {
    QTest::keyClick(tree.viewport(), Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window().Session().LastLoadedItem == tree.Selected(); }, 5000));
    ASSERT_TRUE(h.WaitIdle());
    names.push_back(tree.currentItem()->text(0).trimmed());
    captions.push_back(Caption(h));
  }
  const std::map<QString, int> rows = {{"one", 1}, {"two", 2}, {"three", 3}};
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(rows.count(names[i]), 1u) << names[i].toStdString();
    EXPECT_EQ(captions[i].trimmed(), names[i] + "[" + QString::number(rows.at(names[i])) + "]");
  }

  // Up loads the middle table again; Enter on it loads it once more.
  QTest::keyClick(tree.viewport(), Qt::Key_Up);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Caption(h) == captions[1]; }, 5000));
  ASSERT_TRUE(h.WaitIdle());
  QTest::keyClick(tree.viewport(), Qt::Key_Return);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(Caption(h), captions[1]);

  QTreeWidgetItem* first = h.Object(kTablesGroup, names[0]);
  ASSERT_NE(first, nullptr);
  QStyleOptionViewItem option;
  option.initFrom(tree.viewport());
  option.rect = tree.visualItemRect(first);
  option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
  h.ClickAt(first, tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &tree).center());
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(tree.Selected(), tree.IdOf(first));
  EXPECT_EQ(first->checkState(0), Qt::Checked);
  EXPECT_EQ(Caption(h), captions[1]);

  h.Command(kExportTableCommand);
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0], Q(dir / (names[1].toStdString() + ".csv")));
  EXPECT_TRUE(answerer.texts().size() == 1) << "only the parse's completion box";
}

// Stop asked while a load runs, and left unanswered until the load has ended:
// the question closes by itself, and nothing is asked to stop.
TEST(WindowMends, StopQuestionGoesAwayWhenTheWorkEnds) {
  constexpr int kRows = 300000;
  TempDir dir;
  const fs::path db = dir / "big.db";
  Sqlite(db, "CREATE TABLE big(n INTEGER PRIMARY KEY, s TEXT);"
             "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " +
                 std::to_string(kRows) + ") INSERT INTO big SELECT i, 'v' || i FROM r;");
  MainWindowHarness h;
  bool asked = false;
  bool closed_by_itself = false;
  BoxAnswerer answerer([&](QMessageBox& box) {
    if (box.text() != kConfirmStop) return QMessageBox::NoButton;
    asked = true;
    if (!QTest::qWaitFor([&] { return h.window().Controller().IsIdle(); }, 20000)) return QMessageBox::No;
    closed_by_itself = QTest::qWaitFor([&] { return !box.isVisible(); }, 2000);
    return QMessageBox::Yes;
  });
  h.OpenAndWait(db);
  EXPECT_FALSE(h.window().Ribbon()->Button(kStopCommand)->isEnabled());
  h.ClickLabel(h.Object(kTablesGroup, "big"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.window().RecordModel()->ListRowCount() > 0; }, 20000));
  ASSERT_TRUE(h.window().Ribbon()->Button(kStopCommand)->isEnabled()) << "the load ended too soon";
  h.Command(kStopCommand);
  ASSERT_TRUE(h.WaitIdle());

  EXPECT_TRUE(asked);
  EXPECT_TRUE(closed_by_itself);
  EXPECT_FALSE(h.window().Session().StopRequested.load());
  EXPECT_EQ(h.window().RecordModel()->ListRowCount(), kRows);
  EXPECT_FALSE(h.window().Ribbon()->Button(kStopCommand)->isEnabled());
}

// The tables a written database holds, one name a line, sorted.
std::string TablesOf(const fs::path& db) {
  return Sqlite(db, "SELECT type || ' ' || name FROM sqlite_master ORDER BY type, name;");
}

TEST(WindowMends, CheckedTablesAreWhatSaveRecoveredDatabaseWrites) {
  TempDir dir;
  const fs::path db = MakeThree(dir);
  MainWindowHarness h;
  BoxAnswerer answerer;
  fs::path out;
  h.window().SetSaveDialogRunner([&](QWidget*, SaveKind, const QString&) {
    return std::optional<SaveChoice>(SaveChoice{platform::Utf8ToUtf16(out.string()), ExportFormat::Database});
  });
  h.OpenAndWait(db);
  QLabel* line = h.window().ObjectsView()->ChoiceLine();
  EXPECT_EQ(line->text(), "Save recovered database writes every table; check tables to choose.");

  out = dir / "all.db";
  h.Command(kSaveRecoveredCommand);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(TablesOf(out), "index two_b\ntable one\ntable three\ntable two\n");

  h.Object(kTablesGroup, "two")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(line->text(), "Save recovered database writes the checked table.");
  out = dir / "two.db";
  h.Command(kSaveRecoveredCommand);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(TablesOf(out), "index two_b\ntable two\n");
  EXPECT_EQ(Sqlite(out, "SELECT b FROM two ORDER BY b;"), "1\n2\n");

  h.Object(kTablesGroup, "one")->setCheckState(0, Qt::Checked);
  EXPECT_EQ(line->text(), "Save recovered database writes the 2 checked tables.");
  out = dir / "one_two.db";
  h.Command(kSaveRecoveredCommand);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(TablesOf(out), "index two_b\ntable one\ntable two\n");

  // The group's box checks and clears all of them at once.
  QTreeWidgetItem* tables = h.tree().Find(h.window().Session().GroupItems[kTablesGroup]);
  tables->setCheckState(0, Qt::Checked);
  EXPECT_EQ(line->text(), "Save recovered database writes the 3 checked tables.");
  tables->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(line->text(), "Save recovered database writes every table; check tables to choose.");
}

}  // namespace
