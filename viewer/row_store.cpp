#include "viewer/row_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Texts are appended into chunks of this many UTF-16 units (2 MiB); a row longer
// than a chunk gets a chunk of its own.
constexpr size_t kChunkUnits = size_t{1} << 20;
// A row's end offsets are 32-bit.
constexpr size_t kMaxRowUnits = std::numeric_limits<uint32_t>::max();

}  // namespace

std::pair<int64_t, int64_t> RowStore::InsertedDisplayRows(int64_t before, int64_t after) {
  if (before <= 0) return {0, after - 1};
  return {1, after - before};
}

size_t RowStore::Delivered(int64_t row) const {
  if (explicit_order_) return display_order_[static_cast<size_t>(row)];
  if (row == 0) return 0;
  return rows_.size() - static_cast<size_t>(row);
}

uint32_t RowStore::TailLength() const {
  const RowBlock& tail = rows_[tail_row_];
  return tail.cells == 0 ? 0 : ends_[tail.first_end + tail.cells - 1];
}

char16_t* RowStore::Reserve(size_t units) {
  const uint32_t tail_length = tail_row_ < rows_.size() ? TailLength() : 0;
  if (!chunks_.empty() && chunk_capacity_ - chunk_used_ >= units)
    return chunks_.back().get() + chunk_used_;
  // Start a new chunk and carry the tail row's text over, so it stays contiguous.
  const size_t capacity = std::max(kChunkUnits, size_t{tail_length} + units);
  auto chunk = std::make_unique_for_overwrite<char16_t[]>(capacity);
  if (tail_length > 0) {
    RowBlock& tail = rows_[tail_row_];
    std::memcpy(chunk.get(), tail.text, size_t{tail_length} * sizeof(char16_t));
  }
  if (tail_row_ < rows_.size()) rows_[tail_row_].text = chunk.get();
  chunks_.push_back(std::move(chunk));
  chunk_capacity_ = capacity;
  chunk_used_ = tail_length;
  return chunks_.back().get() + chunk_used_;
}

// Appends one cell to the tail row.
void RowStore::AppendCell(std::u16string_view text) {
  const uint32_t length = TailLength();
  if (text.size() > kMaxRowUnits - length) text = text.substr(0, kMaxRowUnits - length);
  char16_t* at = Reserve(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size() * sizeof(char16_t));
  chunk_used_ += text.size();
  ends_.push_back(length + static_cast<uint32_t>(text.size()));
  ++rows_[tail_row_].cells;
}

// Writes the whole row again at the tail, with one cell changed.
void RowStore::Rewrite(size_t delivered, uint32_t column, std::u16string_view text) {
  std::vector<CString> cells = Cells(rows_[delivered]);
  if (cells.size() <= column) cells.resize(size_t{column} + 1);
  cells[column].assign(text);
  tail_row_ = delivered;
  RowBlock& block = rows_[delivered];
  block.cells = 0;
  block.first_end = ends_.size();
  block.text = Reserve(0);
  for (const CString& cell : cells) AppendCell(cell);
}

int64_t RowStore::InsertRow(int64_t position, std::u16string_view first_cell) {
  std::lock_guard lock(mutex_);
  const auto before = static_cast<int64_t>(rows_.size());
  const int64_t index = std::clamp<int64_t>(position, 0, before);
  if (!explicit_order_ && index != std::min<int64_t>(1, before)) {
    std::vector<uint32_t> order(rows_.size());
    for (int64_t p = 0; p < before; ++p)
      order[static_cast<size_t>(p)] = static_cast<uint32_t>(Delivered(p));
    display_order_ = std::move(order);
    explicit_order_ = true;
  }
  rows_.push_back(RowBlock{});
  tail_row_ = rows_.size() - 1;
  RowBlock& block = rows_.back();
  block.first_end = ends_.size();
  block.text = Reserve(first_cell.size());
  AppendCell(first_cell);
  if (explicit_order_)
    display_order_.insert(display_order_.begin() + index, static_cast<uint32_t>(tail_row_));
  return index;
}

void RowStore::SetCell(int64_t row, int32_t column, std::u16string_view text) {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0) return;
  const size_t delivered = Delivered(row);
  const auto cell = static_cast<uint32_t>(column);
  if (delivered != tail_row_ || cell < rows_[delivered].cells) {
    Rewrite(delivered, cell, text);
    return;
  }
  while (rows_[delivered].cells < cell) AppendCell({});
  AppendCell(text);
}

void RowStore::Clear() {
  std::lock_guard lock(mutex_);
  chunks_.clear();
  chunk_capacity_ = 0;
  chunk_used_ = 0;
  rows_.clear();
  ends_.clear();
  tail_row_ = SIZE_MAX;
  explicit_order_ = false;
  display_order_.clear();
  ++generation_;
}

int64_t RowStore::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(rows_.size());
}

CString RowStore::CellText(const RowBlock& block, uint32_t column) const {
  if (column >= block.cells) return {};
  const uint32_t begin = column == 0 ? 0 : ends_[block.first_end + column - 1];
  const uint32_t end = ends_[block.first_end + column];
  return CString(block.text + begin, end - begin);
}

std::vector<CString> RowStore::Cells(const RowBlock& block) const {
  std::vector<CString> cells;
  cells.reserve(block.cells);
  for (uint32_t c = 0; c < block.cells; ++c) cells.push_back(CellText(block, c));
  return cells;
}

CString RowStore::Cell(int64_t row, int32_t column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0) return {};
  return CellText(rows_[Delivered(row)], static_cast<uint32_t>(column));
}

std::vector<CString> RowStore::Row(int64_t row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size())) return {};
  return Cells(rows_[Delivered(row)]);
}

std::vector<CString> RowStore::DeliveredRow(int64_t delivered) const {
  std::lock_guard lock(mutex_);
  if (delivered < 0 || delivered >= static_cast<int64_t>(rows_.size())) return {};
  return Cells(rows_[static_cast<size_t>(delivered)]);
}

int64_t RowStore::DeliveredIndex(int64_t row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size())) return -1;
  return static_cast<int64_t>(Delivered(row));
}

int64_t RowStore::NewestDisplayRow() const {
  std::lock_guard lock(mutex_);
  const size_t newest = rows_.empty() ? 0 : rows_.size() - 1;
  if (!explicit_order_) return newest == 0 ? 0 : 1;
  const auto at = std::find(display_order_.begin(), display_order_.end(), newest);
  return at == display_order_.end() ? 0 : at - display_order_.begin();
}

uint64_t RowStore::Generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}
