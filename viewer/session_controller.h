// The controller of the main window: the commands and messages that act on the open
// file, the worker threads, and the busy rules that keep them apart.
//
//   command / message        while idle                         while busy
//   Open (313)               file dialog, then the parse worker  "Please wait for the running process."
//   Load (message 0x496)     the rows worker; returns 1          selection back to the last loaded
//                                                               item, same message; returns 0
//   Save recovered db (315)  save dialog, then the export worker  (same)
//   Export table (316)       save dialog, then the export worker  (same)
//   Search all tables        the search worker; returns true      (same); returns false
//   Stop (314)               nothing (disabled)                  Yes/No confirmation, stop request
//   a query's statement      the worker (StartQuery)             refused, nothing shown (the
//                                                                 pane says it)
//   Help (319)               product page                        "Please stop the running process
//   About (320)              about box                            to continue the process."
//   Upgrade (332)            purchase page                       (same)
//   closing the window       Yes/No confirmation, release        "Please stop the running process
//                                                                 to close the application."
//
// Threading contract:
// - Every public member is called on the UI thread, the thread that owns the View.
//   Nothing here blocks that thread on a worker, apart from the destructor (below).
// - At most one worker thread exists. It runs the parse or rows worker and calls the
//   View from its own thread; a View whose controls belong to the UI thread hands
//   each call over and waits for it there, so the UI thread must keep serving those
//   calls while a worker runs.
// - "Busy" for the refusals means: `Busy` is set, or a worker thread is still
//   running. Stop clears `Busy` at once (the Stop command turns disabled), but the
//   stopped worker may go on for a while, and a parse always runs to its end. Until
//   it has ended no new worker starts and the open file is not released: commands
//   are refused with their busy message instead, so the window stays responsive and
//   never waits for the worker.
// - A finished worker's thread is joined when the next one starts, or on
//   destruction.
// - The destructor asks a running load to stop and waits for the worker. Whoever
//   destroys the controller while a worker runs must make sure the View can still
//   answer the worker's calls without the destroying thread (a window that hands
//   calls to the UI thread must stop doing so first), or the wait never ends.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "file_access/file_settings.h"
#include "viewer/export_steps.h"
#include "viewer/session_steps.h"
#include "viewer/table_search_runner.h"
#include "viewer/view.h"

class SessionController {
 public:
  // `settings` is the application's: the file dialog fills it, Open copies it.
  SessionController(View& view, FileSettings& settings);
  ~SessionController();
  SessionController(const SessionController&) = delete;
  SessionController& operator=(const SessionController&) = delete;

  // Command 313.
  void Open();
  // Message 0x496, a click on `item`'s label. 1 when a load started, 0 when refused.
  int Load(TreeItem item);
  // Commands 315 and 316: the open file as a new database, the selected table as
  // CSV, JSON or SQL (export_steps.h). Refused with a box when no file is open or
  // (Export table) no table is selected.
  void SaveRecoveredDatabase();
  void ExportTable();
  // Search all tables: `search` on the worker (table_search_runner.h). Refused with
  // a box when no file is open. True when the search started.
  bool Search(std::shared_ptr<TableSearchRunner> search);
  // Command 314.
  void Stop();
  // A statement of the query pane (viewer/query_runner.h) as this controller's work:
  // false, and nothing shown, while busy; else sets Busy and runs `step` on the
  // worker, which must clear Busy on every way out (WorkerExit).
  bool StartQuery(std::function<void(View&, ProcessState&)> step);
  // How many opens have begun: what was read for one open is stale once it moves on.
  uint64_t Opens() const { return opens_; }
  // Commands 319, 320, 332.
  void Help();
  void About();
  void Upgrade();

  // The window's close request, up to the point where only the process end is
  // left: the busy refusal, the confirmation, the stop request and the release of
  // the open file; then `close_log` closes the run's log and returns its path,
  // which is shown, and the product page is opened. True when the caller should end
  // the process now; false when the window stays open (refused or answered No, and
  // then `close_log` is not called).
  bool Close(const std::function<CString()>& close_log);

  // Whether the Stop command is enabled: exactly while `Busy` is set.
  bool StopEnabled() const { return process_.Busy.load() != 0; }
  // True while a new operation would be refused.
  bool IsBusy() const;
  // True when no worker runs and `Busy` is clear.
  bool IsIdle() const { return !IsBusy(); }

  const ProcessState& process() const { return process_; }

 private:
  // Refuses with `text` and returns true while busy.
  bool RefuseWhileBusy(const CString& text);
  // Runs `step` on a new worker thread once the previous thread has been joined.
  void StartWorker(std::function<void(View&, ProcessState&)> step);
  // The export worker for what `ask` returns, unless refused or cancelled.
  void StartExport(std::optional<ExportJob> (*ask)(View&));
  void JoinFinishedWorker();

  View& view_;
  FileSettings& settings_;
  ProcessState process_;
  std::thread worker_;
  // Set before the worker thread starts; cleared by the thread after its step.
  std::atomic<bool> worker_running_{false};
  uint64_t opens_ = 0;
};
