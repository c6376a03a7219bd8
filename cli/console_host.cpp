/*
 * Without a sink, ConsoleHost forwards table calls to RecordingHost; after StreamRowsTo with a
 * sink, it keeps only the headings and one row in progress. Each InsertRow hands the previous row
 * to the sink, calling Begin with the headings before the first row. SetCell fills the current
 * row, and FinishRows sends the last row and calls End, calling Begin first if no row came. The
 * progress bar is redrawn in place on standard error, and ShowMessage, FinishRows and the
 * destructor erase it before anything else is written.
 */
#include "cli/console_host.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// Seconds on a steady clock, used only to measure the half-second delay before the bar first
// appears.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ConsoleHost::ConsoleHost() : started_(Now()) {}

ConsoleHost::~ConsoleHost() {
  // Carriage return plus erase-to-end-of-line removes a bar still on screen.
  if (progress_drawn_) std::fputs("\r\033[K", stderr);
}

MessageAnswer ConsoleHost::ShowMessage(const MessageBoxRequest& request) {
  if (progress_drawn_) {
    std::fputs("\r\033[K", stderr);
    progress_drawn_ = false;
  }
  const std::string line =
      platform::Utf16ToUtf8(request.caption) + ": " + platform::Utf16ToUtf8(request.text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Prints the box first, then returns the answer the recording host gives.
  return RecordingHost::ShowMessage(request);
}

// Resets the drawn state, so a new range redraws from zero and its half-second delay counts from
// now.
void ConsoleHost::SetProgressRange(uint64_t upper) {
  RecordingHost::SetProgressRange(upper);
  range_ = upper;
  position_ = 0;
  last_permille_ = -1;
  started_ = Now();
}

void ConsoleHost::SetProgressPosition(uint64_t position) {
  // With a sink, positions are not recorded, only drawn.
  if (sink_ == nullptr) RecordingHost::SetProgressPosition(position);
  position_ = position;
  if (progress_bar_) DrawProgress();
}

void ConsoleHost::DrawProgress() {
  if (range_ == 0) return;
  // Clamps the position to the range and scales it to tenths of a percent. For example, 250 of
  // 1000 gives 250, so 10 of 40 bar cells are filled and the text reads " 25.0%".
  const int permille = static_cast<int>(std::min<uint64_t>(position_, range_) * 1000 / range_);
  // A position is set for every row: look at the terminal only when the bar moves.
  if (permille == last_permille_ || !isatty(STDERR_FILENO)) return;
  // Only once a load has taken more than a moment.
  if (!progress_drawn_ && Now() - started_ < 0.5) return;
  last_permille_ = permille;
  constexpr int kWidth = 40;
  const int filled = permille * kWidth / 1000;
  std::fprintf(stderr, "\r[%.*s%*s] %3d.%d%%", filled, "########################################",
               kWidth - filled, "", permille / 10, permille % 10);
  std::fflush(stderr);
  progress_drawn_ = true;
}

void ConsoleHost::InsertColumn(int32_t index, const CString& heading) {
  if (sink_ == nullptr) return RecordingHost::InsertColumn(index, heading);
  // Clamps the index into 0 to the heading count, so an out-of-range index inserts at the nearest
  // end.
  const auto at = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), headings_.size());
  headings_.insert(headings_.begin() + static_cast<std::ptrdiff_t>(at), heading);
}

void ConsoleHost::DeleteColumn(int32_t index) {
  if (sink_ == nullptr) return RecordingHost::DeleteColumn(index);
  if (index >= 0 && static_cast<size_t>(index) < headings_.size())
    headings_.erase(headings_.begin() + index);
}

void ConsoleHost::DeleteAllRows() {
  if (sink_ == nullptr) return RecordingHost::DeleteAllRows();
  have_row_ = false;
  streamed_rows_ = 0;
}

int64_t ConsoleHost::InsertRow(int64_t position, std::u16string_view first_cell) {
  if (sink_ == nullptr) return RecordingHost::InsertRow(position, first_cell);
  FlushRow();
  if (!begun_) {
    sink_->Begin(headings_);
    begun_ = true;
  }
  // The cells keep their buffers from row to row: no allocation per cell.
  current_.resize(std::max<size_t>(headings_.size(), 1));
  for (CString& cell : current_) cell.clear();
  current_[0].assign(first_cell);
  have_row_ = true;
  // Returns the requested position clamped to the rows streamed so far: position 99 after three
  // rows gives 3.
  const int64_t index = std::min(position < 0 ? 0 : position, streamed_rows_);
  ++streamed_rows_;
  return index;
}

void ConsoleHost::SetCell(int64_t, int32_t column, std::u16string_view text) {
  // The row argument is ignored; cells outside the current row's width are dropped.
  if (sink_ == nullptr) return RecordingHost::SetCell(0, column, text);
  // Rows are streamed one at a time: every cell belongs to the row being delivered.
  if (!have_row_ || column < 0 || static_cast<size_t>(column) >= current_.size()) return;
  current_[static_cast<size_t>(column)].assign(text);
}

int64_t ConsoleHost::RowCount() {
  if (sink_ == nullptr) return RecordingHost::RowCount();
  return streamed_rows_;
}

void ConsoleHost::StreamRowsTo(RowSink* sink) {
  sink_ = sink;
  headings_.clear();
  have_row_ = false;
  begun_ = false;
  streamed_rows_ = 0;
}

void ConsoleHost::FlushRow() {
  if (!have_row_) return;
  sink_->Row(current_);
  have_row_ = false;
}

// Calls Begin when no row ever came, so a sink always sees Begin before End.
void ConsoleHost::FinishRows() {
  if (sink_ == nullptr) return;
  FlushRow();
  if (!begun_) {
    sink_->Begin(headings_);
    begun_ = true;
  }
  sink_->End();
  if (progress_drawn_) {
    std::fputs("\r\033[K", stderr);
    progress_drawn_ = false;
  }
}
