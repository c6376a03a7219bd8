// A reader's monitor for the recovered database, which reads every table in turn:
// the bar spans all tables, each table an equal share, and the reader's progress
// within a table fills that table's share. Notes, findings and the stop request are
// a ViewReadMonitor's.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "viewer/view_read_monitor.h"

class ExportProgressMonitor final : public ReadMonitor {
 public:
  // Bar steps per table: fine enough for a smooth bar, small enough that the
  // range stays far from overflowing for any table count.
  static constexpr uint64_t kStepsPerTable = 1000;

  ExportProgressMonitor(Host& host, const std::atomic<bool>* stop) : host_(host), inner_(host, stop) {}

  // Between tables: `done` of `total` tables are written.
  void TablesDone(size_t done, size_t total) {
    if (total != total_) {
      total_ = total;
      host_.SetProgressRange(total * kStepsPerTable);
    }
    done_ = done;
    table_upper_ = 0;
    host_.SetProgressPosition(done * kStepsPerTable);
  }

  bool StopRequested() override { return inner_.StopRequested(); }
  void SetProgressRange(uint64_t upper) override { table_upper_ = upper; }
  void SetProgressPosition(uint64_t position) override {
    if (table_upper_ == 0) return;
    const uint64_t share = std::min(position, table_upper_) * kStepsPerTable / table_upper_;
    host_.SetProgressPosition(done_ * kStepsPerTable + share);
  }
  void Note(const CString& line) override { inner_.Note(line); }
  void Report(const Finding& finding) override { inner_.Report(finding); }

 private:
  Host& host_;
  ViewReadMonitor inner_;
  size_t total_ = 0;
  size_t done_ = 0;
  uint64_t table_upper_ = 0;
};
