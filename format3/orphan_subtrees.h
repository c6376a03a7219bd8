// The subtrees of table b-tree pages that no live structure reaches.
//
// A damaged child pointer (or a zeroed interior page) cuts a whole subtree off its
// table: an orphan interior page and the leaves under it. Their rows belong to one
// table, so the recovery scan attributes the subtree's leaves together: a leaf whose
// own cells fit two tables equally (texts that fit an untyped and a TEXT column
// alike) goes where the rest of its subtree goes.
//
// A table interior page (type 5) names its children in its cells and its header
// (see page_header.h for the header):
//
//   offset                   width  field
//   header + 12 + 2 * i      2      offset of cell i (cell_count of them)
//   cell                     4      left child page number, big-endian
//   header + 8               4      right-most child page number
//
// Grouping: each orphan interior page that no other orphan interior page names
// starts a subtree; so do the ones left over (interior pages in a loop). A walk
// takes only unreached pages not yet in a subtree, so every page joins at most one
// subtree and is read at most twice in all; walks stop 64 levels down.
#pragma once

#include <cstdint>
#include <vector>

#include "file_access/reader.h"
#include "format3/page_census.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"

class OrphanSubtrees {
 public:
  static constexpr uint32_t kNone = 0;

  void Find(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers,
            const PageCensus& census);

  // The subtree leaf `page` lies in (from 1), or kNone.
  uint32_t SubtreeOf(uint64_t page) const { return page < subtree_.size() ? subtree_[page] : kNone; }
  // The leaves of subtree `subtree` (a value SubtreeOf gave), in the order found.
  const std::vector<uint32_t>& LeavesOf(uint32_t subtree) const { return leaves_[subtree - 1]; }
  size_t count() const { return leaves_.size(); }

 private:
  // The children an interior page names that lie in the file.
  std::vector<uint32_t> Children(uint32_t page) const;
  bool IsOrphanInterior(uint64_t page) const;
  void Walk(uint32_t top);

  Reader* source_ = nullptr;
  const PageGeometry* geometry_ = nullptr;
  const std::vector<PageHeader>* headers_ = nullptr;
  const PageCensus* census_ = nullptr;
  std::vector<uint32_t> subtree_;  // index = page number; [0] unused
  std::vector<std::vector<uint32_t>> leaves_;
};
