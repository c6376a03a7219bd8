/*
 * Runs a whole open, parse and load session on the calling thread through a RecordingHost, calling
 * the session steps in the window's order: PrepareOpen and RunParseWorker, then PrepareLoad and
 * RunRowsWorker for each tree item. The tree's object names, the rows and damage marks of tables,
 * and the texts of the message boxes are copied into a SessionOutcome before the open file is
 * released. The timed variant runs the same work on its own thread and aborts the process when it
 * overruns.
 */
#include "tests/support/damage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "file_access/format_probe.h"
#include "fuzz/fuzz_session.h"
#include "tests/support/recording_host.h"
#include "viewer/session_steps.h"

namespace testing_support {

namespace {

// An item's text without the blanks the statement left around the name.
std::string TrimmedName(const CString& item_text) {
  const std::string name = platform::Utf16ToUtf8(item_text);
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Once a non-blank was found, find_last_not_of cannot give npos, so "  ab " gives first 2, last
  // 3 and substr(2, 2) = "ab"; an all-blank text gives an empty name.
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> ObjectNames(const RecordingHost& host, int group) {
  std::vector<std::string> names;
  for (const CString& text : host.GroupChildren(group)) names.push_back(TrimmedName(text));
  return names;
}

}  // namespace

FileSettings ProbeSettings(const std::filesystem::path& file) {
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  SilentProbeDialog dialog;
  ProbeDatabaseFile(settings, dialog);
  return settings;
}

SessionOutcome OpenParseAndLoadAll(const FileSettings& settings) {
  RecordingHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);

  SessionOutcome outcome;
  outcome.tables = ObjectNames(host, kTablesGroup);
  outcome.indexes = ObjectNames(host, kIndexesGroup);
  outcome.views = ObjectNames(host, kViewsGroup);
  outcome.triggers = ObjectNames(host, kTriggersGroup);
  // Every group's items are selected and loaded so that their workers run, but rows and damage are
  // recorded only for the items under the tables group.
  for (const TreeItem group : host.Session().GroupItems) {
    // A group slot holding kNoTreeItem has no item in the tree and is skipped.
    if (group == kNoTreeItem) continue;
    for (const TreeItem item : host.Node(group).children) {
      // The item is selected before PrepareLoad, the way a click does it.
      host.SelectTreeItem(item);
      PrepareLoad(host, process, item);
      RunRowsWorker(host, process);
      if (group != host.Session().GroupItems[kTablesGroup]) continue;
      // Names are trimmed first, so two tables that trim to the same name share one map entry and
      // the later load's rows replace the earlier one's.
      outcome.rows[TrimmedName(host.Node(item).text)] = host.DeliveredRows();
      if (host.Node(item).damaged) outcome.damaged_tables.push_back(TrimmedName(host.Node(item).text));
    }
  }
  for (const RecordingHost::Message& message : host.Messages())
    outcome.messages.push_back(platform::Utf16ToUtf8(message.request.text));
  // Released only after every read from the host's session above is done.
  ReleaseOpenFile(host.Session());
  return outcome;
}

SessionOutcome OpenParseAndLoadAllWithin(const std::string& what, const FileSettings& settings,
                                         int limit_seconds) {
  // The lambda captures a copy of `settings`, so the worker never reads the caller's object.
  std::packaged_task<SessionOutcome()> task([settings] { return OpenParseAndLoadAll(settings); });
  std::future<SessionOutcome> result = task.get_future();
  std::thread worker(std::move(task));
  // A std::thread that is still joinable calls terminate when it is destroyed, and a stuck session
  // cannot be stopped, so an overrun ends the process with a named message.
  if (result.wait_for(std::chrono::seconds(limit_seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the session did not end within %d s\n", what.c_str(), limit_seconds);
    std::abort();
  }
  // The result is ready, but the thread may still be unwinding, so join waits for it before the
  // value is taken.
  worker.join();
  return result.get();
}

}  // namespace testing_support
