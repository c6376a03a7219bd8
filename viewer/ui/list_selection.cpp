/*
 * Stores a selection of list rows as sorted, disjoint, non-touching inclusive ranges, so Contains
 * is a binary search and Count sums range lengths. Select merges ranges, while Deselect and
 * Truncate split or drop them. Insert shifts ranges, the current row and the anchor when rows go
 * into the list.
 */
#include "viewer/ui/list_selection.h"

#include <algorithm>
#include <utility>

bool ListSelection::Contains(int64_t row) const {
  // upper_bound finds the first range starting after row, so the range just before it is the only
  // one that can hold row.
  const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), row,
                                      [](int64_t r, const Range& range) { return r < range.first; });
  return after != ranges_.begin() && std::prev(after)->last >= row;
}

int64_t ListSelection::Count() const {
  int64_t count = 0;
  for (const Range& range : ranges_) count += range.last - range.first + 1;
  return count;
}

void ListSelection::Select(int64_t first, int64_t last) {
  if (first > last) std::swap(first, last);
  // Every range that overlaps or touches first..last merges into one.
  auto from = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                               [](const Range& range, int64_t r) { return range.last + 1 < r; });
  auto to = from;
  while (to != ranges_.end() && to->first <= last + 1) {
    first = std::min(first, to->first);
    last = std::max(last, to->last);
    ++to;
  }
  const auto at = ranges_.erase(from, to);
  ranges_.insert(at, Range{first, last});
}

void ListSelection::Deselect(int64_t first, int64_t last) {
  if (first > last) std::swap(first, last);
  std::vector<Range> kept;
  kept.reserve(ranges_.size() + 1);
  for (const Range& range : ranges_) {
    if (range.last < first || range.first > last) {
      kept.push_back(range);
      continue;
    }
    // A range that straddles the removed rows keeps its parts outside them; e.g. 2..9 with
    // Deselect(4,5) leaves 2..3 and 6..9.
    if (range.first < first) kept.push_back(Range{range.first, first - 1});
    if (range.last > last) kept.push_back(Range{last + 1, range.last});
  }
  ranges_ = std::move(kept);
}

void ListSelection::Toggle(int64_t row) {
  if (Contains(row))
    Deselect(row, row);
  else
    Select(row, row);
}

void ListSelection::Reset() {
  ranges_.clear();
  current_ = anchor_ = -1;
}

void ListSelection::Insert(int64_t at, int64_t count) {
  if (count <= 0) return;
  std::vector<Range> moved;
  moved.reserve(ranges_.size() + 1);
  for (const Range& range : ranges_) {
    if (range.last < at) {
      moved.push_back(range);
    } else if (range.first >= at) {
      moved.push_back(Range{range.first + count, range.last + count});
    } else {
      // The new rows split it; they are not selected.
      moved.push_back(Range{range.first, at - 1});
      // Example: 3..6 with Insert(5,2) becomes 3..4 and 7..8.
      moved.push_back(Range{at + count, range.last + count});
    }
  }
  ranges_ = std::move(moved);
  // A current row or anchor of -1 stays -1 for any at of 0 or more.
  if (current_ >= at) current_ += count;
  if (anchor_ >= at) anchor_ += count;
}

void ListSelection::Truncate(int64_t rows) {
  if (rows <= 0) return Reset();
  // Drops every selected row from `rows` on; current and anchor past the end become -1.
  Deselect(rows, INT64_MAX - 1);
  if (current_ >= rows) current_ = -1;
  if (anchor_ >= rows) anchor_ = -1;
}
