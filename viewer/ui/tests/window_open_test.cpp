// Files reaching the window other than through the browse button: a command-line
// argument, a drop, the recent files of the application menu, Ctrl+O. Each opens
// the real file dialog (not shown) browsed to the file; the busy refusal is the
// Open command's.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "viewer/ui/caption_bar.h"
#include "viewer/ui/objects_tree.h"
#include "viewer/ui/output_wnd.h"
#include "viewer/ui/status_bar.h"
#include "viewer/ui/zorvik_list_ctrl.h"
#include "viewer/ui/recent_files.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/tests/main_window_harness.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::kParseDone;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;
namespace fs = std::filesystem;

const QString kWait = QStringLiteral("Please wait for the running process.");
const QString kInvalidFile = QStringLiteral("Please select valid database file.");
const QString kInUse = QStringLiteral("The database file is used by other process.");

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

fs::path MakeSmall(const fs::path& db) {
  Sqlite(db, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x');");
  return db;
}

// The paths the application menu lists, top to bottom.
QStringList MenuPaths(CMainFrame& w) {
  QStringList paths;
  for (QAction* action : w.Ribbon()->ApplicationMenu()->actions())
    if (action->isEnabled()) paths.push_back(action->data().toString());
  return paths;
}

QStringList StoredPaths() {
  QSettings store(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  return store.value(QStringLiteral("RecentFiles")).toStringList();
}

void ChooseRecent(CMainFrame& w, const QString& path) {
  for (QAction* action : w.Ribbon()->ApplicationMenu()->actions())
    if (action->data().toString() == path) return action->trigger();
  ADD_FAILURE() << "not in the recent files: " << path.toStdString();
}

enum class Way { Argument, Drop, Recent };

// Hands `path` to the window the given way and lets a drop's queued work run.
void Give(MainWindowHarness& h, Way way, const QString& path) {
  switch (way) {
    case Way::Argument: h.window().OpenArguments({QStringLiteral("quorlex"), path}); break;
    case Way::Drop:
      ASSERT_TRUE(h.Drop({QUrl::fromLocalFile(path)}));
      QCoreApplication::processEvents();
      break;
    case Way::Recent: ChooseRecent(h.window(), path); break;
  }
}

struct OpenCase {
  const char* name;
  Way way;
  bool relative;  // the argument names the file from the current folder
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenGivenFile : public ::testing::TestWithParam<OpenCase> {};

// The dialog opens browsed to the file and probed; OK opens it as the Open
// command does, and it heads the recent files.
TEST_P(OpenGivenFile, OpensTheDialogBrowsedToItAndOkOpensIt) {
  const OpenCase& c = GetParam();
  TempDir dir;
  const QString db = Q(MakeSmall(dir / "small.db"));
  TempDir other;
  const QString earlier = Q(MakeSmall(other / "earlier.db"));
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
  // Something opened before, so the list's order is seen; the recent case needs
  // its file on the list.
  if (c.way == Way::Recent) {
    h.window().OpenArguments({QStringLiteral("quorlex"), db});
    ASSERT_TRUE(h.WaitIdle());
  }
  h.window().OpenArguments({QStringLiteral("quorlex"), earlier});
  ASSERT_TRUE(h.WaitIdle());
  const int runs_before = h.dialogs_run();

  const QString old_folder = QDir::currentPath();
  if (c.relative) QDir::setCurrent(Q(dir.path()));
  Give(h, c.way, c.relative ? QStringLiteral("small.db") : db);
  QDir::setCurrent(old_folder);
  ASSERT_TRUE(h.WaitIdle());

  ASSERT_EQ(h.dialogs_run(), runs_before + 1);
  EXPECT_EQ(h.given_paths().back(), db);
  EXPECT_EQ(h.shown_paths().back(), db);
  EXPECT_TRUE(h.dialog_messages().empty());
  EXPECT_EQ(ToQString(w.Session().DatabasePath), db);
  EXPECT_EQ(w.Session().FormatVersion, 2);
  EXPECT_NE(h.Object(kTablesGroup, "t"), nullptr);
  EXPECT_EQ(answerer.texts().back(), kParseDone);
  EXPECT_EQ(MenuPaths(w), (QStringList{db, earlier}));
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenGivenFile,
                         ::testing::Values(OpenCase{"argument", Way::Argument, false},
                                           OpenCase{"relative_argument", Way::Argument, true},
                                           OpenCase{"drop", Way::Drop, false},
                                           OpenCase{"recent_file", Way::Recent, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  Way way;
  std::function<fs::path(const TempDir&)> make;
  enum { kNone, kLocked, kNoReadPermission } hindrance;
  bool path_shown;
  std::vector<QString> messages;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class OpenBadPath : public ::testing::TestWithParam<BadCase> {};

// A given path that is no readable file gets the messages the dialog gives such a
// path when browsed to; Cancel then leaves the window as it was.
TEST_P(OpenBadPath, GetsTheDialogsOwnMessages) {
  const BadCase& c = GetParam();
  TempDir dir;
  const fs::path path = c.make(dir);
  int held = -1;
  if (c.hindrance == BadCase::kLocked) {
    held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  }
  if (c.hindrance == BadCase::kNoReadPermission) {
    fs::permissions(path, fs::perms::none);
    if (::access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads files without read permission";
  }
  MainWindowHarness h;
  BoxAnswerer answerer;
  h.ConfirmGivenFiles(false);

  Give(h, c.way, Q(path));
  ASSERT_TRUE(h.WaitIdle());

  ASSERT_EQ(h.dialogs_run(), 1);
  EXPECT_EQ(h.given_paths(), std::vector<QString>{Q(path)});
  EXPECT_EQ(h.shown_paths(), std::vector<QString>{c.path_shown ? Q(path) : QString()});
  EXPECT_EQ(h.dialog_messages(), c.messages);
  EXPECT_TRUE(answerer.texts().empty());
  EXPECT_TRUE(h.window().Session().DatabasePath.empty());
  EXPECT_TRUE(MenuPaths(h.window()).isEmpty());
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenBadPath,
    ::testing::Values(
        BadCase{"missing_argument", Way::Argument, [](const TempDir& d) { return d / "gone.db"; }, BadCase::kNone,
                false, {kInvalidFile}},
        BadCase{"missing_dropped", Way::Drop, [](const TempDir& d) { return d / "gone.db"; }, BadCase::kNone,
                false, {kInvalidFile}},
        BadCase{"folder_argument", Way::Argument, [](const TempDir& d) { return d.path(); }, BadCase::kNone, false,
                {kInvalidFile}},
        BadCase{"folder_dropped", Way::Drop, [](const TempDir& d) { return d.path(); }, BadCase::kNone, false,
                {kInvalidFile}},
        BadCase{"locked_dropped", Way::Drop, [](const TempDir& d) { return MakeSmall(d / "held.db"); },
                BadCase::kLocked, true, {kInUse}},
        BadCase{"unreadable_argument", Way::Argument, [](const TempDir& d) { return MakeSmall(d / "closed.db"); },
                BadCase::kNoReadPermission, true, {kInUse}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SeveralCase {
  const char* name;
  Way way;
  const char* note;  // %1 stands for the first file's path
};
void PrintTo(const SeveralCase& c, std::ostream* os) { *os << c.name; }

class OpenSeveralFiles : public ::testing::TestWithParam<SeveralCase> {};

// The first file is opened; the Output pane says the others were left. A dropped
// URL that is no local file does not count.
TEST_P(OpenSeveralFiles, OpensTheFirstAndSaysSoInTheOutputPane) {
  const SeveralCase& c = GetParam();
  TempDir dir;
  const QString first = Q(MakeSmall(dir / "first.db"));
  const QString second = Q(MakeSmall(dir / "second.db"));
  MainWindowHarness h;
  BoxAnswerer answerer;

  if (c.way == Way::Drop) {
    ASSERT_TRUE(h.Drop({QUrl(QStringLiteral("https://example.com/remote.db")), QUrl::fromLocalFile(first),
                        QUrl::fromLocalFile(second)}));
    QCoreApplication::processEvents();
  } else {
    h.window().OpenArguments({QStringLiteral("quorlex"), first, second});
  }
  ASSERT_TRUE(h.WaitIdle());

  EXPECT_EQ(h.given_paths(), std::vector<QString>{first});
  EXPECT_EQ(ToQString(h.window().Session().DatabasePath), first);
  const QString note = QString::fromLatin1(c.note).arg(first);
  EXPECT_EQ(h.window().Output()->Lines().count(note), 1) << h.window().Output()->Lines().join('\n').toStdString();
  EXPECT_EQ(MenuPaths(h.window()), QStringList{first});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OpenSeveralFiles,
    ::testing::Values(SeveralCase{"drop", Way::Drop, "2 files were dropped; only the first is opened: %1"},
                      SeveralCase{"arguments", Way::Argument, "2 files were given; only the first is opened: %1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The real dialog, on screen: the given file is browsed to once it shows, so a
// message stands over the dialog, as after the browse button.
TEST(WindowOpen, TheDialogOnScreenIsBrowsedToTheGivenFile) {
  TempDir dir;
  const QString db = Q(MakeSmall(dir / "small.db"));
  const QString gone = Q(dir / "gone.db");
  struct Case {
    QString given;
    QString path_shown;
    bool version3;
    std::vector<QString> boxes;
  };
  for (const Case& c : {Case{db, db, true, {}}, Case{gone, QString(), false, {kInvalidFile}}}) {
    SCOPED_TRACE(c.given.toStdString());
    MainWindowHarness h;
    h.window().SetFileDialogRunner({});
    BoxAnswerer answerer;
    QString shown = QStringLiteral("(no dialog)");
    bool version3 = false;
    const QWidget* dialog_parent = nullptr;
    const QWidget* dialog_seen = nullptr;
    // Reads the dialog once its opening work is done, then cancels it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<CZorvikFileSettingDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr || (dialog->pathBox()->text().isEmpty() && answerer.seen().size() < c.boxes.size()))
        return;
      poll.stop();
      shown = dialog->pathBox()->text();
      version3 = dialog->version3Button()->isChecked();
      dialog_parent = dialog->parentWidget();
      dialog_seen = dialog;
      dialog->cancelButton()->click();
    });
    poll.start(5);

    h.window().OpenArguments({QStringLiteral("quorlex"), c.given});

    EXPECT_EQ(shown, c.path_shown);
    EXPECT_EQ(version3, c.version3);
    EXPECT_EQ(dialog_parent, &h.window());
    EXPECT_EQ(answerer.texts(), c.boxes);
    for (const gui_testing::SeenBox& box : answerer.seen()) EXPECT_EQ(box.owner, dialog_seen);
    EXPECT_TRUE(h.window().Session().DatabasePath.empty());
  }
}

// The system hands a drag to the widget under it that takes drops, or to the first
// such parent: wherever a file is dropped, that is the window.
TEST(WindowOpen, EveryPartOfTheWindowPassesADropToIt) {
  MainWindowHarness h;
  CMainFrame& w = h.window();
  const std::vector<std::pair<const char*, QWidget*>> parts = {
      {"ribbon", w.Ribbon()},
      {"caption", w.Caption()},
      {"sql box", w.SqlBox()},
      {"objects tree", static_cast<QWidget*>(w.Tree())},
      {"output", w.Output()},
      {"status bar", static_cast<QWidget*>(w.Status())}};
  for (const auto& [name, part] : parts) {
    ASSERT_TRUE(part->isVisible()) << name;
    QWidget* target = w.childAt(part->mapTo(&w, part->rect().center()));
    while (target != nullptr && !target->acceptDrops()) target = target->parentWidget();
    EXPECT_EQ(target, &w) << name << " takes the drop: " << (target ? target->metaObject()->className() : "");
  }
  // The record list, shown in the SQL box's place.
  h.window().ShowSqlText(false);
  h.window().ShowRecordList(true);
  QWidget* target = w.childAt(w.RecordList()->mapTo(&w, w.RecordList()->rect().center()));
  while (target != nullptr && !target->acceptDrops()) target = target->parentWidget();
  EXPECT_EQ(target, &w) << "record list";
}

TEST(WindowOpen, ADragWithoutLocalFilesIsNotTaken) {
  MainWindowHarness h;
  EXPECT_FALSE(h.Drop({QUrl(QStringLiteral("https://example.com/remote.db"))}));
  EXPECT_FALSE(h.Drop({}));
  QCoreApplication::processEvents();
  EXPECT_EQ(h.dialogs_run(), 0);
}

// Ctrl+O is the Open command: the dialog starts empty, and what it opens is a
// recent file too.
TEST(WindowOpen, CtrlOIsTheOpenCommand) {
  TempDir dir;
  const auto db = MakeSmall(dir / "small.db");
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  h.ChooseFile(db);

  QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(h.WaitIdle());

  EXPECT_EQ(h.given_paths(), std::vector<QString>{QString()});
  EXPECT_EQ(ToQString(w.Session().DatabasePath), Q(db));
  EXPECT_EQ(MenuPaths(w), QStringList{Q(db)});
}

// The last eight files opened, most recent first, once each; kept for the next
// run.
TEST(WindowOpen, RecentFilesAreTheLastEightOpenedMostRecentFirst) {
  TempDir dir;
  MakeSmall(dir / "0.db");
  QStringList files;
  for (int i = 0; i < 10; ++i) {
    const fs::path file = dir / (std::to_string(i) + ".db");
    if (i > 0) fs::copy_file(dir / "0.db", file);
    files.push_back(Q(file));
  }
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
  // None yet: one disabled entry says so.
  ASSERT_EQ(w.Ribbon()->ApplicationMenu()->actions().size(), 1);
  EXPECT_FALSE(w.Ribbon()->ApplicationMenu()->actions()[0]->isEnabled());
  EXPECT_EQ(w.Ribbon()->ApplicationButton()->menu(), w.Ribbon()->ApplicationMenu());

  for (const QString& file : files) {
    w.OpenArguments({QStringLiteral("quorlex"), file});
    ASSERT_TRUE(h.WaitIdle());
  }
  const QStringList newest_eight = {files[9], files[8], files[7], files[6],
                                    files[5], files[4], files[3], files[2]};
  EXPECT_EQ(MenuPaths(w), newest_eight);

  // Opened again from the list: to the top, not listed twice.
  ChooseRecent(w, files[5]);
  ASSERT_TRUE(h.WaitIdle());
  EXPECT_EQ(ToQString(w.Session().DatabasePath), files[5]);
  const QStringList reordered = {files[5], files[9], files[8], files[7],
                                 files[6], files[4], files[3], files[2]};
  EXPECT_EQ(MenuPaths(w), reordered);
  // Numbered for the keyboard.
  EXPECT_EQ(w.Ribbon()->ApplicationMenu()->actions()[0]->text(), "&1 " + files[5]);
  EXPECT_EQ(StoredPaths(), reordered);

  // The next run lists them as they were left.
  FileSettings settings;
  ActivityLog log;
  CMainFrame next(settings, log);
  EXPECT_EQ(MenuPaths(next), reordered);
}

// A recent file gone since is said so in a box of the window's and leaves the
// list; no dialog opens.
TEST(WindowOpen, AMissingRecentFileIsSaidAndLeavesTheList) {
  TempDir dir;
  const QString gone = Q(MakeSmall(dir / "gone & lost.db"));
  const QString kept = Q(MakeSmall(dir / "kept.db"));
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
  for (const QString& file : {gone, kept}) {
    w.OpenArguments({QStringLiteral("quorlex"), file});
    ASSERT_TRUE(h.WaitIdle());
  }
  ASSERT_EQ(MenuPaths(w), (QStringList{kept, gone}));
  // '&' in a path is shown, not taken for a mnemonic.
  EXPECT_EQ(w.Ribbon()->ApplicationMenu()->actions()[1]->text(), "&2 " + QString(gone).replace("&", "&&"));
  fs::remove(gone.toStdString());
  const size_t boxes_before = answerer.seen().size();
  const int runs_before = h.dialogs_run();

  ChooseRecent(w, gone);
  ASSERT_TRUE(h.WaitIdle());

  ASSERT_EQ(answerer.seen().size(), boxes_before + 1);
  const gui_testing::SeenBox& box = answerer.seen().back();
  EXPECT_EQ(box.text, gone + "\nThe file cannot be found. It is removed from the recent files.");
  EXPECT_EQ(box.caption, "Quorlex v18.0");
  EXPECT_EQ(box.icon, QMessageBox::Information);
  EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_EQ(box.owner, &w);
  EXPECT_EQ(h.dialogs_run(), runs_before);
  EXPECT_EQ(MenuPaths(w), QStringList{kept});
  EXPECT_EQ(StoredPaths(), QStringList{kept});
  // The file open before stays open.
  EXPECT_EQ(ToQString(w.Session().DatabasePath), kept);
}

// While a load runs, every way of opening is refused with the Open command's
// message: no dialog, no note in the Output pane, the recent files unchanged.
TEST(WindowOpen, EveryWayOfOpeningIsRefusedWhileALoadRuns) {
  TempDir dir;
  const auto db = dir / "big.db";
  Sqlite(db, "CREATE TABLE big(n INTEGER PRIMARY KEY, s TEXT);"
             "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 400000)"
             " INSERT INTO big SELECT i, 'v' || i FROM r;");
  const QString other = Q(MakeSmall(dir / "other.db"));
  MainWindowHarness h;
  BoxAnswerer answerer;
  CMainFrame& w = h.window();
  w.OpenArguments({QStringLiteral("quorlex"), Q(db)});
  ASSERT_TRUE(h.WaitIdle());
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const QStringList recent_before = MenuPaths(w);

  struct Attempt {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Attempt> attempts = {
      {"ctrl_o", [&] { QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier); }},
      {"argument", [&] { w.OpenArguments({QStringLiteral("quorlex"), other, Q(db)}); }},
      {"drop",
       [&] {
         ASSERT_TRUE(h.Drop({QUrl::fromLocalFile(other), QUrl::fromLocalFile(Q(db))}));
         QCoreApplication::processEvents();
       }},
      {"recent_file", [&] { ChooseRecent(w, Q(db)); }},
  };

  h.ClickLabel(h.Object(kTablesGroup, "big"));
  const size_t boxes_before = answerer.seen().size();
  for (const Attempt& a : attempts) a.run();
  const bool still_loading = w.Controller().IsBusy();
  h.Command(kStopCommand);
  ASSERT_TRUE(h.WaitIdle());

  ASSERT_TRUE(still_loading) << "the load ended before every attempt was made";
  std::vector<QString> refusals;
  for (size_t i = boxes_before; i < answerer.seen().size(); ++i) refusals.push_back(answerer.seen()[i].text);
  // The last box is Stop's confirmation.
  ASSERT_EQ(refusals.size(), attempts.size() + 1);
  for (size_t i = 0; i < attempts.size(); ++i) EXPECT_EQ(refusals[i], kWait) << attempts[i].name;
  EXPECT_EQ(h.dialogs_run(), 1);
  EXPECT_EQ(MenuPaths(w), recent_before);
  for (const QString& line : w.Output()->Lines())
    EXPECT_FALSE(line.contains("only the first is opened")) << line.toStdString();
  EXPECT_EQ(ToQString(w.Session().DatabasePath), Q(db));
}

}  // namespace
