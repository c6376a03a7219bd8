#include "format3/page_census.h"

#include <utility>

#include "file_access/page_view.h"
#include "format3/page_cells.h"
#include "format3/page_types.h"
#include "format3/tree_claims.h"
#include "format3/tree_limits.h"
#include "format3/varint.h"

namespace {

using btree_page::kIndexInterior;
using btree_page::kIndexLeaf;
using btree_page::kTableInterior;
using btree_page::kTableLeaf;

bool IsInterior(uint8_t type) { return type == kIndexInterior || type == kTableInterior; }
bool IsBtreeType(uint8_t type) {
  return IsInterior(type) || type == kIndexLeaf || type == kTableLeaf;
}

}  // namespace

bool PageCensus::Mark(uint64_t page, PageUse use, int32_t owner) {
  if (!geometry_->IsPage(page) || uses_[page] != PageUse::Unreached) return false;
  uses_[page] = use;
  owners_[page] = owner;
  return true;
}

uint64_t PageCensus::count(PageUse use) const {
  uint64_t n = 0;
  for (size_t page = 1; page < uses_.size(); ++page) n += uses_[page] == use ? 1 : 0;
  return n;
}

void PageCensus::Take(Reader& source, const PageGeometry& geometry,
                      const std::vector<PageHeader>& headers, const DatabaseHeader& header,
                      const DatabaseCatalog& catalog, ReadMonitor& monitor, const TreeClaims* claims,
                      const std::vector<IndexRoot>* index_roots, LiveLeafVisitor* visitor) {
  source_ = &source;
  claims_ = claims;
  visitor_ = visitor;
  geometry_ = &geometry;
  headers_ = &headers;
  uses_.assign(static_cast<size_t>(geometry.page_count) + 1, PageUse::Unreached);
  owners_.assign(uses_.size(), kNoOwner);
  // The trees first: a damaged freelist or auto-vacuum field must not take live
  // pages away from the trees (their rows would then show twice).
  WalkTree(1, kSchemaTreeOwner);
  for (size_t table = 0; table < catalog.tables.size(); ++table) {
    if (monitor.StopRequested()) return;
    const CatalogTable& entry = catalog.tables[table];
    const uint32_t root = claims != nullptr && claims->RootOf(table) != 0 ? claims->RootOf(table) : entry.root_page;
    if (!entry.is_virtual) WalkTree(root, static_cast<int32_t>(table));
  }
  for (size_t table = 0; claims != nullptr && table < catalog.tables.size(); ++table) {
    for (const TreeClaims::Orphan& orphan : claims->OrphansOf(table))
      if (Mark(orphan.page, PageUse::TableTree, static_cast<int32_t>(table)))
        WalkCellOverflow(orphan.page, headers[orphan.page - 1], static_cast<int32_t>(table));
  }
  for (size_t index = 0; index_roots != nullptr && index < index_roots->size(); ++index) {
    if (monitor.StopRequested()) return;
    WalkTree((*index_roots)[index].root, kIndexTreeOwner);
  }
  WalkFreelist(header.FirstFreelistTrunk());
  if (header.LargestRootPage() != 0) MarkPointerMaps();
}

void PageCensus::TakeFreelist(Reader& source, const PageGeometry& geometry, const DatabaseHeader& header) {
  source_ = &source;
  claims_ = nullptr;
  geometry_ = &geometry;
  headers_ = nullptr;
  uses_.assign(static_cast<size_t>(geometry.page_count) + 1, PageUse::Unreached);
  owners_.assign(uses_.size(), kNoOwner);
  WalkFreelist(header.FirstFreelistTrunk());
}

// Depth first with an explicit stack; a page already marked (by this tree or any
// other structure) is not entered again.
void PageCensus::WalkTree(uint32_t root, int32_t owner) {
  std::vector<std::pair<uint32_t, size_t>> stack;  // page, depth
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    const auto [page, depth] = stack.back();
    stack.pop_back();
    if (page == 0 || page > headers_->size() || depth >= kMaxTreeDepth) continue;
    const PageHeader& header = (*headers_)[page - 1];
    if (!header.valid || !IsBtreeType(header.page_type)) continue;
    if (claims_ != nullptr && owner >= 0 && claims_->OwnerOf(page) != TreeClaims::kNone &&
        claims_->OwnerOf(page) != claims_->TreeOf(static_cast<size_t>(owner)))
      continue;
    if (!Mark(page, PageUse::TableTree, owner)) continue;
    WalkCellOverflow(page, header, owner);
    if (!IsInterior(header.page_type)) continue;
    const uint64_t header_start = geometry_->HeaderStart(page) - geometry_->PageStart(page);
    PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
    for (uint32_t i = 0; i < header.cell_count; ++i) {
      uint32_t pointer = 0, child = 0;
      if (!view.BigEndian16(header_start + 12 + 2 * uint64_t{i}, pointer)) break;
      if (view.BigEndian32(pointer, child)) stack.emplace_back(child, depth + 1);
    }
    stack.emplace_back(header.right_most_pointer, depth + 1);
  }
}

// The cells of a b-tree page that hold a record, up to where the record's local
// part ends (varints big-endian, 7 bits a byte):
//
//   page type         cell                                       local part by
//   13 table leaf     payload length, row id, record, [overflow]   LocalPayloadSize
//   10 index leaf     payload length, record, [overflow]           IndexLocalPayloadSize
//   2 index interior  4-byte child, payload length, record, [overflow]  the same
//
// The first overflow page number follows the local part when the payload spills.
void PageCensus::WalkCellOverflow(uint32_t page, const PageHeader& header, int32_t owner) {
  const uint8_t type = header.page_type;
  if (type != kTableLeaf && type != kIndexLeaf && type != kIndexInterior) return;
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  const uint8_t* bytes = view.data();
  const uint64_t size = view.size();
  const bool interior = type == kIndexInterior;
  const auto header_start = static_cast<uint32_t>(geometry_->HeaderStart(page) - geometry_->PageStart(page));
  const uint64_t array = header_start + (interior ? 12 : 8);
  const uint64_t lead = interior ? 4 : 0;
  for (uint32_t i = 0; i < header.cell_count; ++i) {
    uint32_t cell = 0;
    if (!view.BigEndian16(array + 2 * uint64_t{i}, cell) || cell + lead >= size) break;
    uint64_t at = cell + lead;
    uint64_t payload = 0;
    const size_t first = DecodeVarint(bytes + at, static_cast<size_t>(size - at), payload);
    if (first == 0) continue;
    at += first;
    const uint64_t local = type == kTableLeaf ? LocalPayloadSize(payload, geometry_->usable_size)
                                              : IndexLocalPayloadSize(payload, geometry_->usable_size);
    if (local >= payload) continue;  // no spill: the common case
    if (type == kTableLeaf) {
      uint64_t row_id = 0;
      const size_t second = at < size ? DecodeVarint(bytes + at, static_cast<size_t>(size - at), row_id) : 0;
      if (second == 0) continue;
      at += second;
    }
    uint32_t overflow = 0;
    if (view.BigEndian32(at + local, overflow)) WalkOverflowChain(overflow);
  }
  if (visitor_ != nullptr && bytes != nullptr && header.page_type == kTableLeaf)
    visitor_->LiveLeaf(bytes, size, header_start, header, owner);
}

void PageCensus::WalkOverflowChain(uint32_t first) {
  uint32_t page = first;
  // Each step marks a new page, so the chain ends within the page count.
  while (Mark(page, PageUse::Overflow, kNoOwner)) {
    PageView view(*source_, page, geometry_->PageStart(page), 4);
    uint32_t next = 0;
    if (!view.BigEndian32(0, next)) return;
    page = next;
  }
}

void PageCensus::WalkFreelist(uint32_t first_trunk) {
  uint32_t trunk = first_trunk;
  const uint64_t max_leaves = (geometry_->usable_size - 8) / 4;
  while (Mark(trunk, PageUse::FreelistTrunk, kNoOwner)) {
    PageView view(*source_, trunk, geometry_->PageStart(trunk), geometry_->usable_size);
    uint32_t next = 0, leaves = 0;
    if (!view.BigEndian32(0, next) || !view.BigEndian32(4, leaves)) return;
    const uint64_t count = leaves < max_leaves ? leaves : max_leaves;
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t leaf = 0;
      if (!view.BigEndian32(8 + 4 * i, leaf)) break;
      Mark(leaf, PageUse::FreelistLeaf, kNoOwner);
    }
    trunk = next;
  }
}

void PageCensus::MarkPointerMaps() {
  // Each pointer-map page holds 5-byte entries for the pages after it.
  const uint64_t stride = geometry_->usable_size / 5 + 1;
  for (uint64_t page = 2; page <= geometry_->page_count; page += stride)
    Mark(page, PageUse::PointerMap, kNoOwner);
}
