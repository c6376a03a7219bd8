// The main window end to end, with real files: start-up state, loads into the list
// and the SQL box, the busy refusals, message boxes asked by a worker, and the
// close sequence up to the process end.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <thread>

#include "viewer/ui/caption_bar.h"
#include "viewer/ui/output_wnd.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/status_bar.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/web_addresses.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::kParseDone;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;

const QString kWait = QStringLiteral("Please wait for the running process.");
const QString kStopFirst = QStringLiteral("Please stop the running process to continue the process.");
const QString kStopBeforeClose = QStringLiteral("Please stop the running process to close the application.");
const QString kConfirmClose = QStringLiteral("Do you want to close the application?");

// Three tables (the second with markup and a line break in its name, the third
// with a root page beyond the end of the file), an index, a view whose SQL holds
// markup and line breaks.
std::filesystem::path MakeShop(const TempDir& dir) {
  const auto db = dir / "shop.db";
  Sqlite(db,
         "CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT, c REAL);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25)"
         "  INSERT INTO t1 SELECT i, 'row ' || i, i * 0.5 FROM n;"
         "CREATE TABLE \"<i>t2</i>\nnext\"(x, y);"
         "INSERT INTO \"<i>t2</i>\nnext\" VALUES (1, '<img src=\"http://example.com/x.png\">'), (2, NULL), (3, 'z');"
         // Empty, so that no tree is left that fits t3 once its root is moved past the end.
         "CREATE TABLE t3(p, q);"
         "CREATE INDEX t1_b ON t1(b);"
         "CREATE VIEW v AS\n  SELECT '<b>bold</b>' AS tag,\n\ta FROM t1;"
         "PRAGMA writable_schema = ON;"
         "UPDATE sqlite_master SET rootpage = 999 WHERE name = 't3';");
  return db;
}

QString Caption(MainWindowHarness& h) { return h.window().Caption()->Text(); }

TEST(MainFrame, StartsEmptyWithItsFrame) {
  MainWindowHarness h;
  CMainFrame& w = h.window();
  EXPECT_EQ(w.windowTitle(), "Quorlex v18.0");
  EXPECT_EQ(Caption(h), "Select database file to continue the recovery process.");

  // The list is hidden with its filler column only; the SQL box is shown, empty.
  EXPECT_FALSE(w.RecordList()->isVisible());
  EXPECT_EQ(w.RecordModel()->Headings(), QStringList{""});
  EXPECT_EQ(w.RecordList()->columnWidth(0), 1500);
  EXPECT_TRUE(w.SqlBox()->isVisible());
  EXPECT_TRUE(w.SqlBox()->isReadOnly());
  EXPECT_TRUE(w.SqlBox()->toPlainText().isEmpty());
  EXPECT_FALSE(w.Progress()->isVisible());

  struct Command {
    int number;
    const char* text;
    const char* tooltip;
    bool enabled;
  };
  // The buttons carry the window's documented command numbers.
  static_assert(kOpenCommand == 313 && kStopCommand == 314 && kHelpCommand == 319 && kAboutCommand == 320 &&
                kUpgradeCommand == 332);
  for (const Command c : {Command{kOpenCommand, "Open", "Open database file", true},
                          Command{kStopCommand, "Stop", "Stop running process", false},
                          Command{kHelpCommand, "Help", "Help for Quorlex", true},
                          Command{kAboutCommand, "About", "About Quorlex", true},
                          Command{kUpgradeCommand, "Upgrade", "Upgrade", true}}) {
    QToolButton* button = w.Ribbon()->Button(c.number);
    ASSERT_NE(button, nullptr) << c.number;
    EXPECT_EQ(button->text(), c.text);
    EXPECT_EQ(button->toolTip(), c.tooltip);
    EXPECT_EQ(button->isEnabled(), c.enabled) << c.text;
    EXPECT_EQ(button->iconSize(), QSize(32, 32));
  }

  struct Pane {
    QDockWidget* pane;
    const char* title;
    Qt::DockWidgetArea area;
  };
  for (const Pane p : {Pane{w.ObjectsPane(), "SQLite Database Objects", Qt::LeftDockWidgetArea},
                       Pane{w.OutputPane(), "Output", Qt::BottomDockWidgetArea}}) {
    EXPECT_EQ(p.pane->windowTitle(), p.title);
    EXPECT_EQ(w.dockWidgetArea(p.pane), p.area);
    EXPECT_EQ(p.pane->features(), QDockWidget::DockWidgetMovable) << "never floating, never closable";
    EXPECT_EQ(p.pane->allowedAreas(), Qt::AllDockWidgetAreas);
  }

  // The log was opened as the window was created, named after the creation time.
  EXPECT_TRUE(h.log().IsOpen());
  EXPECT_TRUE(std::filesystem::exists(h.desktop() / "Quorlex_log_5-3-2024-9-7-3.txt"));
}

TEST(MainFrame, ProgressBarFollowsTheStatusBarWidth) {
  MainWindowHarness h;
  StatusBar* bar = h.window().Status();
  for (int width : {1400, 900, 500}) {
    h.window().resize(width, 700);
    QTest::qWait(20);
    EXPECT_EQ(h.window().Progress()->geometry(), QRect(250, 3, std::max(0, bar->width() - 560), 17)) << width;
  }
  EXPECT_EQ(bar->Pane()->text(), "Quorlex v18.0");
  EXPECT_EQ(bar->Link()->text(), QString::fromStdU16String(std::u16string(web_addresses::kMakerAddress)));
  bar->Link()->click();
  EXPECT_EQ(h.opened_urls(), std::vector<QString>{QString::fromStdU16String(std::u16string(web_addresses::kMakerPage))});
}

// The shop database opened, every box answered with OK.
class ShopOpen : public ::testing::Test {
 protected:
  void SetUp() override { h.OpenAndWait(db); }

  TempDir dir;
  const std::filesystem::path db = MakeShop(dir);
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
};

// The parsers report 64-bit ranges and positions; the bar shows their proportion.
TEST(MainFrame, ProgressNumbersFromAWorkerReachTheBarInProportion) {
  struct Case {
    uint64_t upper;
    uint64_t position;
    double shown;  // value / maximum of the bar
  };
  const Case cases[] = {
      {100, 40, 0.40},
      {0, 3, 0.0},  // an empty range: an empty bar, not a busy animation
      {10, 25, 1.0},
      {uint64_t{1} << 40, uint64_t{1} << 39, 0.5},
      {UINT64_MAX, UINT64_MAX / 4, 0.25},
  };
  MainWindowHarness h;
  QProgressBar* bar = h.window().Progress();
  for (const Case& c : cases) {
    std::thread worker([&] {
      h.window().SetProgressRange(c.upper);
      h.window().SetProgressPosition(c.position);
    });
    worker.join();
    h.window().Refresh();
    ASSERT_GT(bar->maximum(), bar->minimum()) << c.upper;
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_NEAR(static_cast<double>(bar->value()) / bar->maximum(), c.shown, 1e-6) << c.upper << " " << c.position;
  }
}

TEST_F(ShopOpen, TwoSuccessiveTableLoadsReplaceTheColumnsInFrontOfTheFiller) {

  QTreeWidgetItem* t1 = h.Object(kTablesGroup, "t1");
  ASSERT_NE(t1, nullptr);
  h.ClickLabel(t1);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(w.RecordModel()->Headings(), (QStringList{"a< P.K >", "b", "c", ""}));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(w.RecordList()->columnWidth(c), 120) << c;
  EXPECT_EQ(w.RecordList()->columnWidth(3), 1500);
  EXPECT_EQ(w.RecordModel()->ListRowCount(), 25);
  EXPECT_TRUE(w.RecordList()->isVisible());
  EXPECT_FALSE(w.SqlBox()->isVisible());
  EXPECT_EQ(Caption(h), t1->text(0) + "[25]");
  // The first row delivered first, then the rest from the last one back.
  EXPECT_EQ(w.RecordModel()->CellText(0, 1), u"row 1");
  EXPECT_EQ(w.RecordModel()->CellText(1, 1), u"row 25");
  EXPECT_EQ(w.RecordModel()->CellText(24, 1), u"row 2");

  QTreeWidgetItem* t2 = h.Object(kTablesGroup, "\"<i>t2</i> next\"");
  ASSERT_NE(t2, nullptr);
  h.ClickLabel(t2);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(w.RecordModel()->Headings(), (QStringList{"x", "y", ""}));
  EXPECT_EQ(w.RecordList()->columnWidth(2), 1500);
  EXPECT_EQ(w.RecordModel()->ListRowCount(), 3);
  // Markup in names and cells stays text.
  EXPECT_EQ(Caption(h), t2->text(0) + "[3]");
  EXPECT_EQ(w.RecordModel()->CellText(0, 1), u"<img src=\"http://example.com/x.png\">");

  // Every step went to the Output pane and the log, in order.
  const QStringList lines = w.Output()->Lines();
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.front(), QString::fromStdString(db.string()) + " File is selected for recovery....");
  EXPECT_EQ(lines.back(), "Scanning process completed for folder: " +
                              QString::fromStdU16String(h.tree().ItemText(h.tree().IdOf(t2))));
}

TEST_F(ShopOpen, AViewShowsItsStoredSqlAsPlainTextInTheSqlBox) {

  // A table first, so the switch back to the SQL box is seen.
  h.ClickLabel(h.Object(kTablesGroup, "t1"));
  ASSERT_TRUE(h.WaitIdle());
  QTreeWidgetItem* view = h.Object(kViewsGroup, "v");
  ASSERT_NE(view, nullptr);
  h.ClickLabel(view);
  ASSERT_TRUE(h.WaitIdle());

  EXPECT_FALSE(w.RecordList()->isVisible());
  EXPECT_TRUE(w.SqlBox()->isVisible());
  EXPECT_EQ(w.SqlBox()->toPlainText(), "CREATE VIEW v AS\n  SELECT '<b>bold</b>' AS tag,\n\ta FROM t1");
  EXPECT_EQ(w.RecordModel()->Headings(), QStringList{""});
  EXPECT_EQ(Caption(h), view->text(0));
}

// While a worker runs, every command is refused with its own message, nothing is
// started, and Stop is the one command enabled. The worker is held at a message
// box of its own (the parse's completion box, or a load's corruption message)
// while the commands are tried.
TEST(MainFrame, CommandsAreRefusedWhileAWorkerRuns) {
  TempDir dir;
  const auto db = MakeShop(dir);
  MainWindowHarness h;
  CMainFrame& w = h.window();

  struct Attempt {
    const char* name;
    std::function<void()> run;
    QString refusal;
  };
  const std::vector<Attempt> attempts = {
      {"open", [&] { h.Command(kOpenCommand); }, kWait},
      {"help", [&] { h.Command(kHelpCommand); }, kStopFirst},
      {"about", [&] { h.Command(kAboutCommand); }, kStopFirst},
      {"upgrade", [&] { h.Command(kUpgradeCommand); }, kStopFirst},
      {"close", [&] { w.close(); }, kStopBeforeClose},
      {"click on the root's label", [&] { h.ClickLabel(h.tree().topLevelItem(0)); }, kWait},
  };

  bool stop_enabled_while_busy = false;
  size_t tried_at = 0;
  BoxAnswerer answerer([&](QMessageBox& box) {
    if (box.text() == kParseDone) {
      stop_enabled_while_busy = w.Ribbon()->Button(kStopCommand)->isEnabled();
      tried_at = answerer.seen().size();
      for (const Attempt& a : attempts) a.run();
    }
    return QMessageBox::NoButton;
  });
  h.OpenAndWait(db);

  EXPECT_TRUE(stop_enabled_while_busy);
  // The refused click found no loaded item to go back to.
  EXPECT_EQ(h.tree().Selected(), kNoTreeItem);
  EXPECT_FALSE(w.Ribbon()->Button(kStopCommand)->isEnabled());
  const std::vector<QString> texts = answerer.texts();
  ASSERT_EQ(texts.size(), tried_at + attempts.size());
  for (size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(texts[tried_at + i], attempts[i].refusal) << attempts[i].name;
  for (const gui_testing::SeenBox& box : answerer.seen()) EXPECT_EQ(box.format, Qt::PlainText) << box.text.toStdString();
  EXPECT_EQ(h.dialogs_run(), 1);
  EXPECT_TRUE(h.opened_urls().empty());
  EXPECT_TRUE(h.exit_codes().empty());
  EXPECT_TRUE(w.isVisible());
}

TEST(MainFrame, AClickRefusedDuringALoadPutsTheSelectionBackOnTheLoadingItem) {
  TempDir dir;
  const auto db = MakeShop(dir);
  MainWindowHarness h;
  QTreeWidgetItem* t1 = nullptr;
  QTreeWidgetItem* t3 = nullptr;
  TreeItem selected_after_refusal = kNoTreeItem;
  QString refusal;
  BoxAnswerer answerer([&](QMessageBox& box) {
    // t3's root page lies beyond the file: the load stops at a message of its own.
    if (box.text() == "File is corrupted") {
      const size_t before = answerer.seen().size();
      h.ClickLabel(t1);
      selected_after_refusal = h.tree().Selected();
      if (answerer.seen().size() > before) refusal = answerer.seen()[before].text;
    }
    return QMessageBox::NoButton;
  });
  h.OpenAndWait(db);
  t1 = h.Object(kTablesGroup, "t1");
  t3 = h.Object(kTablesGroup, "t3");
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t3, nullptr);

  h.ClickLabel(t3);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(refusal, kWait);
  EXPECT_EQ(selected_after_refusal, h.tree().IdOf(t3));
  EXPECT_EQ(h.window().Session().LastLoadedItem, h.tree().IdOf(t3));
  EXPECT_EQ(h.window().RecordModel()->ListRowCount(), 0);
}

// Rows reach the list while the load still runs, and Stop, answered Yes, ends it
// with the rows delivered so far, counted in the caption.
TEST(MainFrame, RowsShowDuringALoadAndStopKeepsThoseDelivered) {
  constexpr int kRows = 400000;
  TempDir dir;
  const auto db = dir / "big.db";
  Sqlite(db, "CREATE TABLE big(n INTEGER PRIMARY KEY, s TEXT);"
             "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < " +
                 std::to_string(kRows) + ") INSERT INTO big SELECT i, 'v' || i FROM r;");
  MainWindowHarness h;
  BoxAnswerer answerer;
  h.OpenAndWait(db);
  CMainFrame& w = h.window();
  QTreeWidgetItem* big = h.Object(kTablesGroup, "big");
  ASSERT_NE(big, nullptr);

  h.ClickLabel(big);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.RecordModel()->ListRowCount() > 0; }, 20000));
  const bool busy_when_rows_showed = w.Controller().IsBusy();
  EXPECT_TRUE(w.Ribbon()->Button(kStopCommand)->isEnabled());
  h.Command(kStopCommand);
  ASSERT_TRUE(h.WaitIdle());

  ASSERT_TRUE(busy_when_rows_showed) << "the whole table loaded before the first rows were shown";
  const int rows = w.RecordModel()->ListRowCount();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, kRows);
  EXPECT_EQ(Caption(h), big->text(0) + "[" + QString::number(rows) + "]");
  EXPECT_FALSE(w.Progress()->isVisible());
  EXPECT_FALSE(w.Ribbon()->Button(kStopCommand)->isEnabled());
}

struct WorkerBoxCase {
  const char* name;
  MessageBoxRequest request;
  QMessageBox::StandardButton press;
  MessageAnswer expected;
  bool owned_by_window;
  QMessageBox::Icon icon;
};
void PrintTo(const WorkerBoxCase& c, std::ostream* os) { *os << c.name; }

class WorkerMessageBoxTest : public ::testing::TestWithParam<WorkerBoxCase> {};

// A worker's box is shown by the UI thread; the worker waits for the answer, the
// window keeps running meanwhile.
TEST_P(WorkerMessageBoxTest, BlocksOnlyTheWorkerAndReturnsTheAnswer) {
  const WorkerBoxCase& c = GetParam();
  MainWindowHarness h;
  std::atomic<bool> answered{false};
  bool worker_was_waiting = false;
  bool shown_on_ui_thread = false;
  int ui_ticks_while_open = 0;
  QTimer ui_ticker;
  QObject::connect(&ui_ticker, &QTimer::timeout, [&] { ++ui_ticks_while_open; });

  BoxAnswerer answerer([&](QMessageBox& box) {
    worker_was_waiting = !answered.load();
    shown_on_ui_thread = box.thread() == QApplication::instance()->thread();
    // The window keeps handling events while the worker waits.
    ui_ticker.start(1);
    QTest::qWaitFor([&] { return ui_ticks_while_open >= 3; }, 5000);
    ui_ticker.stop();
    worker_was_waiting = worker_was_waiting && !answered.load();
    return c.press;
  });
  MessageAnswer answer = MessageAnswer::Ok;
  std::thread worker([&] {
    answer = h.window().ShowMessage(c.request);
    answered = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered.load(); }, 10000));
  worker.join();

  EXPECT_EQ(answer, c.expected);
  EXPECT_TRUE(worker_was_waiting);
  EXPECT_TRUE(shown_on_ui_thread);
  EXPECT_GE(ui_ticks_while_open, 3);
  ASSERT_EQ(answerer.seen().size(), 1u);
  const gui_testing::SeenBox& seen = answerer.seen()[0];
  EXPECT_EQ(seen.text, QString::fromStdU16String(c.request.text));
  EXPECT_EQ(seen.caption, QString::fromStdU16String(c.request.caption));
  EXPECT_EQ(seen.icon, c.icon);
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.owner == &h.window(), c.owned_by_window);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkerMessageBoxTest,
    ::testing::Values(
        WorkerBoxCase{"question_answered_no",
                      {u"Are you sure to stop the running process?", u"Quorlex v18.0", MessageIcon::Information,
                       MessageButtons::YesNo, false},
                      QMessageBox::No, MessageAnswer::No, true, QMessageBox::Information},
        WorkerBoxCase{"question_answered_yes",
                      {u"<b>Proceed?</b>", u"Quorlex v18.0", MessageIcon::Question, MessageButtons::YesNo, false},
                      QMessageBox::Yes, MessageAnswer::Yes, true, QMessageBox::Question},
        WorkerBoxCase{"window_box_without_icon",
                      {u"The Database file used in another prog", u"File_LOCKED", MessageIcon::None,
                       MessageButtons::Ok, false},
                      QMessageBox::Ok, MessageAnswer::Ok, true, QMessageBox::NoIcon},
        WorkerBoxCase{"application_box",
                      {u"File is corrupted", u"Quorlex v18.0", MessageIcon::Exclamation, MessageButtons::Ok, true},
                      QMessageBox::Ok, MessageAnswer::Ok, false, QMessageBox::Warning}),
    [](const auto& info) { return std::string(info.param.name); });

std::u16string ReadUtf16File(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

struct CloseCase {
  const char* name;
  bool busy;
  QMessageBox::StandardButton answer;
  bool ends;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseSequenceTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseSequenceTest, RefusesConfirmsThenClosesTheLogShowsItOpensThePageAndEnds) {
  const CloseCase& c = GetParam();
  TempDir dir;
  const auto db = MakeShop(dir);
  MainWindowHarness h;
  CMainFrame& w = h.window();
  const QString log_path = QString::fromStdU16String(h.log().LogFilePath());

  std::vector<QString> texts;
  BoxAnswerer answerer([&](QMessageBox& box) {
    if (box.text() == kParseDone) {
      if (c.busy) {
        const size_t before = answerer.seen().size();
        w.close();
        for (size_t i = before; i < answerer.seen().size(); ++i) texts.push_back(answerer.seen()[i].text);
      }
      return QMessageBox::Ok;
    }
    return box.text() == kConfirmClose ? c.answer : QMessageBox::NoButton;
  });
  h.OpenAndWait(db);
  h.ClickLabel(h.Object(kTablesGroup, "t1"));
  ASSERT_TRUE(h.WaitIdle());

  if (!c.busy) {
    const size_t before = answerer.seen().size();
    w.close();
    for (size_t i = before; i < answerer.seen().size(); ++i) texts.push_back(answerer.seen()[i].text);
  }

  std::vector<QString> expected;
  if (c.busy) expected = {kStopBeforeClose};
  else if (!c.ends) expected = {kConfirmClose};
  else expected = {kConfirmClose, "Log file path: " + log_path};
  EXPECT_EQ(texts, expected);

  const QString product = QString::fromStdU16String(std::u16string(web_addresses::kProductPage));
  EXPECT_EQ(h.opened_urls(), c.ends ? std::vector<QString>{product} : std::vector<QString>{});
  EXPECT_EQ(h.exit_codes(), c.ends ? std::vector<int>{-1} : std::vector<int>{});
  EXPECT_EQ(h.log().IsOpen(), !c.ends);
  if (c.ends) {
    // Closed whole: the file ends with the last line the session wrote.
    const std::u16string text = ReadUtf16File(log_path.toStdString());
    EXPECT_EQ(text.substr(0, 1), u"\uFEFF");
    EXPECT_TRUE(text.ends_with(h.tree().ItemText(h.tree().IdOf(h.Object(kTablesGroup, "t1"))) + u"\r\n"));
  } else {
    // The loaded file stays as it was.
    EXPECT_EQ(w.RecordModel()->ListRowCount(), 25);
    EXPECT_TRUE(w.isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseSequenceTest,
                         ::testing::Values(CloseCase{"busy", true, QMessageBox::Yes, false},
                                           CloseCase{"answered_no", false, QMessageBox::No, false},
                                           CloseCase{"answered_yes", false, QMessageBox::Yes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
