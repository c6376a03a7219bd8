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
//
// Typed rows: AppendRecord keeps a record's values themselves (type, 64-bit
// numbers, text and blob bytes, row id, origin) instead of its texts; a cell's
// text is made from them when asked for, by the same rules the readers' rows get
// everywhere (display_text.h), so the texts are the ones InsertRow and SetCell
// would have kept. A row given as texts reads back as texts (type Text, UTF-16).
//
// Rows in place: after ReadPlacesWith, a typed row that the reader can read again
// where it lies in the file (a live table's row, read whole from a cell that fits
// its page) is kept as that place alone, 8 bytes a row, and decoded again when it
// is read; the rows read last are kept in a small cache. It reads back exactly as
// the typed row itself would, so every reader above is served the same.
//
// Recovered rows: ShowRecoveredSet makes the store show the rows of a recovered set
// in place of rows of its own. They stay packed where the recovery scan put them
// (catalog/recovered_data.h) and are unpacked when read; each reads back as a typed
// row with the set's columns, then one text cell saying where it was found
// (DescribeOrigin), in the row's own text encoding.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/recovered_data.h"
#include "catalog/row_places.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"

// One value of a stored row, with its bytes copied.
struct StoredValue {
  ValueType type = ValueType::Absent;
  bool cut_short = false;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;  // text (in `encoding`) and blob bytes
  TextEncoding encoding = TextEncoding::Utf8;
};

// What is known of a stored row beside its values.
struct StoredRowInfo {
  bool typed = false;  // kept as values (AppendRecord), not as texts
  bool has_row_id = false;
  int64_t row_id = 0;
  RowOrigin origin;
  TextEncoding encoding = TextEncoding::Utf8;
  uint32_t cells = 0;  // cells the row received
};

// A value as a scan meets it; `bytes` are valid during the call only.
struct CellView {
  ValueType type = ValueType::Absent;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;
  TextEncoding encoding = TextEncoding::Utf8;
};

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

  // Appends `row` at display position 1 as typed values, with `cells` cells (values
  // past the row's own are Absent). Returns the display row, as InsertRow does.
  int64_t AppendRecord(const RecordRow& row, int32_t cells);

  // Replaces every row by the rows of `set`, which the store keeps alive while it
  // shows them: the order and display positions are those of the rows appended at
  // position 1 one after another, each with `columns` value cells (Absent past the
  // row's own values) and an origin cell. Until the next Clear, the writing calls
  // above change nothing. A null set leaves the store empty.
  void ShowRecoveredSet(std::shared_ptr<const RecoveredSet> set, int32_t columns);

  // From now on, rows appended with `cells` cells that `reader` can read again
  // where they lie (RecordRow::rereadable rows of a live tree) are kept as that
  // place alone and decoded again when read. Until the next Clear, which drops the
  // reader.
  void ReadPlacesWith(std::shared_ptr<RowPlaceReader> reader, int32_t cells);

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
  // The texts and value types of delivered row `delivered` at once (both empty for
  // no such row); rows given as texts have type Text.
  void DeliveredCells(int64_t delivered, std::vector<CString>& texts, std::vector<ValueType>& types) const;
  // One value of a delivered row, bytes copied; Absent past its cells.
  StoredValue DeliveredValue(int64_t delivered, int32_t column) const;
  StoredRowInfo DeliveredInfo(int64_t delivered) const;
  // The row rebuilt as a reader's row (values in `out.values`, one per cell);
  // false for no such row.
  bool DeliveredRecord(int64_t delivered, RecordRow& out) const;
  // Every display row's delivered index, in display order.
  std::vector<uint32_t> DisplayOrder() const;
  // Calls `visit(delivered, column, cell)` for the cells of delivered rows
  // [first, last) in `column` (-1: every cell the row received), taking the lock
  // for a slice of rows at a time so that a writer is never held up for long.
  // Stops early when `visit` returns false; returns false then.
  template <typename Visit>
  bool Scan(size_t first, size_t last, int32_t column, Visit&& visit) const;
  // Which delivered row a display row shows; -1 when there is no such row.
  int64_t DeliveredIndex(int64_t row) const;
  // Display row of the row delivered last (0 when there is none).
  int64_t NewestDisplayRow() const;
  // Changes with every Clear.
  uint64_t Generation() const;
  // How many rows are kept as their place; the bytes the cache of such rows holds.
  size_t PlacedRows() const;
  size_t CachedBytes() const;

  // The display rows that rows delivered after the first `before` (up to `after`)
  // occupy, when every row was inserted at position 1: [1, after - before] once a
  // first row exists, [0, after - 1] when the list was empty. Inclusive bounds.
  static std::pair<int64_t, int64_t> InsertedDisplayRows(int64_t before, int64_t after);

 private:
  // Lock held by the callers of these.
  size_t Count() const;                 // rows delivered, or of the set shown
  size_t Delivered(int64_t row) const;  // row checked by the caller
  // Recovered row `delivered` (< Count()) into recovered_row_, its origin's bytes
  // into recovered_origin_.
  void UnpackRecovered(size_t delivered) const;
  // Cell `column` of the row UnpackRecovered left (<= recovered_columns_).
  CellView RecoveredCell(uint32_t column) const;
  CString CellText(size_t delivered, uint32_t column) const;
  std::vector<CString> Cells(size_t delivered) const;
  // The record of delivered row `delivered` (< rows_.size()): its own, null for
  // the growing row, or for a row kept as its place, the row decoded again into
  // the cache. Valid until the next call.
  const uint8_t* Record(size_t delivered) const;
  // The row of place entry `entry` decoded again into placed_row_.
  void ReadPlaced(const uint8_t* entry) const;
  bool IsCached(size_t delivered) const;
  uint8_t* Allocate(size_t bytes);
  void PackTail();  // moves the growing row into the shared buffer
  void StartTail(size_t delivered);
  void AppendCell(std::u16string_view text);
  void Rewrite(size_t delivered, uint32_t column, std::u16string_view text);
  // Calls `visit(column, cell)` for the cells of one row (all, or only `column`);
  // `scratch` holds a text row's text. False when `visit` stopped.
  using RowVisitor = std::function<bool(uint32_t column, const CellView& cell)>;
  bool VisitRow(size_t delivered, int32_t column, CString& scratch, const RowVisitor& visit) const;
  // The same for a row kept as its place, read again past the cache: a scan's rows
  // are read once each.
  bool VisitPlaced(const uint8_t* entry, int32_t column, const RowVisitor& visit) const;

  // The lock of a call that takes it once (a list painting its rows), and of the
  // calls a worker makes in a loop (appending, scanning), which let the former go
  // first: a thread that takes a mutex again at once would otherwise keep it from
  // a waiting one for long stretches.
  std::unique_lock<std::mutex> Lock() const;
  std::unique_lock<std::mutex> BulkLock() const;

  mutable std::mutex mutex_;
  mutable std::atomic<int> urgent_{0};  // threads waiting in Lock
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
  // The recovered set shown instead of rows_, with the cells each row gets before
  // its origin cell; the unpacked row, for the reader holding the lock.
  std::shared_ptr<const RecoveredSet> recovered_;
  uint32_t recovered_columns_ = 0;
  mutable RecordRow recovered_row_;
  mutable std::string recovered_origin_;
  // Rows kept as their place: who reads them again, with how many cells; the
  // cache of rows read again (see Record).
  std::shared_ptr<RowPlaceReader> places_;
  uint32_t place_cells_ = 0;
  size_t placed_rows_ = 0;
  struct CachedRow {
    size_t delivered = SIZE_MAX;
    std::vector<uint8_t> record;
  };
  mutable std::vector<CachedRow> cache_;
  mutable size_t cache_bytes_ = 0;
  mutable RecordRow placed_row_;
};

template <typename Visit>
bool RowStore::Scan(size_t first, size_t last, int32_t column, Visit&& visit) const {
  // Short slices: rows kept as their place are decoded while the lock is held.
  constexpr size_t kSlice = 1024;
  CString scratch;
  size_t row = 0;
  const RowVisitor visitor = [&](uint32_t c, const CellView& cell) { return visit(row, c, cell); };
  for (size_t at = first; at < last;) {
    const auto lock = BulkLock();
    const size_t end = std::min({last, at + kSlice, Count()});
    if (at >= end) return true;
    for (; at < end; ++at) {
      row = at;
      if (!VisitRow(row, column, scratch, visitor)) return false;
    }
  }
  return true;
}
