// The main window under test: a scratch home (so no log lands on a real desktop
// and no setting in a real store), the window with its browser, process end and
// file dialog replaced, and an answerer that reads and answers every message box
// as it opens, from whichever thread it was asked.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItem>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_access/format_probe.h"
#include "tests/support/test_files.h"
#include "viewer/activity_log.h"
#include "viewer/session_controller.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/file_setting_dialog.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/objects_tree.h"
#include "viewer/ui/ribbon_bar.h"

namespace gui_testing {

// One message box as it was shown.
struct SeenBox {
  QString text;
  QString caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  const QWidget* owner = nullptr;
};

// Answers every message box that becomes the active modal widget. `rule` picks
// the button (and may run commands meanwhile, which can open boxes of their own:
// those are answered too); without one, OK or Yes is pressed.
class BoxAnswerer {
 public:
  using Rule = std::function<QMessageBox::StandardButton(QMessageBox& box)>;

  explicit BoxAnswerer(Rule rule = {}) : rule_(std::move(rule)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(5);
  }

  const std::vector<SeenBox>& seen() const { return seen_; }
  std::vector<QString> texts() const {
    std::vector<QString> texts;
    for (const SeenBox& box : seen_) texts.push_back(box.text);
    return texts;
  }

 private:
  // A timer is never re-entered while its own tick runs, so the answering happens
  // in a posted call: a box opened by the rule is then still seen by the next tick.
  void Tick() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || answering_.count(box) != 0) return;
    answering_.insert(box);
    QMetaObject::invokeMethod(&timer_, [this, guarded = QPointer<QMessageBox>(box)] { Answer(guarded); },
                              Qt::QueuedConnection);
  }

  void Answer(QPointer<QMessageBox> box) {
    if (box.isNull()) return;
    seen_.push_back({box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                     box->textFormat(), box->parentWidget()});
    QMessageBox::StandardButton answer = rule_ ? rule_(*box) : QMessageBox::NoButton;
    if (box.isNull()) return;
    if (answer == QMessageBox::NoButton)
      answer = (box->standardButtons() & QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    answering_.erase(box.data());
    if (QAbstractButton* button = box->button(answer)) button->click();
  }

  Rule rule_;
  QTimer timer_;
  std::vector<SeenBox> seen_;
  std::set<QMessageBox*> answering_;
};

inline const QString kParseDone =
    QStringLiteral("Scanning process for selected file has been completed successfully.");

class MainWindowHarness {
 public:
  MainWindowHarness()
      : desktop_(home_.path() / "Desktop"),
        log_([this] { return platform::Utf8ToUtf16(desktop_.string()); }, [] {
          std::tm local{};
          local.tm_mday = 5;
          local.tm_mon = 2;
          local.tm_year = 124;
          local.tm_hour = 9;
          local.tm_min = 7;
          local.tm_sec = 3;
          return local;
        }) {
    std::filesystem::create_directories(desktop_);
    setenv("HOME", home_.path().c_str(), 1);
    setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
    // QSettings reads the environment once per process: each harness names its
    // store itself.
    const QString config = QString::fromStdString((home_.path() / ".config").string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    window_ = std::make_unique<CMainFrame>(settings_, log_);
    window_->SetUrlOpener([this](const QUrl& url) { opened_urls_.push_back(url.toString()); });
    window_->SetProcessEnder([this](int code) { exit_codes_.push_back(code); });
    window_->SetFileDialogRunner([this](QWidget* parent, FileSettings& settings, const QString& path) {
      ++dialogs_run_;
      given_paths_.push_back(path);
      if (!path.isEmpty()) {
        // A file the window was given: the real dialog, not shown, browsed to it
        // as on opening; then OK or Cancel.
        CZorvikFileSettingDlg dialog(settings, parent);
        dialog.SetMessagePresenter([this](QWidget*, const QString& text) { dialog_messages_.push_back(text); });
        dialog.BrowseTo(path);
        shown_paths_.push_back(dialog.pathBox()->text());
        if (!confirm_given_) return false;
        dialog.accept();
        return true;
      }
      if (next_file_.empty()) return false;
      settings = FileSettings{};
      settings.DatabasePath = platform::Utf8ToUtf16(next_file_.string());
      SilentProbeDialog dialog;
      ProbeDatabaseFile(settings, dialog);
      return true;
    });
    window_->resize(1400, 900);
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  ~MainWindowHarness() {
    WaitIdle();
    window_.reset();
  }

  CMainFrame& window() { return *window_; }
  ObjectsTree& tree() { return *window_->Tree(); }
  const std::filesystem::path& desktop() const { return desktop_; }
  ActivityLog& log() { return log_; }
  const std::vector<QString>& opened_urls() const { return opened_urls_; }
  const std::vector<int>& exit_codes() const { return exit_codes_; }
  int dialogs_run() const { return dialogs_run_; }
  // Per dialog run: the path it was given (empty for the Open command's own).
  const std::vector<QString>& given_paths() const { return given_paths_; }
  // Per run with a given path: what the dialog's path box showed after it.
  const std::vector<QString>& shown_paths() const { return shown_paths_; }
  // The dialog's own messages in those runs.
  const std::vector<QString>& dialog_messages() const { return dialog_messages_; }
  // Whether a dialog given a path ends with OK (the default) or Cancel.
  void ConfirmGivenFiles(bool confirm) { confirm_given_ = confirm; }

  // Drags `urls` over the window and drops them; true when the window took the
  // drag. The drop's own work follows once events are processed.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    return drop.isAccepted();
  }

  // The next Open confirms this file, as the dialog would after a browse.
  void ChooseFile(const std::filesystem::path& file) { next_file_ = file; }

  bool WaitIdle(int timeout_ms = 20000) {
    const bool idle = QTest::qWaitFor([this] { return window_->Controller().IsIdle(); }, timeout_ms);
    window_->Refresh();
    return idle;
  }

  void Command(int command) { window_->Ribbon()->Action(command)->trigger(); }

  // Opens `file` through the ribbon and waits for the parse to end; the
  // completion box is answered by `answerer` (the caller's, which must exist).
  void OpenAndWait(const std::filesystem::path& file) {
    ChooseFile(file);
    Command(kOpenCommand);
    ASSERT_TRUE(WaitIdle());
  }

  // The object item under group `group` (kTablesGroup ...) whose text, trimmed,
  // is `name`.
  QTreeWidgetItem* Object(int group, const QString& name) {
    QTreeWidgetItem* group_item = tree().Find(window_->Session().GroupItems[static_cast<size_t>(group)]);
    if (group_item == nullptr) return nullptr;
    for (int i = 0; i < group_item->childCount(); ++i)
      if (group_item->child(i)->text(0).trimmed() == name) return group_item->child(i);
    return nullptr;
  }

  void ClickAt(QTreeWidgetItem* item, const QPoint& point) {
    tree().scrollToItem(item);
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, Qt::NoModifier, point);
  }
  void ClickLabel(QTreeWidgetItem* item) {
    tree().scrollToItem(item);
    ClickAt(item, tree().LabelRect(item).center());
  }

 private:
  testing_support::TempDir home_;
  std::filesystem::path desktop_;
  FileSettings settings_;
  ActivityLog log_;
  std::unique_ptr<CMainFrame> window_;
  std::filesystem::path next_file_;
  std::vector<QString> opened_urls_;
  std::vector<int> exit_codes_;
  int dialogs_run_ = 0;
  std::vector<QString> given_paths_;
  std::vector<QString> shown_paths_;
  std::vector<QString> dialog_messages_;
  bool confirm_given_ = true;
};

}  // namespace gui_testing
