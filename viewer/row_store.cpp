#include "viewer/row_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

// A packed row record (native memory, written and read only by this class):
//
//   offset  width           meaning
//   0       1               bit 0: text is UTF-16 (else one byte per character,
//                           U+0000..U+00FF); bits 1-2: end offset width, 1 << code
//                           bytes (1, 2 or 4)
//   1       1..5            cell count, 7 bits a byte, low bits first, bit 7 = more
//   .       cells x width   per cell: end of its text, in characters from the text start
//   .       units x 1 or 2  the texts, one after another
//
// Multi-byte fields are in the machine's byte order and unaligned (read by memcpy).
namespace {

// Records are appended into chunks of this many bytes; a record larger than a
// quarter of that gets a chunk of its own, so little of a chunk goes unused.
constexpr size_t kChunkBytes = size_t{1} << 21;
// A row's end offsets are at most 32-bit.
constexpr size_t kMaxRowUnits = std::numeric_limits<uint32_t>::max();
// The growing row's buffers are given back after a row longer than this.
constexpr size_t kKeptTailUnits = size_t{1} << 16;

constexpr uint8_t kWideText = 1;

struct PackedRow {
  uint32_t cells = 0;
  unsigned end_width = 1;
  bool wide = false;
  const uint8_t* ends = nullptr;
  const uint8_t* text = nullptr;

  explicit PackedRow(const uint8_t* record) {
    wide = (record[0] & kWideText) != 0;
    end_width = 1u << ((record[0] >> 1) & 3);
    const uint8_t* at = record + 1;
    for (unsigned shift = 0;; shift += 7, ++at) {
      cells |= static_cast<uint32_t>(*at & 0x7F) << shift;
      if ((*at & 0x80) == 0) break;
    }
    ends = at + 1;
    text = ends + size_t{cells} * end_width;
  }

  uint32_t End(uint32_t column) const {
    const uint8_t* at = ends + size_t{column} * end_width;
    if (end_width == 1) return *at;
    if (end_width == 2) {
      uint16_t end;
      std::memcpy(&end, at, sizeof end);
      return end;
    }
    uint32_t end;
    std::memcpy(&end, at, sizeof end);
    return end;
  }

  CString Text(uint32_t column) const {
    const uint32_t begin = column == 0 ? 0 : End(column - 1);
    const size_t length = End(column) - begin;
    CString out(length, u'\0');
    if (wide) {
      std::memcpy(out.data(), text + size_t{begin} * 2, length * 2);
    } else {
      const uint8_t* from = text + begin;
      std::copy(from, from + length, out.begin());
    }
    return out;
  }
};

size_t CountBytes(uint32_t value) {
  size_t bytes = 1;
  for (; value >= 0x80; value >>= 7) ++bytes;
  return bytes;
}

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

uint8_t* RowStore::Allocate(size_t bytes) {
  if (bytes > kChunkBytes / 4) {
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(bytes));
    return chunks_.back().get();
  }
  if (chunk_ == nullptr || chunk_capacity_ - chunk_used_ < bytes) {
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
    chunk_ = chunks_.back().get();
    chunk_capacity_ = kChunkBytes;
    chunk_used_ = 0;
  }
  uint8_t* at = chunk_ + chunk_used_;
  chunk_used_ += bytes;
  return at;
}

void RowStore::PackTail() {
  if (tail_row_ >= rows_.size()) return;
  const auto cells = static_cast<uint32_t>(tail_ends_.size());
  const uint32_t units = cells == 0 ? 0 : tail_ends_.back();
  const bool wide = std::any_of(tail_text_.begin(), tail_text_.end(),
                                [](char16_t unit) { return unit > 0xFF; });
  const uint8_t width_code = units <= 0xFF ? 0 : units <= 0xFFFF ? 1 : 2;
  const size_t end_width = size_t{1} << width_code;
  const size_t header = 1 + CountBytes(cells);
  uint8_t* record =
      Allocate(header + cells * end_width + size_t{units} * (wide ? 2 : 1));

  record[0] = static_cast<uint8_t>((wide ? kWideText : 0) | (width_code << 1));
  uint8_t* at = record + 1;
  uint32_t rest = cells;
  for (; rest >= 0x80; rest >>= 7) *at++ = static_cast<uint8_t>((rest & 0x7F) | 0x80);
  *at++ = static_cast<uint8_t>(rest);
  for (const uint32_t end : tail_ends_) {
    if (end_width == 1) {
      *at = static_cast<uint8_t>(end);
    } else if (end_width == 2) {
      const auto narrow = static_cast<uint16_t>(end);
      std::memcpy(at, &narrow, sizeof narrow);
    } else {
      std::memcpy(at, &end, sizeof end);
    }
    at += end_width;
  }
  if (wide)
    std::memcpy(at, tail_text_.data(), size_t{units} * 2);
  else
    std::copy(tail_text_.begin(), tail_text_.end(), at);  // every unit fits a byte

  rows_[tail_row_] = record;
  tail_row_ = SIZE_MAX;
  if (tail_text_.capacity() > kKeptTailUnits) CString().swap(tail_text_);
  if (tail_ends_.capacity() > kKeptTailUnits) std::vector<uint32_t>().swap(tail_ends_);
}

// Packs the growing row and makes `delivered` the new, empty, growing row.
void RowStore::StartTail(size_t delivered) {
  PackTail();
  tail_row_ = delivered;
  rows_[delivered] = nullptr;
  tail_text_.clear();
  tail_ends_.clear();
}

// Appends one cell to the tail row.
void RowStore::AppendCell(std::u16string_view text) {
  const size_t length = tail_text_.size();
  if (text.size() > kMaxRowUnits - length) text = text.substr(0, kMaxRowUnits - length);
  tail_text_.append(text);
  tail_ends_.push_back(static_cast<uint32_t>(tail_text_.size()));
}

// Makes the row the growing one again, with one cell changed.
void RowStore::Rewrite(size_t delivered, uint32_t column, std::u16string_view text) {
  std::vector<CString> cells = Cells(delivered);
  if (cells.size() <= column) cells.resize(size_t{column} + 1);
  cells[column].assign(text);
  StartTail(delivered);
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
  rows_.push_back(nullptr);
  StartTail(rows_.size() - 1);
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
  if (delivered != tail_row_ || cell < tail_ends_.size()) {
    Rewrite(delivered, cell, text);
    return;
  }
  while (tail_ends_.size() < cell) AppendCell({});
  AppendCell(text);
}

void RowStore::Clear() {
  std::lock_guard lock(mutex_);
  chunks_.clear();
  chunk_ = nullptr;
  chunk_capacity_ = 0;
  chunk_used_ = 0;
  rows_.clear();
  tail_row_ = SIZE_MAX;
  CString().swap(tail_text_);
  std::vector<uint32_t>().swap(tail_ends_);
  explicit_order_ = false;
  display_order_.clear();
  ++generation_;
}

int64_t RowStore::RowCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(rows_.size());
}

CString RowStore::CellText(size_t delivered, uint32_t column) const {
  if (delivered == tail_row_) {
    if (column >= tail_ends_.size()) return {};
    const uint32_t begin = column == 0 ? 0 : tail_ends_[column - 1];
    return tail_text_.substr(begin, tail_ends_[column] - begin);
  }
  const PackedRow row(rows_[delivered]);
  return column < row.cells ? row.Text(column) : CString();
}

std::vector<CString> RowStore::Cells(size_t delivered) const {
  if (delivered == tail_row_) {
    std::vector<CString> cells;
    cells.reserve(tail_ends_.size());
    for (uint32_t c = 0; c < tail_ends_.size(); ++c) cells.push_back(CellText(delivered, c));
    return cells;
  }
  const PackedRow row(rows_[delivered]);
  std::vector<CString> cells;
  cells.reserve(row.cells);
  for (uint32_t c = 0; c < row.cells; ++c) cells.push_back(row.Text(c));
  return cells;
}

CString RowStore::Cell(int64_t row, int32_t column) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0) return {};
  return CellText(Delivered(row), static_cast<uint32_t>(column));
}

std::vector<CString> RowStore::Row(int64_t row) const {
  std::lock_guard lock(mutex_);
  if (row < 0 || row >= static_cast<int64_t>(rows_.size())) return {};
  return Cells(Delivered(row));
}

std::vector<CString> RowStore::DeliveredRow(int64_t delivered) const {
  std::lock_guard lock(mutex_);
  if (delivered < 0 || delivered >= static_cast<int64_t>(rows_.size())) return {};
  return Cells(static_cast<size_t>(delivered));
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
