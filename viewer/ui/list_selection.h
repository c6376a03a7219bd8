// The record list's selection in list rows (positions in the whole list, not in
// the part of it the view holds): ranges of selected rows, the current row and the
// anchor a Shift-extension starts from. A selection of every one of 30 million rows
// is one range.
//
// The ranges are kept sorted, disjoint and not touching; every operation keeps
// them so. Rows are int64_t; nothing here bounds them but the callers' counts.
#pragma once

#include <cstdint>
#include <vector>

class ListSelection {
 public:
  struct Range {
    int64_t first = 0;
    int64_t last = 0;  // inclusive
    bool operator==(const Range&) const = default;
  };

  const std::vector<Range>& Ranges() const { return ranges_; }
  bool Any() const { return !ranges_.empty(); }
  bool Contains(int64_t row) const;
  // Selected rows in all.
  int64_t Count() const;

  // Rows first..last (in either order) join or leave the selection.
  void Select(int64_t first, int64_t last);
  void Deselect(int64_t first, int64_t last);
  void Toggle(int64_t row);
  void Clear() { ranges_.clear(); }

  // -1: none.
  int64_t Current() const { return current_; }
  int64_t Anchor() const { return anchor_; }
  void SetCurrent(int64_t row) { current_ = row; }
  void SetAnchor(int64_t row) { anchor_ = row; }
  // Forgets selection, current row and anchor.
  void Reset();

  // `count` rows went in at list row `at`: every row from `at` on moves down by
  // `count`, selected or current or anchor alike.
  void Insert(int64_t at, int64_t count);
  // The list holds `rows` rows now: whatever lay beyond is forgotten.
  void Truncate(int64_t rows);

 private:
  std::vector<Range> ranges_;
  int64_t current_ = -1;
  int64_t anchor_ = -1;
};
