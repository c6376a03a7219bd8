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
// child's, the right-most subtree last (the walk, its bounds and progress are
// BTreeWalk's, btree_walk.h). A child page number of 0, beyond the file,
// already read in this load (a loop, or two branches that join), or deeper than
// any table b-tree grows, is not followed: the walk records a TreeCorrupt finding
// and goes on with the next child; so does a child whose page is no table b-tree
// page (zeros, another type). The row count skips such children silently.
// A leaf whose cell pointers land outside its cell content area (0, into the page
// header, past the usable area) is read from the area itself (cell_area_scan.h).
// Only the cell pointers that lie within the page's usable area are read: a cell
// count beyond them is damage (an interior page's says how many were left out).
// Reading each page at most once keeps a damaged tree whose pages all name the
// same child from being walked along exponentially many paths.
// A child that the tree claims (tree_claims.h) give to another table's tree is not
// read: the parent's pointer is the fault, and the finding names the parent. Where
// a child is not followed, the orphan leaves the claims give to that gap are read
// in its place, in key order, their rows marked as from an orphan page; orphans of
// the table not placed by the walk come last.
#include <algorithm>
#include <utility>
#include <vector>

#include "file_access/page_view.h"
#include "format3/cell_area_scan.h"
#include "format3/cell_row_reader.h"
#include "format3/index_tree_walk.h"
#include "format3/btree_walk.h"
#include "format3/page_cells.h"
#include "format3/page_census.h"
#include "format3/database_header.h"
#include "format3/free_space_map.h"
#include "format3/page_damage.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"
#include "format3/tree_limits.h"
#include "format3/virtual_table_rows.h"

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

// Rows of an orphan leaf: marked as read from that page, of unknown status.
class OrphanRowSink final : public RowSink {
 public:
  explicit OrphanRowSink(RowSink& sink) : sink_(sink) {}
  void Accept(const RecordRow& row) override {
    row_ = row;
    row_.origin.source = RowSource::OrphanPage;
    row_.origin.status = RowStatus::Unknown;
    sink_.Accept(row_);
  }

 private:
  RowSink& sink_;
  RecordRow row_;
};

class TableWalk final : private BTreeWalk {
 public:
  // `table`: the tree walked (TreeClaims::TreeOf), or TreeClaims::kNone (a table the
  // catalog does not list: no claims apply).
  TableWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
            RowSink& sink, TextEncoding encoding, int32_t table, std::u16string_view table_name)
      : BTreeWalk(parser, monitor, source, std::move(layout), sink, encoding, u"a table b-tree page"),
        orphan_sink_(sink),
        table_(table),
        table_name_(table_name) {
    if (table_ != TreeClaims::kNone) orphans_ = &parser.claims().OrphansOf(static_cast<size_t>(table_));
    placed_.assign(orphans_ != nullptr ? orphans_->size() : 0, false);
    // The orphans by the gap they fill, each gap's in page order: a gap finds its
    // own by a search, however many orphans and gaps a damaged tree has.
    by_gap_.resize(placed_.size());
    for (size_t i = 0; i < by_gap_.size(); ++i) by_gap_[i] = i;
    std::stable_sort(by_gap_.begin(), by_gap_.end(),
                     [this](size_t a, size_t b) { return GapOf(a) < GapOf(b); });
  }

  // Once per walk: the rows are counted first (the progress range).
  void Run(uint32_t root) {
    Walk(root);
    for (size_t i = 0; i < placed_.size(); ++i) ReadOrphan(i);
  }

 private:
  PageKind KindOf(uint8_t type) const override {
    if (IsLeafType(type)) return PageKind::Leaf;
    return IsInteriorType(type) ? PageKind::Interior : PageKind::Other;
  }

  uint64_t InteriorRows(const PageHeader&) const override { return 0; }

  void ChildrenOf(uint32_t page, const PageHeader& header, std::vector<uint32_t>& children) const override {
    const uint32_t on_page = ChildPointersOnPage(page, header);
    for (uint32_t i = 0; i < on_page; ++i) children.push_back(ReadChildPage(source_, geometry_, page, i));
  }

  // How many of interior `page`'s cell pointers lie within its usable area: a count
  // beyond them would read the next page's bytes as pointers.
  uint32_t ChildPointersOnPage(uint32_t page, const PageHeader& header) const {
    return CellPointersOnPage(geometry_, page, geometry_.HeaderStart(page) + 12, header.cell_count);
  }

  bool LeftToAnotherTree(uint64_t parent, uint32_t page) override {
    if (!BelongsElsewhere(page)) return false;
    if (unread_.Names(parent))
      monitor_.Report({FindingKind::TreeCorrupt, parent, 0,
                       u"Page " + platform::ToDecimalU(parent) + u" names child page " +
                           platform::ToDecimalU(page) +
                           u", which belongs to another table's tree; it is not followed"});
    return true;
  }

  bool BelongsElsewhere(uint32_t page) const {
    if (table_ == TreeClaims::kNone) return false;
    const int32_t owner = parser_.claims().OwnerOf(page);
    return owner != TreeClaims::kNone && owner != table_;
  }

  std::pair<uint32_t, uint32_t> GapOf(size_t orphan) const {
    return {(*orphans_)[orphan].parent, (*orphans_)[orphan].slot};
  }

  // The orphan leaves given to the gap child `slot` of `parent` leaves.
  void FillGap(uint32_t parent, uint32_t slot) {
    const std::pair<uint32_t, uint32_t> gap{parent, slot};
    auto at = std::lower_bound(by_gap_.begin(), by_gap_.end(), gap,
                               [this](size_t orphan, const std::pair<uint32_t, uint32_t>& key) { return GapOf(orphan) < key; });
    for (; at != by_gap_.end() && GapOf(*at) == gap; ++at) ReadOrphan(*at);
  }

  void ReadOrphan(size_t index) {
    if (placed_[index] || monitor_.StopRequested()) return;
    placed_[index] = true;
    const TreeClaims::Orphan& orphan = (*orphans_)[index];
    if (!FirstVisit(read_, geometry_, orphan.page)) return;
    const std::u16string where = orphan.parent != 0 ? u" where page " + platform::ToDecimalU(orphan.parent) +
                                                          u" lost a child"
                                                    : u", which holds none of their row ids";
    monitor_.Report({FindingKind::Logged, orphan.page, 0,
                     u"Page " + platform::ToDecimalU(orphan.page) + u": no pointer reaches it, but its " +
                         platform::ToDecimalU(orphan.rows) + u" rows fit " + CString(table_name_) + where +
                         u"; they are given back as its rows"});
    monitor_.RowsFromElsewhere(orphan.rows);
    out_ = &orphan_sink_;
    Leaf(orphan.page, parser_.page_headers[orphan.page - 1]);
    out_ = &sink_;
  }

  void Leaf(uint32_t page, const PageHeader& header) override {
    std::vector<uint32_t> freeblocks =
        ReadFreeblockChain(source_, geometry_, page, header.first_freeblock);
    // A pointer array running past the usable area leaves no room for any cell.
    const uint64_t array = geometry_.HeaderStart(page) + 8;
    if (CellPointersOnPage(geometry_, page, array, header.cell_count) < header.cell_count)
      return LeafFromCellArea(page, header, freeblocks);
    const std::vector<uint32_t> cells = ReadCellPointers(source_, array, header.cell_count);
    if (!PointersLandInCellArea(page, header, cells)) return LeafFromCellArea(page, header, freeblocks);
    if (!freeblocks.empty()) {
      // The live cells' pointers win over a freeblock chain that runs into them.
      PageView view(source_, page, geometry_.PageStart(page), geometry_.page_size);
      free_space_.Build(view.data(), view.size(), geometry_.usable_size, PointerArrayEnd(page, header),
                        header.cell_content_start, cells, freeblocks);
      if (free_space_.chain_strays()) ReportStrayChain(page, free_space_.stray_block());
      freeblocks = free_space_.trusted_blocks();
    }
    const std::vector<uint32_t> extents = ComputeCellExtents(cells, freeblocks);
    for (size_t j = 0; j < cells.size(); ++j) {
      if (monitor_.StopRequested()) return ReportStop();
      if (!DecodeCell(page, cells[j], extents[j], RecordCell::TableLeaf)) return;
    }
  }

  void ReportStrayChain(uint32_t page, uint32_t block) {
    monitor_.Report({FindingKind::FreeblockChainCorrupt, page, block,
                     u"Page " + platform::ToDecimalU(page) + u": its freeblock chain leads into a live cell or out of "
                         u"its free space at offset " + platform::ToDecimalU(block) +
                         u"; its cells were read whole and the chain is not followed from there"});
  }

  // Where the pointer array of leaf `page` ends: no cell lies before it.
  uint64_t PointerArrayEnd(uint32_t page, const PageHeader& header) const {
    return geometry_.HeaderStart(page) - geometry_.PageStart(page) + 8 + 2 * uint64_t{header.cell_count};
  }

  bool PointersLandInCellArea(uint32_t page, const PageHeader& header,
                              const std::vector<uint32_t>& cells) const {
    const uint64_t lowest = PointerArrayEnd(page, header);
    for (uint32_t cell : cells)
      if (cell < lowest || cell >= geometry_.usable_size) return false;
    return true;
  }

  // A leaf whose pointers land outside its cell content area: the area is read in
  // order instead, and the cells found there are decoded in row id order.
  void LeafFromCellArea(uint32_t page, const PageHeader& header,
                        const std::vector<uint32_t>& freeblocks) {
    const uint64_t header_offset = geometry_.HeaderStart(page) - geometry_.PageStart(page);
    const uint64_t array_end = PointerArrayEnd(page, header);
    const uint64_t content_start = header.cell_content_start == 0 ? 65536 : header.cell_content_start;
    uint64_t from = header_offset + 8;
    if (content_start >= array_end && content_start < geometry_.usable_size)
      from = content_start;
    else if (array_end < geometry_.usable_size)
      from = array_end;
    PageView view(source_, page, geometry_.PageStart(page), geometry_.page_size);
    std::vector<FoundCell> found = ScanTableCellArea(view.data(), view.size(), geometry_.usable_size,
                                                     static_cast<uint32_t>(from),
                                                     layout_.StoredCount(), freeblocks);
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundCell& a, const FoundCell& b) { return a.row_id < b.row_id; });
    monitor_.Report({FindingKind::CellAreaCorrupt, page, 0,
                     u"Page " + platform::ToDecimalU(page) + u": its cell pointers land on no cell; " +
                         platform::ToDecimalU(found.size()) + u" of its " +
                         platform::ToDecimalU(header.cell_count) +
                         u" cells were found by reading its cell content area in order"});
    for (const FoundCell& cell : found) {
      if (monitor_.StopRequested()) return ReportStop();
      if (!DecodeCell(page, cell.offset, cell.size, RecordCell::TableLeaf)) return;
    }
  }

  void Interior(uint32_t page, const PageHeader& header) override {
    const uint32_t on_page = ChildPointersOnPage(page, header);
    if (on_page < header.cell_count) {
      monitor_.Report({FindingKind::CellAreaCorrupt, page, 3,
                       u"Page " + platform::ToDecimalU(page) + u": its header counts " +
                           platform::ToDecimalU(header.cell_count) + u" cells, but only " +
                           platform::ToDecimalU(on_page) +
                           u" of its cell pointers lie on the page; the others are not read"});
    }
    for (uint32_t i = 0; i < on_page; ++i) {
      if (monitor_.StopRequested()) return ReportStop();
      if (!Pass(ReadChildPage(source_, geometry_, page, i))) FillGap(page, i);
    }
    if (!Pass(header.right_most_pointer)) FillGap(page, on_page);
  }

  OrphanRowSink orphan_sink_;
  FreeSpaceMap free_space_;
  int32_t table_;
  std::u16string_view table_name_;
  const std::vector<TreeClaims::Orphan>* orphans_ = nullptr;
  std::vector<bool> placed_;  // per orphan: read already
  std::vector<size_t> by_gap_;  // orphan indexes ordered by (parent, slot)
};

}  // namespace

// The catalog's entry for `table` (the callers may hold a copy), by name and root.
int32_t sqlite_ver3::CatalogIndexOf(const CatalogTable& table) const {
  for (size_t i = 0; i < catalog.tables.size(); ++i)
    if (catalog.tables[i].root_page == table.root_page && catalog.tables[i].name == table.name)
      return static_cast<int32_t>(i);
  return TreeClaims::kNone;
}

void sqlite_ver3::LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) {
  if (context.monitor.StopRequested()) return;
  if (geometry_.page_size == 0) return;
  if (table.is_virtual) {
    // Each shadow table is a load of its own, its progress counted afresh.
    LoadVirtualTableRows(catalog, table, context.monitor, sink,
                         [this, &context](const CatalogTable& shadow, RowSink& rows) {
                           LoadRows(context, shadow, rows);
                         });
    return;
  }
  if (table.without_rowid) {
    IndexTreeWalk walk(*this, context.monitor, context.source, RecordLayout::Of(table), sink,
                       text_encoding());
    walk.Run(table.root_page);
    return;
  }
  const int32_t index = CatalogIndexOf(table);
  if (index != TreeClaims::kNone && claims_.Denied(static_cast<size_t>(index))) return;
  const int32_t tree = index != TreeClaims::kNone ? claims_.TreeOf(static_cast<size_t>(index)) : TreeClaims::kNone;
  const uint32_t root = index != TreeClaims::kNone && claims_.RootOf(static_cast<size_t>(index)) != 0
                            ? claims_.RootOf(static_cast<size_t>(index))
                            : table.root_page;
  TableWalk walk(*this, context.monitor, context.source, RecordLayout::Of(table), sink,
                 text_encoding(), tree, table.name);
  walk.Run(root);
}

std::unique_ptr<RowPlaceReader> sqlite_ver3::PlaceReader(std::shared_ptr<Reader> source,
                                                         const CatalogTable& table) const {
  if (table.is_virtual || table.without_rowid || geometry_.page_size == 0) return nullptr;
  return CellRowReader::Create(std::move(source), geometry_, RecordLayout::Of(table), text_encoding());
}
