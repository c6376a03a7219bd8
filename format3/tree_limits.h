// Bounds that every walk of a b-tree keeps, whatever its pages say.
//
// A walk follows a child only when it names a page of the file, lies less than
// kMaxTreeDepth levels below the root and was not read before in the same load.
// Reading each page at most once keeps a damaged tree whose pages all name the same
// child (a loop, or branches that join) from being walked along exponentially many
// paths, and ends every walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format3/page_geometry.h"

// A b-tree whose interior pages had only two children each would need 64 levels
// for 2^64 entries; nothing deeper is a tree.
inline constexpr size_t kMaxTreeDepth = 64;

// Marks `page` (1 .. page count, checked by the caller) as read; false when it
// already was.
inline bool FirstVisit(std::vector<bool>& read, const PageGeometry& geometry, uint32_t page) {
  if (read.empty()) read.resize(static_cast<size_t>(geometry.page_count) + 1, false);
  if (read[page]) return false;
  read[page] = true;
  return true;
}
