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
// The same tolerance as the table walk: a child page number of 0, beyond the file,
// already read in this load, or deeper than kMaxTreeDepth is not followed (a
// TreeCorrupt finding, then the next cell); a page of another type is not read (a
// TreeCorrupt finding); cell pointers that do not land in the page's cell content
// area (past the page, when the count is above what it has room for; into its
// headers or pointer array; past its usable area) are not read, and a finding says
// how many were. A record that leaves its page untrusted ends the decoding of that
// page's cells; an interior page's remaining children are still followed, since
// each is checked on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/page_damage.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"

class IndexTreeWalk {
 public:
  IndexTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
                RowSink& sink, TextEncoding encoding);

  // Walks the tree under `root`, once per walk: counts the cells first (the
  // progress range), then reports each cell's position, counting from 1.
  void Run(uint32_t root);

  // The cells of every index page under `root`, leaf and interior, each page
  // counted at most once; children that would not be followed are skipped silently.
  static uint64_t CountCells(sqlite_ver3& parser, Reader& source, uint32_t root);

 private:
  void ReportStop();
  void Pass(uint32_t page);
  void Leaf(uint32_t page, const PageHeader& header);
  void Interior(uint32_t page, const PageHeader& header);
  // The page's cell pointers that land in its cell content area; a header counting
  // more is a finding.
  std::vector<uint32_t> PointersOf(uint32_t page, const PageHeader& header, bool interior);
  // Counts one cell in the progress and decodes it; false when the page's other
  // cells are not to be decoded.
  bool DecodeCell(uint32_t page, uint32_t cell_offset, uint32_t extent, RecordCell cell);

  sqlite_ver3& parser_;
  ReadMonitor& monitor_;
  Reader& source_;
  const PageGeometry& geometry_;
  RecordLayout layout_;
  RowSink& sink_;
  RecordDecoder decoder_;
  std::vector<uint32_t> path_;
  std::vector<bool> read_;  // pages already read in this load
  UnreadChildren unread_{monitor_};
  uint64_t total_ = 0;
  uint64_t position_ = 1;  // the progress position of the next cell
};
