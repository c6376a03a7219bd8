// The walk of a WITHOUT ROWID table's b-tree: an index b-tree keyed by the primary
// key, whose cells, interior ones included, each hold one row's record.
//
// Index b-tree page, after the page's b-tree header (page 1: 100 bytes in):
//
//   offset  width  field
//   0       1      page type: 10 leaf, 2 interior
//   1       2      first freeblock
//   3       2      cell count
//   5       2      cell content start
//   7       1      fragmented free bytes
//   8       4      right-most child page (interior pages only)
//   8 / 12  2 * n  cell pointer array (leaf / interior), offsets from the page start
//
// Cells: see record_decoder.h (an interior cell is its 4-byte left child page
// followed by the fields of a leaf cell).
//
// Rows come out in key order of a healthy tree: for each interior cell, the rows of
// its left child's subtree, then the cell's own row; the right-most subtree last.
// The walk, its bounds and its findings are BTreeWalk's. Cell pointers that do not
// land in the page's cell content area (past the page, when the count is above what
// it has room for; into its headers or pointer array; past its usable area) are not
// read, and a finding says how many were. A record that leaves its page untrusted
// ends the decoding of that page's cells; an interior page's remaining children are
// still followed, since each is checked on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/btree_walk.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"

class IndexTreeWalk final : private BTreeWalk {
 public:
  IndexTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
                RowSink& sink, TextEncoding encoding);

  // Walks the tree under `root`, once per walk: counts the cells first (the
  // progress range), then reports each cell's position, counting from 1.
  void Run(uint32_t root) { Walk(root); }

 private:
  PageKind KindOf(uint8_t type) const override;
  uint64_t InteriorRows(const PageHeader& header) const override { return header.cell_count; }
  void ChildrenOf(uint32_t page, const PageHeader& header, std::vector<uint32_t>& children) const override;
  void Leaf(uint32_t page, const PageHeader& header) override;
  void Interior(uint32_t page, const PageHeader& header) override;
  // The page's cell pointers that land in its cell content area; a header counting
  // more is a finding.
  std::vector<uint32_t> PointersOf(uint32_t page, const PageHeader& header, bool interior);
};
