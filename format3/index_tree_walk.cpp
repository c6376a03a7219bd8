#include "format3/index_tree_walk.h"

#include "format3/page_cells.h"
#include "format3/page_damage.h"
#include "format3/tree_limits.h"
#include "platform/cstring.h"

namespace {

constexpr uint8_t kIndexInteriorPage = 2;
constexpr uint8_t kIndexLeafPage = 10;

// Where the cell pointer array of `page` begins: after the 8-byte header of a
// leaf, the 12-byte header of an interior page.
uint64_t CellPointerArray(const PageGeometry& geometry, uint32_t page, bool interior) {
  return geometry.HeaderStart(page) + (interior ? 12 : 8);
}

// The cell pointers of `page` that land in its cell content area: after the pointer
// array (of the pointers that fit on the page, CellPointersOnPage) and before the end
// of the usable area. Any other is no cell's.
std::vector<uint32_t> CellsOf(Reader& source, const PageGeometry& geometry, uint32_t page, const PageHeader& header,
                              bool interior) {
  const uint64_t array = CellPointerArray(geometry, page, interior);
  const uint32_t count = CellPointersOnPage(geometry, page, array, header.cell_count);
  std::vector<uint32_t> cells = ReadCellPointers(source, array, count);
  const uint64_t array_end = array - geometry.PageStart(page) + 2 * uint64_t{count};
  std::erase_if(cells, [&](uint32_t cell) { return cell < array_end || cell >= geometry.usable_size; });
  return cells;
}

// The extent of each cell of `page` (0: up to the end of the usable area).
std::vector<uint32_t> CellExtents(Reader& source, const PageGeometry& geometry, uint32_t page,
                                  const PageHeader& header, const std::vector<uint32_t>& cells) {
  const std::vector<uint32_t> freeblocks =
      ReadFreeblockChain(source, geometry, page, header.first_freeblock);
  std::vector<uint32_t> extents = ComputeCellExtents(cells, freeblocks);
  for (size_t j = 0; j < cells.size(); ++j) {
    if (extents[j] == 0 && geometry.usable_size > cells[j])
      extents[j] = static_cast<uint32_t>(geometry.usable_size - cells[j]);
  }
  return extents;
}

// The left child of the interior cell at `cell_offset`; 0 (no page) when its four
// bytes lie outside the page's usable area or the file.
uint32_t LeftChild(Reader& source, const PageGeometry& geometry, uint32_t page,
                   uint32_t cell_offset) {
  bool readable = false;
  const uint32_t child = ReadChildPointer(source, geometry, page, cell_offset, readable);
  return readable ? child : 0;
}

// The header recorded for `page` by the page scan, or nullptr when there is none
// usable.
const PageHeader* HeaderOf(const sqlite_ver3& parser, uint32_t page) {
  if (page == 0 || page > parser.page_headers.size()) return nullptr;
  const PageHeader& header = parser.page_headers[page - 1];
  return header.valid ? &header : nullptr;
}

uint64_t CountPage(sqlite_ver3& parser, Reader& source, uint32_t page,
                   std::vector<uint32_t>& path, std::vector<bool>& read) {
  const PageGeometry& geometry = parser.geometry();
  if (!geometry.IsPage(page) || path.size() >= kMaxTreeDepth) return 0;
  const PageHeader* header = HeaderOf(parser, page);
  if (header == nullptr || !FirstVisit(read, geometry, page)) return 0;
  const bool interior = header->page_type == kIndexInteriorPage;
  if (!interior && header->page_type != kIndexLeafPage) return 0;
  const std::vector<uint32_t> cells = CellsOf(source, geometry, page, *header, interior);
  uint64_t count = cells.size();
  if (!interior) return count;
  path.push_back(page);
  for (uint32_t cell : cells)
    count += CountPage(parser, source, LeftChild(source, geometry, page, cell), path, read);
  count += CountPage(parser, source, header->right_most_pointer, path, read);
  path.pop_back();
  return count;
}

}  // namespace

IndexTreeWalk::IndexTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source,
                             RecordLayout layout, RowSink& sink, TextEncoding encoding)
    : parser_(parser),
      monitor_(monitor),
      source_(source),
      geometry_(parser.geometry()),
      layout_(std::move(layout)),
      sink_(sink),
      decoder_(source, geometry_, monitor, encoding) {
  decoder_.ReportBrokenChains(true);
}

uint64_t IndexTreeWalk::CountCells(sqlite_ver3& parser, Reader& source, uint32_t root) {
  std::vector<uint32_t> path;
  std::vector<bool> read;
  return CountPage(parser, source, root, path, read);
}

void IndexTreeWalk::Run(uint32_t root) {
  total_ = CountCells(parser_, source_, root);
  monitor_.SetProgressRange(total_);
  Pass(root);
  unread_.Close();
}

// The progress position a stopped walk leaves: the whole range from the root page,
// 0 from deeper down (as the table walk does).
void IndexTreeWalk::ReportStop() { monitor_.SetProgressPosition(path_.size() == 1 ? total_ : 0); }

void IndexTreeWalk::Pass(uint32_t page) {
  if (monitor_.StopRequested()) return;
  const uint64_t parent = path_.empty() ? 0 : path_.back();
  if (!MayFollow(geometry_, parent, page, path_.size(), read_, unread_)) return;
  if (!parser_.TextIsUtf8 && !parser_.TextIsUtf16 && !parser_.TextIsUtf16BigEndian) return;
  if (page > parser_.page_headers.size()) return;  // never scanned: nothing known of it
  const PageHeader& scanned = parser_.page_headers[page - 1];
  const PageHeader* header = HeaderOf(parser_, page);
  if (header == nullptr || (header->page_type != kIndexLeafPage &&
                            header->page_type != kIndexInteriorPage)) {
    return monitor_.Report(PageNotOfKind(source_, geometry_, parent, page,
                                         u"an index b-tree page", scanned.page_type,
                                         scanned.valid || scanned.page_type != 0));
  }
  path_.push_back(page);
  if (header->page_type == kIndexLeafPage)
    Leaf(page, *header);
  else
    Interior(page, *header);
  path_.pop_back();
}

std::vector<uint32_t> IndexTreeWalk::PointersOf(uint32_t page, const PageHeader& header, bool interior) {
  std::vector<uint32_t> cells = CellsOf(source_, geometry_, page, header, interior);
  if (cells.size() < header.cell_count) {
    monitor_.Report({FindingKind::CellAreaCorrupt, page, 3,
                     u"Page " + platform::ToDecimalU(page) + u": its header counts " +
                         platform::ToDecimalU(header.cell_count) + u" cells, but only " +
                         platform::ToDecimalU(cells.size()) +
                         u" of its cell pointers land in its cell content area; the others are not read"});
  }
  return cells;
}

bool IndexTreeWalk::DecodeCell(uint32_t page, uint32_t cell_offset, uint32_t extent,
                               RecordCell cell) {
  monitor_.SetProgressPosition(position_++);
  return decoder_.Decode(page, cell_offset, extent, layout_, sink_, cell) !=
         sqlite_ver3::RecordOutcome::PageAbandoned;
}

void IndexTreeWalk::Leaf(uint32_t page, const PageHeader& header) {
  const std::vector<uint32_t> cells = PointersOf(page, header, false);
  const std::vector<uint32_t> extents = CellExtents(source_, geometry_, page, header, cells);
  for (size_t j = 0; j < cells.size(); ++j) {
    if (monitor_.StopRequested()) return ReportStop();
    if (!DecodeCell(page, cells[j], extents[j], RecordCell::IndexLeaf)) return;
  }
}

void IndexTreeWalk::Interior(uint32_t page, const PageHeader& header) {
  const std::vector<uint32_t> cells = PointersOf(page, header, true);
  const std::vector<uint32_t> extents = CellExtents(source_, geometry_, page, header, cells);
  bool decoding = true;
  for (size_t j = 0; j < cells.size(); ++j) {
    if (monitor_.StopRequested()) return ReportStop();
    Pass(LeftChild(source_, geometry_, page, cells[j]));
    if (monitor_.StopRequested()) return ReportStop();
    if (decoding) decoding = DecodeCell(page, cells[j], extents[j], RecordCell::IndexInterior);
  }
  Pass(header.right_most_pointer);
}
