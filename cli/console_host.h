// The host of quorlex-cli: the recording host, with message boxes printed to
// standard error as "Caption: text" (the run goes on as after OK; Yes/No boxes
// answer Yes), rows streamed to a sink instead of kept, and a progress bar on
// standard error when it is a terminal.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "viewer/recording_host.h"

// Receives a table's rows in the order they are decoded.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Begin(const std::vector<CString>& headings) = 0;
  virtual void Row(const std::vector<CString>& cells) = 0;
  virtual void End() = 0;
};

class ConsoleHost : public RecordingHost {
 public:
  ConsoleHost();
  ~ConsoleHost() override;

  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;
  void SetProgressRange(uint64_t upper) override;
  void SetProgressPosition(uint64_t position) override;
  void InsertColumn(int32_t index, const CString& heading) override;
  void DeleteColumn(int32_t index) override;
  void DeleteAllRows() override;
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override;
  void SetCell(int64_t row, int32_t column, std::u16string_view text) override;
  int64_t RowCount() override;

  // Rows go to `sink` from now on (nullptr: kept in memory, as the recording host
  // keeps them).
  void StreamRowsTo(RowSink* sink);
  // Hands the last row to the sink and ends the table.
  void FinishRows();
  // Draws a progress bar on standard error when it is a terminal.
  void ShowProgressBar(bool on) { progress_bar_ = on; }

 private:
  void FlushRow();
  void DrawProgress();

  RowSink* sink_ = nullptr;
  std::vector<CString> headings_;
  std::vector<CString> current_;
  bool have_row_ = false;
  bool begun_ = false;
  int64_t streamed_rows_ = 0;
  bool progress_bar_ = false;
  bool progress_drawn_ = false;
  uint64_t range_ = 0;
  uint64_t position_ = 0;
  int last_permille_ = -1;
  double started_ = 0;
};
