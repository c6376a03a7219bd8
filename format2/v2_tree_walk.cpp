/*
 * Walks a format 2.1 b-tree without recursion, in one of two orders. Each walk keeps a stack of
 * frames, one per entered page, and only pushes a frame after Enter accepts the page. RowOrder
 * stores the child page numbers of a page. SchemaOrder stores the page's bytes and cells, and
 * enters each child as soon as its cell has been visited.
 */
#include "format2/v2_tree_walk.h"

#include <array>
#include <utility>

V2TreeWalk::V2TreeWalk(const V2File& file, HeaderSource header_of)
    : file_(file), header_of_(std::move(header_of)) {}

bool V2TreeWalk::Enter(uint32_t page, int depth) {
  // insert's second is false for a page already in entered_, so a child that leads back to an
  // ancestor stops there.
  return depth < kMaxDepth && file_.IsPage(page) && entered_.insert(page).second;
}

void V2TreeWalk::RowOrder(uint32_t root, const PageVisitor& visit, const ChildGate& may_follow) {
  struct Frame {
    int depth;
    std::vector<uint32_t> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;

  auto enter = [&](uint32_t page, int depth) {
    if (!Enter(page, depth)) return;
    const V2PageHeader header = header_of_(page);
    // The buffer is zero-filled, so visit gets a valid pointer even when the page is not read.
    std::array<uint8_t, v2::kPageSize> bytes{};
    std::vector<V2Cell> cells;
    if (header.first_cell != 0) {
      bytes = file_.ReadPage(page);
      cells = file_.CellChain(bytes.data(), header.first_cell);
    }
    if (!visit(page, bytes.data(), cells, depth) || header.first_cell == 0) return;
    Frame frame{depth, {}, 0};
    for (const V2Cell& cell : cells) {
      // Children are taken in cell order up to the first left child of 0; left children of later
      // cells are not followed.
      if (cell.header.left_child == 0) break;
      frame.children.push_back(cell.header.left_child);
    }
    if (header.right_child != 0) frame.children.push_back(header.right_child);
    stack.push_back(std::move(frame));
  };

  enter(root, 0);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // may_follow is asked before each child; once it returns false, the page's remaining children
    // are dropped with its frame.
    if (top.next >= top.children.size() || !may_follow(top.depth)) {
      stack.pop_back();
      continue;
    }
    // The child is copied and next advanced before enter, because push_back may move the stack and
    // leave top dangling.
    const uint32_t child = top.children[top.next++];
    enter(child, top.depth + 1);
  }
}

void V2TreeWalk::SchemaOrder(uint32_t root, const CellVisitor& visit) {
  struct Frame {
    int depth;
    std::array<uint8_t, v2::kPageSize> bytes;
    std::vector<V2Cell> cells;
    size_t next = 0;
    uint32_t right_child = 0;
  };
  std::vector<Frame> stack;

  auto enter = [&](uint32_t page, int depth, bool root_or_right) {
    if (!Enter(page, depth)) return;
    const V2PageHeader header = header_of_(page);
    uint16_t first_cell = header.first_cell;
    if (first_cell == 0 && root_or_right) first_cell = v2::kPageHeaderSize;
    Frame frame{depth, file_.ReadPage(page), {}, 0, header.right_child};
    if (first_cell != 0) frame.cells = file_.CellChain(frame.bytes.data(), first_cell);
    stack.push_back(std::move(frame));
  };

  enter(root, 0, true);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const int child_depth = top.depth + 1;
    if (top.next < top.cells.size()) {
      // The cell is copied because enter may reallocate the stack.
      const V2Cell cell = top.cells[top.next++];
      visit(top.bytes.data(), cell);
      if (cell.header.left_child != 0) enter(cell.header.left_child, child_depth, false);
    } else if (top.right_child != 0) {
      // Zeroing right_child makes the next pass over this frame pop it.
      const uint32_t right = std::exchange(top.right_child, 0);
      enter(right, child_depth, true);
    } else {
      stack.pop_back();
    }
  }
}
