// The readers' monitor on the command line: findings are printed to standard error
// the way the window shows them in a box ("Caption: text"), the first of each box
// group once per operation; repeats, findings the window only logs, and notes go
// to standard error only with --verbose. Progress goes to a ConsoleProgress. The
// findings are tallied into a DamageReport for the command's closing lines.
#pragma once

#include <set>
#include <string_view>

#include "catalog/damage_report.h"
#include "catalog/read_monitor.h"
#include "cli/console_progress.h"

class ConsoleMonitor final : public ReadMonitor {
 public:
  ConsoleMonitor(ConsoleProgress& progress, bool verbose) : progress_(progress), verbose_(verbose) {}

  // Starts a new operation (a parse, a table load): every box may show once again.
  void BeginOperation() { shown_.clear(); }

  void SetProgressRange(uint64_t upper) override { progress_.SetRange(upper); }
  void SetProgressPosition(uint64_t position) override { progress_.SetPosition(position); }
  void Note(const CString& line) override;
  void Report(const Finding& finding) override;
  void RowsFromElsewhere(uint64_t rows) override {
    if (tallying_) damage_.AddRowsFromElsewhere(rows);
  }

  // A message box's line, "Caption: text".
  void ShowMessage(std::u16string_view caption, std::u16string_view text);
  // A log line: printed with --verbose only.
  void Log(std::u16string_view line);
  // A line to standard error, past the progress bar.
  void Print(std::string_view line);

  ConsoleProgress& progress() { return progress_; }

  // The damage the command's reads met: every finding while tallying (the parse and
  // the table loads); the recovery scan, whose freed cells are broken by nature, is
  // no read of the file's structures and is kept out with a TallyPause.
  const DamageReport& damage() const { return damage_; }
  class TallyPause {
   public:
    explicit TallyPause(ConsoleMonitor& monitor) : monitor_(monitor), was_(monitor.tallying_) {
      monitor_.tallying_ = false;
    }
    ~TallyPause() { monitor_.tallying_ = was_; }
    TallyPause(const TallyPause&) = delete;
    TallyPause& operator=(const TallyPause&) = delete;

   private:
    ConsoleMonitor& monitor_;
    bool was_;
  };

 private:
  ConsoleProgress& progress_;
  bool verbose_;
  std::set<int> shown_;
  DamageReport damage_;
  bool tallying_ = true;
};
