#include "format3/index_tree_walk.h"

#include <utility>

#include "format3/page_cells.h"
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

}  // namespace

IndexTreeWalk::IndexTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source,
                             RecordLayout layout, RowSink& sink, TextEncoding encoding)
    : BTreeWalk(parser, monitor, source, std::move(layout), sink, encoding, u"an index b-tree page") {}

BTreeWalk::PageKind IndexTreeWalk::KindOf(uint8_t type) const {
  if (type == kIndexLeafPage) return PageKind::Leaf;
  return type == kIndexInteriorPage ? PageKind::Interior : PageKind::Other;
}

void IndexTreeWalk::ChildrenOf(uint32_t page, const PageHeader& header, std::vector<uint32_t>& children) const {
  for (uint32_t cell : CellsOf(source_, geometry_, page, header, true))
    children.push_back(LeftChild(source_, geometry_, page, cell));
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
