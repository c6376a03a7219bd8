// Driving the session controller in tests: the recording view, waiting for the
// worker, gates that hold a worker at a known point, and a stand-in parser whose
// catalog and rows the test chooses.
//
// The test thread plays the UI thread: it alone calls the controller.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/sqlite_base.h"
#include "tests/support/table_keys.h"
#include "tests/support/test_files.h"
#include "tests/support/recording_host.h"
#include "viewer/session_controller.h"

namespace testing_support {

// True once the controller has no worker and Busy is clear; false after `limit`.
inline bool WaitUntilIdle(const SessionController& controller,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!controller.IsIdle()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A point where a worker stops until the test lets it go on.
class Gate {
 public:
  // Called by the worker: announces arrival, waits until opened.
  void Arrive() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Called by the test: false when no worker arrived within the limit.
  bool WaitReached(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return reached_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// The recording view, which can hold the worker when it writes a given log line or
// inserts a given row.
class GatedHost : public RecordingHost {
 public:
  void HoldAtLogLine(CString line, Gate* gate) {
    std::lock_guard lock(hold_mutex_);
    hold_line_ = std::move(line);
    line_gate_ = gate;
  }
  // Holds after the `count`-th row inserted from now on.
  void HoldAtRow(int64_t count, Gate* gate) {
    std::lock_guard lock(hold_mutex_);
    rows_left_ = count;
    row_gate_ = gate;
  }

  void AppendLogLine(const CString& line) override {
    RecordingHost::AppendLogLine(line);
    Gate* gate = nullptr;
    {
      std::lock_guard lock(hold_mutex_);
      if (line_gate_ != nullptr && line == hold_line_) gate = std::exchange(line_gate_, nullptr);
    }
    if (gate != nullptr) gate->Arrive();
  }
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override {
    const int64_t at = RecordingHost::InsertRow(position, first_cell);
    Gate* gate = nullptr;
    {
      std::lock_guard lock(hold_mutex_);
      if (row_gate_ != nullptr && --rows_left_ == 0) gate = std::exchange(row_gate_, nullptr);
    }
    if (gate != nullptr) gate->Arrive();
    return at;
  }

 private:
  std::mutex hold_mutex_;
  CString hold_line_;
  Gate* line_gate_ = nullptr;
  int64_t rows_left_ = 0;
  Gate* row_gate_ = nullptr;
};

// A parser whose catalog the test fills and whose LoadRows records its arguments
// and delivers rows until they run out or a stop is requested. It notices being
// released or destroyed while a load runs, which only a controller that lets a new
// operation overtake a running worker could do.
class StandInParser : public sqlite_base {
 public:
  struct LoadCall {
    uint32_t root_page = 0;
    int32_t column_count = 0;
    CString table_name;
    int32_t key_marker = 0;
  };

  // Counts loads that found their parser released or destroyed under them.
  static std::atomic<int>& Overtaken() {
    static std::atomic<int> count{0};
    return count;
  }

  StandInParser() {
    // A canary the release empties; without a stored name it is in no object list.
    catalog.triggers.emplace_back().statement = u"still owned";
  }
  ~StandInParser() override {
    if (loading_.load()) ++Overtaken();
  }

  ParseOutcome Parse(ReadContext&) override { return ParseOutcome::Read; }

  void LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) override {
    if (loading_.exchange(true)) ++Overtaken();  // two loads at once
    const auto column_count = static_cast<int32_t>(table.columns.size());
    calls.push_back({table.root_page, column_count, table.name_as_written,
                     table.key_column >= 0 ? table.key_column + 10 : 0});
    RecordRow record;
    for (int64_t row = 0; row < rows_to_deliver; ++row) {
      if (context.monitor.StopRequested()) break;
      if (catalog.triggers.empty()) ++Overtaken();  // the catalog was freed under the load
      const std::string text = "r" + std::to_string(row);
      record.Clear();
      for (int32_t column = 0; column < column_count; ++column)
        record.AddBytes(ValueType::Text, text);
      sink.Accept(record);
      if (row == 0 && first_row_gate != nullptr) first_row_gate->Arrive();
    }
    loading_.store(false);
  }

  // The catalog's tables as the keys describe them.
  void SetTables(const std::vector<CString>& keys) { catalog.tables = TablesFromKeys(keys); }

  std::vector<LoadCall> calls;  // read by the test only while the controller is idle
  int64_t rows_to_deliver = 0;  // a huge value: rows until stopped
  Gate* first_row_gate = nullptr;

 private:
  std::atomic<bool> loading_{false};
};

// A format 3 database made with the sqlite3 program, and the settings the probe
// gives it.
inline FileSettings MakeDatabase(const std::filesystem::path& file, const std::string& sql) {
  Sqlite(file, sql);
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  settings.FormatVersion = 2;
  settings.SignatureOffset = 0;
  settings.PageSize = std::stoll(Sqlite(file, "PRAGMA page_size;"));
  settings.TextIsUtf8 = true;
  return settings;
}

// Settings of one of the shipped format 2.1 files.
inline FileSettings Format2Settings(const std::string& name) {
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(DataFile("format2/" + name).string());
  settings.FormatVersion = 1;
  settings.PageSize = 1024;
  settings.TextIsUtf8 = true;
  return settings;
}

// Opens `settings` through the scripted dialog and waits for the parse to end.
inline void OpenAndWait(RecordingHost& host, SessionController& controller,
                        const FileSettings& settings) {
  host.ScriptFileDialog(settings, true);
  controller.Open();
  ASSERT_TRUE(WaitUntilIdle(controller));
}

// Clicks `item`'s label and waits for the load to end; returns Load's result.
inline int ClickAndWait(RecordingHost& host, SessionController& controller, TreeItem item) {
  host.SelectTreeItem(item);
  const int started = controller.Load(item);
  EXPECT_TRUE(WaitUntilIdle(controller));
  return started;
}

// A name without surrounding blanks, line ends and square brackets.
inline std::u16string_view BareName(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'[')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == u' ' || text.back() == u'\n' || text.back() == u'\r' || text.back() == u']'))
    text.remove_suffix(1);
  return text;
}

// The object under `group` whose bare item text is `name`'s; kNoTreeItem when none.
inline TreeItem FindObject(RecordingHost& host, int group, std::u16string_view name) {
  const TreeItem parent = host.Session().GroupItems[static_cast<size_t>(group)];
  for (TreeItem child : host.Node(parent).children) {
    const CString text = host.Node(child).text;
    if (BareName(text) == BareName(name)) return child;
  }
  return kNoTreeItem;
}

// An opened format 3 file whose parser the test may replace with the stand-in,
// adding the objects it needs to the tree. Members end in "_" so that fixtures can
// derive from it and use them as their own.
class StandInSession {
 public:
  void OpenFile(const std::string& sql = "CREATE TABLE t(a);") {
    settings_ = MakeDatabase(dir_ / "a.db", sql);
    OpenAndWait(host_, controller_, settings_);
  }

  // Only while the controller is idle.
  StandInParser& InstallStandIn() {
    auto stand_in = std::make_unique<StandInParser>();
    parser_ = stand_in.get();
    host_.Session().Parser = std::move(stand_in);
    return *parser_;
  }

  TreeItem AddObject(int group, const CString& text, int32_t data) {
    const TreeItem item = host_.InsertTreeItem(
        text, host_.Session().GroupItems[static_cast<size_t>(group)], InsertPosition::Last);
    host_.SetTreeItemData(item, data);
    return item;
  }

  TempDir dir_;
  GatedHost host_;
  FileSettings settings_;      // the file's
  FileSettings app_settings_;  // the application's, which the dialog fills
  SessionController controller_{host_, app_settings_};
  StandInParser* parser_ = nullptr;
};

inline std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

}  // namespace testing_support
