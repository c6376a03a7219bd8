// A reader's monitor for the window: progress to the progress bar, notes to the log,
// findings through a FindingPresenter, and the session's stop request.
#pragma once

#include <atomic>

#include "catalog/read_monitor.h"
#include "viewer/finding_presenter.h"
#include "viewer/host.h"

class ViewReadMonitor final : public ReadMonitor {
 public:
  // `stop` may be null: nothing asks the reader to stop.
  ViewReadMonitor(Host& host, const std::atomic<bool>* stop) : host_(host), stop_(stop), presenter_(host) {}

  bool StopRequested() override { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void SetProgressRange(uint64_t upper) override { host_.SetProgressRange(upper); }
  void SetProgressPosition(uint64_t position) override { host_.SetProgressPosition(position); }
  void Note(const CString& line) override { host_.AppendLogLine(line); }
  void Report(const Finding& finding) override { presenter_.Present(finding); }

 private:
  Host& host_;
  const std::atomic<bool>* stop_;
  FindingPresenter presenter_;
};
