// The main window as the picture-taking programs use it: its log in a scratch
// folder, no browser, the file dialog replaced by a probe of one database, and
// every message box answered OK.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "file_access/format_probe.h"
#include "viewer/activity_log.h"
#include "viewer/session_controller.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/objects_tree.h"
#include "viewer/ui/ribbon_bar.h"

class ScreenshotWindow {
 public:
  explicit ScreenshotWindow(std::string db)
      : db_(std::move(db)),
        scratch_(std::filesystem::temp_directory_path() / "quorlex-screenshots"),
        log_([this] { return platform::Utf8ToUtf16(scratch_.string()); }, [] { return std::tm{}; }) {
    std::filesystem::create_directories(scratch_);
    window_ = std::make_unique<CMainFrame>(settings_, log_);
    window_->SetUrlOpener([](const QUrl&) {});
    window_->SetFileDialogRunner([this](QWidget*, FileSettings& chosen, const QString&) {
      chosen = FileSettings{};
      chosen.DatabasePath = platform::Utf8ToUtf16(db_);
      SilentProbeDialog probe;
      ProbeDatabaseFile(chosen, probe);
      return true;
    });
    QObject::connect(&answerer_, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    });
    answerer_.start(5);
  }

  CMainFrame& window() { return *window_; }

  // Opens the database and loads `table`; false when the file holds no such table
  // or the work does not end in time.
  bool OpenAndLoad(const QString& table) {
    const auto idle = [this] { return window_->Controller().IsIdle(); };
    window_->Ribbon()->Action(kOpenCommand)->trigger();
    if (!QTest::qWaitFor(idle, 60000)) return false;
    ObjectsTree* tree = window_->Tree();
    QTreeWidgetItem* tables = tree->Find(window_->Session().GroupItems[kTablesGroup]);
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; tables != nullptr && i < tables->childCount(); ++i)
      if (tables->child(i)->text(0).trimmed() == table) item = tables->child(i);
    if (item == nullptr) return false;
    tree->Reselect(tree->IdOf(item));
    window_->Controller().Load(tree->IdOf(item));
    if (!QTest::qWaitFor(idle, 120000)) return false;
    window_->Refresh();
    return true;
  }

 private:
  std::string db_;
  std::filesystem::path scratch_;
  FileSettings settings_;
  ActivityLog log_;
  std::unique_ptr<CMainFrame> window_;
  QTimer answerer_;
};
