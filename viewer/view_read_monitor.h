// A reader's monitor for the window: progress to the progress bar, notes to the log,
// findings through a FindingPresenter, and the session's stop request.
#pragma once

#include <atomic>

#include "catalog/damage_report.h"
#include "catalog/read_monitor.h"
#include "viewer/finding_presenter.h"
#include "viewer/host.h"

class ViewReadMonitor final : public ReadMonitor {
 public:
  // `stop` may be null: nothing asks the reader to stop. `damage`, when given,
  // tallies the findings for the operation's closing message.
  ViewReadMonitor(Host& host, const std::atomic<bool>* stop, DamageReport* damage = nullptr)
      : host_(host), stop_(stop), damage_(damage), presenter_(host) {}

  bool StopRequested() override { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void SetProgressRange(uint64_t upper) override { host_.SetProgressRange(upper); }
  void SetProgressPosition(uint64_t position) override { host_.SetProgressPosition(position); }
  void Note(const CString& line) override { host_.AppendLogLine(line); }
  void Report(const Finding& finding) override {
    if (damage_ != nullptr) damage_->Record(finding);
    presenter_.Present(finding);
  }
  void RowsFromElsewhere(uint64_t rows) override {
    if (damage_ != nullptr) damage_->AddRowsFromElsewhere(rows);
  }

 private:
  Host& host_;
  const std::atomic<bool>* stop_;
  DamageReport* damage_;
  FindingPresenter presenter_;
};
