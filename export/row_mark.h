// Whether a row handed to a writer is not sure: values that were guessed (their
// type or bytes rebuilt, or one of several readings of a damaged record), or a
// record that could not be read to its end (a value cut short included). The
// writers say so where their format has room; elsewhere the caller does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "catalog/typed_value.h"

struct RowMark {
  std::vector<size_t> uncertain;  // column indexes, ascending
  bool incomplete = false;

  // Reads the marks of `row`'s first `columns` values; true when there are any.
  bool Read(const RecordRow& row, size_t columns) {
    uncertain.clear();
    incomplete = !row.complete;
    const size_t held = std::min(row.values.size(), columns);
    // Most rows are sure: one pass that only looks, before any list is made.
    bool marked = incomplete;
    for (size_t i = 0; i < held; ++i) marked = marked || row.values[i].cut_short || row.values[i].uncertain;
    if (!marked) return false;
    for (size_t i = 0; i < held; ++i) {
      incomplete = incomplete || row.values[i].cut_short;
      if (row.values[i].uncertain) uncertain.push_back(i);
    }
    return true;
  }
};
