// A reader's monitor that keeps what the reader reported, as data: the progress
// range and every position, the notes (log lines), the findings and the rows read
// from elsewhere. A stop can be scripted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/read_monitor.h"

namespace testing_support {

class CollectedReport final : public ReadMonitor {
 public:
  bool StopRequested() override { return stop && stop(); }
  void SetProgressRange(uint64_t upper) override;
  void SetProgressPosition(uint64_t position) override;
  void Note(const CString& line) override;
  void Report(const Finding& finding) override;
  void RowsFromElsewhere(uint64_t rows) override { rows_from_elsewhere += rows; }

  // The kinds of the findings other than Logged, each once, in the order first
  // met: what the boxes an operation shows are made from, as data.
  std::vector<FindingKind> ShownKinds() const;
  // The findings' texts (what was skipped), in order; findings without one left out.
  std::vector<std::string> Texts() const;
  // How many findings' texts contain `part`.
  size_t CountTexts(const std::string& part) const;
  // Whether a note or a finding's text contains `part`: the log holds it.
  bool Logged(const std::string& part) const;

  // Asked before each row and page; empty: never stop.
  std::function<bool()> stop;

  uint64_t range = 0;
  std::vector<uint64_t> positions;
  std::vector<std::string> notes;  // UTF-8
  std::vector<Finding> findings;
  uint64_t rows_from_elsewhere = 0;
  // Every report in order: "ProgressRange N", "ProgressPosition N", "Log <note>",
  // "Finding <kind number> page P offset O".
  std::vector<std::string> sequence;
};

}  // namespace testing_support
