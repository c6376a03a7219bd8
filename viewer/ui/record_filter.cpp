/*
 * Decides for each delivered row whether one column, or any column, shows the needle. It renders
 * each visited cell's display text and searches it without regard to case. Given candidates, it
 * scans only those rows, grouped into consecutive ranges.
 */
#include "viewer/ui/record_filter.h"

#include <QStringMatcher>
#include <algorithm>

#include "export/display_text.h"
#include "viewer/row_store.h"

bool MatchRows(const RowStore& store, size_t rows, const QString& needle, int32_t column,
               const std::vector<uint32_t>* candidates, std::vector<uint8_t>& matches,
               const std::atomic<bool>& cancel) {
  matches.assign(rows, 0);
  const QStringMatcher matcher(needle, Qt::CaseInsensitive);
  CString text;
  size_t seen = 0;
  const auto visit = [&](size_t delivered, uint32_t, const CellView& cell) {
    // Cancellation is polled once every 4096 visited cells, when the low 12 bits of the count wrap
    // to zero, so most cells skip the atomic load.
    if ((++seen & 0xFFF) == 0 && cancel.load(std::memory_order_relaxed)) return false;
    // A row already matched by an earlier cell, as with column -1, does no further text work.
    if (matches[delivered] != 0) return true;
    text.clear();
    AppendValueText(cell.type, cell.integer, cell.real, cell.bytes, cell.encoding, text);
    const QStringView haystack(text.data(), static_cast<qsizetype>(text.size()));
    if (matcher.indexIn(haystack) >= 0) matches[delivered] = 1;
    return true;
  };
  if (candidates == nullptr) return store.Scan(0, rows, column, visit) && !cancel.load();
  // Runs of consecutive candidates (ascending) are scanned as one range.
  const std::vector<uint32_t>& list = *candidates;
  for (size_t i = 0; i < list.size();) {
    size_t end = i + 1;
    while (end < list.size() && list[end] == list[end - 1] + 1) ++end;
    const size_t first = list[i];
    // Example: candidates 3, 4, 5, 9 give the ranges [3,6) and [9,10); capping at rows keeps
    // candidates beyond the first rows unscanned.
    const size_t last = std::min<size_t>(rows, size_t{list[end - 1]} + 1);
    if (first < last && !store.Scan(first, last, column, visit)) return false;
    i = end;
  }
  return !cancel.load();
}
