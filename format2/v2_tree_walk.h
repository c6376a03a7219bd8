// Walks over a format 2.1 b-tree, with an explicit stack.
//
// A page is entered only when its number lies inside the database, when it has not
// been entered before in the same walk (so a child that leads back to an ancestor,
// or a page shared by two parents, is read once), and when it lies less than
// kMaxDepth levels below the root. Pages that fail these tests are skipped with
// their subtrees; the rest of the tree is still walked.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "format2/v2_file.h"

class V2TreeWalk {
 public:
  // Far deeper than any tree a 2.x engine builds (a page holds at least two cells).
  static constexpr int kMaxDepth = 64;

  // Where the walk takes a page's header from.
  using HeaderSource = std::function<V2PageHeader(uint32_t page)>;

  // Row order. Called once per page entered, with its cells (empty when the page
  // holds none); returns false to follow none of the page's children.
  using PageVisitor = std::function<bool(uint32_t page, const uint8_t* page_bytes,
                                         const std::vector<V2Cell>& cells, int depth)>;
  // Asked before each child of a page at `depth` is entered; false follows no
  // further child of that page.
  using ChildGate = std::function<bool(int depth)>;

  // Schema order. Called once per cell, in walk order.
  using CellVisitor = std::function<void(const uint8_t* page_bytes, const V2Cell& cell)>;

  V2TreeWalk(const V2File& file, HeaderSource header_of);

  // Each page's cells, then the subtrees of its cells' left children in cell order
  // (up to the first left child of 0), then the subtree of its right child. A page
  // whose first-cell offset is 0 holds no cells and has no children.
  void RowOrder(uint32_t root, const PageVisitor& visit, const ChildGate& may_follow);

  // Each cell followed by the subtree of its left child, then the subtree of the
  // page's right child. On the root and on right children a first-cell offset of 0
  // is read as 8, the place of the first cell on a fresh page; on left children it
  // means the page holds no cells.
  void SchemaOrder(uint32_t root, const CellVisitor& visit);

 private:
  // Marks `page` entered; false when it must be skipped.
  bool Enter(uint32_t page, int depth);

  const V2File& file_;
  HeaderSource header_of_;
  std::unordered_set<uint32_t> entered_;
};
