/*
 * Groups unreached table b-tree pages into subtrees. Find keeps pointers to its inputs for the
 * helpers to read, marks each page an orphan interior page names, then starts a Walk from each
 * unnamed orphan interior page and, in a second pass, from any orphan interior page still
 * unassigned. Walk numbers subtrees from 1 in the order they start and records each one's leaves,
 * while subtree_ maps every page taken to its subtree.
 */
#include "format3/orphan_subtrees.h"

#include <algorithm>
#include <utility>

#include "file_access/page_view.h"

namespace {

constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;
constexpr size_t kMaxDepth = 64;

}  // namespace

void OrphanSubtrees::Find(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers,
                          const PageCensus& census) {
  source_ = &source;
  geometry_ = &geometry;
  headers_ = &headers;
  census_ = &census;
  // Pages past the header list are left out, so every later headers index (page - 1) stays in
  // range; subtree_ and named are indexed by page number, hence the extra slot.
  const uint64_t pages = std::min<uint64_t>(geometry.page_count, headers.size());
  subtree_.assign(pages + 1, kNone);
  leaves_.clear();

  std::vector<bool> named(pages + 1, false);  // named by an orphan interior page
  for (uint64_t page = 1; page <= pages; ++page) {
    if (!IsOrphanInterior(page)) continue;
    for (uint32_t child : Children(static_cast<uint32_t>(page))) named[child] = true;
  }
  // The first pass lets a subtree start at its highest page: were a named page walked first, its
  // parent walked later would skip it and the subtree would split in two.
  for (const bool tops_only : {true, false}) {
    for (uint64_t page = 1; page <= pages; ++page) {
      if (IsOrphanInterior(page) && subtree_[page] == kNone && !(tops_only && named[page]))
        Walk(static_cast<uint32_t>(page));
    }
  }
}

bool OrphanSubtrees::IsOrphanInterior(uint64_t page) const {
  return page < subtree_.size() && census_->use(page) == PageUse::Unreached &&
         (*headers_)[page - 1].page_type == kTableInterior;
}

std::vector<uint32_t> OrphanSubtrees::Children(uint32_t page) const {
  const PageHeader& header = (*headers_)[page - 1];
  std::vector<uint32_t> children;
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  // The pointer array's offset within the page, 12 bytes past the header, which on page 1 starts
  // 100 bytes in.
  const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 12;
  for (uint32_t i = 0; i < header.cell_count; ++i) {
    uint32_t cell = 0;
    uint32_t child = 0;
    // An unreadable pointer ends the list, since later entries lie further along the same array.
    if (!view.BigEndian16(array + 2 * uint64_t{i}, cell)) break;
    if (view.BigEndian32(cell, child) && child < subtree_.size() && geometry_->IsPage(child))
      children.push_back(child);
  }
  if (header.right_most_pointer < subtree_.size() && geometry_->IsPage(header.right_most_pointer))
    children.push_back(header.right_most_pointer);
  return children;
}

void OrphanSubtrees::Walk(uint32_t top) {
  leaves_.emplace_back();
  const auto id = static_cast<uint32_t>(leaves_.size());
  subtree_[top] = id;
  std::vector<std::pair<uint32_t, size_t>> pending{{top, 0}};  // page, depth
  while (!pending.empty()) {
    const auto [page, depth] = pending.back();
    pending.pop_back();
    for (uint32_t child : Children(page)) {
      // A page already in a subtree, or reached by a live structure, is not taken again, which
      // also ends loops between pages.
      if (subtree_[child] != kNone || census_->use(child) != PageUse::Unreached) continue;
      const uint8_t type = (*headers_)[child - 1].page_type;
      if (type == kTableLeaf) {
        subtree_[child] = id;
        leaves_.back().push_back(child);
      } else if (type == kTableInterior && depth + 1 < kMaxDepth) {
        subtree_[child] = id;
        pending.emplace_back(child, depth + 1);
      }
    }
  }
}
