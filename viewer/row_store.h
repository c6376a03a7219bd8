// The rows of the record list, kept for a table of any size.
//
// The parsers insert every row at list position 1 (see the host's InsertRow), so
// the list shows R1, Rn, Rn-1, ..., R2 for rows delivered as R1 ... Rn. Moving a
// million entries down for each insertion would make a row's cost grow with the
// table; the store instead keeps rows in delivery order and maps list positions to
// them:
//
//   display row 0        -> delivered row 0
//   display row p >= 1   -> delivered row n - p      (n rows delivered so far)
//
// An insertion at any other place (which the parsers never make) switches the
// store to an explicit order table, so every position still means what a list
// control would make of it.
//
// Each row is one packed record in a large shared buffer: its cells' texts one
// after another, plus one end offset per cell (layout in row_store.cpp). A row
// whose characters all lie in U+0000..U+00FF, as nearly all database text does,
// keeps one byte per character; others keep UTF-16. Only the row delivered or
// rewritten last still grows: it stays unpacked until another row takes its
// place. Cells a row never received are empty. The worker appends under a short
// lock; any thread may read at the same time (readers get copies, so nothing they
// hold is invalidated by a later append or Clear).
//
// Use from a list model (the UI thread), polling on a timer:
//
//   int64_t now = store.RowCount();
//   if (now > shown) {
//     auto [first, last] = RowStore::InsertedDisplayRows(shown, now);
//     beginInsertRows({}, first, last); shown = now; endInsertRows();
//   }
//   // The newest row may still be receiving cells: refresh its display row.
//   if (shown > 0) emit dataChanged(index(store.NewestDisplayRow(), 0), ...);
//   ... data(index): store.Cell(index.row(), index.column())
//
// After Clear() the row count drops to 0 and Generation() changes: reset the
// model.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cstring.h"

class RowStore {
 public:
  RowStore() = default;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // --- writing (the rows worker, through the host) ------------------------------

  // Inserts a row at display `position` with the text of its first cell. Returns
  // the display row it landed on: min(position, rows before), 0 for a negative
  // position.
  int64_t InsertRow(int64_t position, std::u16string_view first_cell);

  // Sets the text of cell `column` of display row `row`. Rows or columns below 0
  // and rows that do not exist are ignored; a column beyond the row's cells widens
  // the row (the cells between stay empty).
  void SetCell(int64_t row, int32_t column, std::u16string_view text);

  // Removes every row.
  void Clear();

  // --- reading (any thread) ------------------------------------------------------

  int64_t RowCount() const;
  // The text of a cell; empty for a cell, row or column that does not exist.
  CString Cell(int64_t row, int32_t column) const;
  // All cells a display row received (trailing cells it never got are absent).
  std::vector<CString> Row(int64_t row) const;
  // The same for the row delivered `delivered`-th (0-based), in delivery order.
  std::vector<CString> DeliveredRow(int64_t delivered) const;
  // Which delivered row a display row shows; -1 when there is no such row.
  int64_t DeliveredIndex(int64_t row) const;
  // Display row of the row delivered last (0 when there is none).
  int64_t NewestDisplayRow() const;
  // Changes with every Clear.
  uint64_t Generation() const;

  // The display rows that rows delivered after the first `before` (up to `after`)
  // occupy, when every row was inserted at position 1: [1, after - before] once a
  // first row exists, [0, after - 1] when the list was empty. Inclusive bounds.
  static std::pair<int64_t, int64_t> InsertedDisplayRows(int64_t before, int64_t after);

 private:
  // Lock held by the callers of these.
  size_t Delivered(int64_t row) const;  // row checked by the caller
  CString CellText(size_t delivered, uint32_t column) const;
  std::vector<CString> Cells(size_t delivered) const;
  uint8_t* Allocate(size_t bytes);
  void PackTail();  // moves the growing row into the shared buffer
  void StartTail(size_t delivered);
  void AppendCell(std::u16string_view text);
  void Rewrite(size_t delivered, uint32_t column, std::u16string_view text);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;  // owns every record
  uint8_t* chunk_ = nullptr;                         // where small records go
  size_t chunk_capacity_ = 0;
  size_t chunk_used_ = 0;
  std::deque<const uint8_t*> rows_;  // delivery order: packed record, or null for the tail row
  // The growing row, unpacked: its texts and their ends, in UTF-16.
  size_t tail_row_ = SIZE_MAX;
  CString tail_text_;
  std::vector<uint32_t> tail_ends_;
  bool explicit_order_ = false;
  std::vector<uint32_t> display_order_;  // display row -> delivered row, when explicit
  uint64_t generation_ = 0;
};
