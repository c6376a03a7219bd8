// The end of a worker body, on every path out of it.
#pragma once

#include "viewer/session_steps.h"
#include "viewer/view.h"

// Hides the progress bar (once), then clears Busy as the very last action, so the
// window never shows a bar with no work behind it and never refuses commands for
// a worker that has gone.
class WorkerExit {
 public:
  WorkerExit(View& view, ProcessState& process) : view_(view), process_(process) {}
  ~WorkerExit() {
    HideProgress();
    process_.Busy.store(0);
  }
  WorkerExit(const WorkerExit&) = delete;
  WorkerExit& operator=(const WorkerExit&) = delete;

  void HideProgress() {
    if (hidden_) return;
    view_.ShowProgress(false);
    hidden_ = true;
  }

 private:
  View& view_;
  ProcessState& process_;
  bool hidden_ = false;
};
