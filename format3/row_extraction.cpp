// The rows operation of the format 3 parser: the walk of one rowid table's b-tree
// (a WITHOUT ROWID table's is walked by IndexTreeWalk, a virtual table has none).
//
// Table b-tree page, after the page's b-tree header (page 1: 100 bytes in):
//
//   offset  width  field
//   0       1      page type: 13 leaf, 5 interior (any 11..127 is read as a leaf)
//   1       2      first freeblock
//   3       2      cell count
//   5       2      cell content start
//   7       1      fragmented free bytes
//   8       4      right-most child page (interior pages only)
//   8 / 12  2 * n  cell pointer array (leaf / interior), offsets from the page start
//
// Interior cell: 4-byte left child page number, then the key varint (not read).
//
// Rows come out in key order of a healthy tree: every child's rows before the next
// child's, the right-most subtree last. A child page number of 0, beyond the file,
// already read in this load (a loop, or two branches that join), or deeper than
// any table b-tree grows, is not followed: the walk records a TreeCorrupt finding
// and goes on with the next child. The row count skips such children silently.
// Reading each page at most once keeps a damaged tree whose pages all name the
// same child from being walked along exponentially many paths.
#include <vector>

#include "file_access/page_view.h"
#include "format3/index_tree_walk.h"
#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"
#include "format3/tree_limits.h"

namespace {

constexpr int8_t kTableInteriorPage = 5;
constexpr int8_t kFirstLeafType = 11;

bool IsLeafType(uint8_t type) { return static_cast<int8_t>(type) >= kFirstLeafType; }
bool IsInteriorType(uint8_t type) { return static_cast<int8_t>(type) == kTableInteriorPage; }

// The child page number of interior cell `index` of `page`; 0 (no page) when its
// pointer or the cell's first four bytes cannot be read.
uint32_t ReadChildPage(Reader& source, const PageGeometry& geometry, uint32_t page,
                       uint32_t index) {
  PageView view(source, page, geometry.PageStart(page), geometry.page_size);
  const uint64_t header = geometry.HeaderStart(page) - geometry.PageStart(page);
  uint32_t pointer = 0;
  uint32_t child = 0;
  if (!view.BigEndian16(header + 12 + 2 * uint64_t{index}, pointer)) return 0;
  if (!view.BigEndian32(pointer, child)) return 0;
  return child;
}

class TableWalk {
 public:
  TableWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
            RowSink& sink, TextEncoding encoding)
      : parser_(parser),
        monitor_(monitor),
        source_(source),
        geometry_(parser.geometry()),
        layout_(std::move(layout)),
        sink_(sink),
        decoder_(source, geometry_, monitor, encoding) {}

  void Run(uint32_t root, bool outermost) {
    outermost_ = outermost;
    if (outermost) {
      parser_.row_total = 0;
      total_ = parser_.CountTableRows(source_, root);
      monitor_.SetProgressRange(total_);
      parser_.load_row_counter = 1;
    }
    Pass(root);
  }

 private:
  // The progress position a stopped pass leaves: the whole range from the
  // outermost pass, 0 from a nested one.
  void ReportStop() { monitor_.SetProgressPosition(path_.size() == 1 && outermost_ ? total_ : 0); }

  void Pass(uint32_t page) {
    if (monitor_.StopRequested()) return;
    if (!geometry_.IsPage(page) || path_.size() >= kMaxTreeDepth ||
        !FirstVisit(read_, geometry_, page)) {
      const uint64_t parent = path_.empty() ? 0 : path_.back();
      monitor_.Report({FindingKind::TreeCorrupt, parent, 0,
                       u"Child page " + platform::ToDecimalU(page) +
                           (parent != 0 ? u" of page " + platform::ToDecimalU(parent) : CString()) +
                           u" is not followed"});
      return;
    }
    if (!parser_.TextIsUtf8 && !parser_.TextIsUtf16 && !parser_.TextIsUtf16BigEndian) return;
    if (page > parser_.page_headers.size()) return;  // never scanned: nothing known of it
    const PageHeader& header = parser_.page_headers[page - 1];
    if (!header.valid) return;
    path_.push_back(page);
    if (IsLeafType(header.page_type))
      Leaf(page, header);
    else if (IsInteriorType(header.page_type))
      Interior(page, header);
    path_.pop_back();
  }

  void Leaf(uint32_t page, const PageHeader& header) {
    const std::vector<uint32_t> freeblocks =
        ReadFreeblockChain(source_, geometry_, page, header.first_freeblock);
    const std::vector<uint32_t> cells =
        ReadCellPointers(source_, geometry_.HeaderStart(page) + 8, header.cell_count);
    const std::vector<uint32_t> extents = ComputeCellExtents(cells, freeblocks);
    for (size_t j = 0; j < cells.size(); ++j) {
      if (monitor_.StopRequested()) return ReportStop();
      monitor_.SetProgressPosition(static_cast<uint64_t>(parser_.load_row_counter));
      ++parser_.load_row_counter;
      uint32_t extent = extents[j];
      if (extent == 0)
        extent = geometry_.usable_size > cells[j]
                     ? static_cast<uint32_t>(geometry_.usable_size - cells[j])
                     : 0;
      if (decoder_.Decode(page, cells[j], extent, layout_, sink_) ==
          sqlite_ver3::RecordOutcome::PageAbandoned)
        return;
    }
  }

  void Interior(uint32_t page, const PageHeader& header) {
    for (uint32_t i = 0; i < header.cell_count; ++i) {
      if (monitor_.StopRequested()) return ReportStop();
      Pass(ReadChildPage(source_, geometry_, page, i));
    }
    Pass(header.right_most_pointer);
  }

  sqlite_ver3& parser_;
  ReadMonitor& monitor_;
  Reader& source_;
  const PageGeometry& geometry_;
  RecordLayout layout_;
  RowSink& sink_;
  RecordDecoder decoder_;
  std::vector<uint32_t> path_;
  std::vector<bool> read_;  // pages already read in this load
  uint64_t total_ = 0;
  bool outermost_ = true;
};

// The silent count: cells of every table leaf page under `page`.
void CountPage(sqlite_ver3& parser, Reader& source, uint32_t page, std::vector<uint32_t>& path,
               std::vector<bool>& read) {
  const PageGeometry& geometry = parser.geometry();
  if (page == 0 || page > parser.page_headers.size() || !geometry.IsPage(page)) return;
  if (path.size() >= kMaxTreeDepth || !FirstVisit(read, geometry, page)) return;
  const PageHeader& header = parser.page_headers[page - 1];
  if (!header.valid) return;
  if (IsLeafType(header.page_type)) {
    parser.row_total += header.cell_count;
    return;
  }
  if (!IsInteriorType(header.page_type)) return;
  path.push_back(page);
  for (uint32_t i = 0; i < header.cell_count; ++i)
    CountPage(parser, source, ReadChildPage(source, geometry, page, i), path, read);
  CountPage(parser, source, header.right_most_pointer, path, read);
  path.pop_back();
}

}  // namespace

uint64_t sqlite_ver3::CountTableRows(Reader& source, uint32_t page) {
  std::vector<uint32_t> path;
  std::vector<bool> read;
  CountPage(*this, source, page, path, read);
  return row_total;
}

void sqlite_ver3::LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) {
  if (context.monitor.StopRequested()) return;
  if (geometry_.page_size == 0) return;
  if (table.is_virtual) return;  // its rows live in its shadow tables, if anywhere
  if (table.without_rowid) {
    IndexTreeWalk walk(*this, context.monitor, context.source, RecordLayout::Of(table), sink,
                       text_encoding());
    walk.Run(table.root_page, load_row_counter == 0);
    return;
  }
  TableWalk walk(*this, context.monitor, context.source, RecordLayout::Of(table), sink,
                 text_encoding());
  walk.Run(table.root_page, load_row_counter == 0);
}
