/*
 * Marks each page with the first live structure that reaches it, and TableTree pages with their
 * catalog table. Take resets the marks and runs the walks in a fixed order. Every walk goes
 * through Claim, which refuses a page already marked, page 0 or a page outside the database; that
 * refusal ends cycles and lets earlier walks win. Overflow chains are claimed while their cell's
 * page is walked, before any children pushed from that page are entered.
 */
#include "format2/v2_page_census.h"

#include <string_view>

#include "format2/v2_record.h"

namespace {

// The root page a schema record of an index names (field 3, in decimal), or 0.
uint32_t IndexRootOf(const V2Payload& payload) {
  const V2Record record(payload.data, payload.data.size());
  const auto type = record.Field(0);
  const auto root = record.Field(3);
  // Each field is compared up to its first zero byte. Example: a root field "12" and a zero byte
  // give page 12; an empty field or one with a non-digit gives 0, which WalkTree does not collect.
  if (!type || !root || type->substr(0, type->find('\0')) != "index") return 0;
  uint64_t page = 0;
  for (char c : root->substr(0, root->find('\0'))) {
    if (c < '0' || c > '9') return 0;
    page = page * 10 + static_cast<uint64_t>(c - '0');
    if (page > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(page);
}

}  // namespace

void V2PageCensus::Take(const V2File& file, const DatabaseCatalog& catalog) {
  use_.assign(file.page_count(), V2PageUse::Unreached);
  owner_.assign(file.page_count(), -1);
  Claim(1, V2PageUse::Header);
  std::vector<uint32_t> index_roots;
  WalkTree(file, v2::kSchemaRootPage, V2PageUse::SchemaTree, -1, &index_roots);
  for (size_t table = 0; table < catalog.tables.size(); ++table)
    WalkTree(file, catalog.tables[table].root_page, V2PageUse::TableTree, static_cast<int32_t>(table),
             nullptr);
  for (uint32_t root : index_roots) WalkTree(file, root, V2PageUse::IndexTree, -1, nullptr);
  WalkFreelist(file);
}

V2PageUse V2PageCensus::use(uint64_t page) const {
  return page >= 1 && page <= use_.size() ? use_[page - 1] : V2PageUse::Unreached;
}

int32_t V2PageCensus::owner(uint64_t page) const {
  return page >= 1 && page <= owner_.size() ? owner_[page - 1] : -1;
}

bool V2PageCensus::Claim(uint64_t page, V2PageUse use, int32_t owner) {
  if (page < 1 || page > use_.size() || use_[page - 1] != V2PageUse::Unreached) return false;
  use_[page - 1] = use;
  owner_[page - 1] = owner;
  return true;
}

void V2PageCensus::WalkTree(const V2File& file, uint32_t root, V2PageUse use, int32_t owner,
                            std::vector<uint32_t>* index_roots) {
  const bool schema = use == V2PageUse::SchemaTree;
  struct Step {
    uint32_t page;
    int depth;
    bool root_or_right;
  };
  std::vector<Step> pending{{root, 0, true}};
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    // Claim rejects a repeat, 0 or out-of-range page, so each page is read at most once per
    // census.
    if (step.depth >= kMaxDepth || !Claim(step.page, use, owner)) continue;
    const auto bytes = file.ReadPage(step.page);
    const V2PageHeader header = v2::DecodePageHeader(bytes.data(), file.byte_order());
    uint16_t first_cell = header.first_cell;
    if (schema && first_cell == 0 && step.root_or_right) first_cell = v2::kPageHeaderSize;
    if (first_cell == 0) continue;
    const std::vector<V2Cell> cells = file.CellChain(bytes.data(), first_cell);
    bool children = true;
    for (const V2Cell& cell : cells) {
      MarkOverflow(file, bytes.data(), cell);
      if (index_roots != nullptr) {
        if (const uint32_t index_root = IndexRootOf(file.ReadPayload(bytes.data(), cell)))
          index_roots->push_back(index_root);
      }
      // A table walk follows left children up to the first 0, schema discovery all.
      if (cell.header.left_child == 0) children = schema;
      else if (children) pending.push_back({cell.header.left_child, step.depth + 1, false});
    }
    if (header.right_child != 0) pending.push_back({header.right_child, step.depth + 1, true});
  }
}

void V2PageCensus::MarkOverflow(const V2File& file, const uint8_t* page_bytes, const V2Cell& cell) {
  const uint64_t key = cell.header.key_size + (uint64_t{cell.header.key_size_high} << 16);
  const int64_t data = v2::DataSize(cell.header);
  const uint64_t payload = key + static_cast<uint64_t>(data > 0 ? data : 0);
  const uint32_t pointer_at = cell.offset + v2::kOverflowPointerOffset;
  // A payload within the 236 local bytes has no chain; a pointer past the page end is not read.
  if (payload <= v2::kLocalPayload || pointer_at + 4 > v2::kPageSize) return;
  // Example: a 1300-byte payload leaves 1064 bytes beyond the local ones, needing two 1020-byte
  // pages.
  uint64_t pages_left = (payload - v2::kLocalPayload + v2::kOverflowPayload - 1) / v2::kOverflowPayload;
  uint32_t page = v2::Get32(page_bytes + pointer_at, file.byte_order());
  uint8_t next[4];
  while (pages_left-- > 0 && Claim(page, V2PageUse::Overflow)) {
    // Read counts from the database start; the next page number is the overflow page's first 4
    // bytes.
    if (!file.Read((page - 1ull) * v2::kPageSize, next, sizeof next)) break;
    page = v2::Get32(next, file.byte_order());
  }
}

void V2PageCensus::WalkFreelist(const V2File& file) {
  uint8_t field[4];
  // A file too short to hold the field at 52 gets no freelist walk.
  if (!file.Read(52, field, sizeof field)) return;
  uint32_t trunk = v2::Get32(field, file.byte_order());
  while (Claim(trunk, V2PageUse::FreelistTrunk)) {
    const auto bytes = file.ReadPage(trunk);
    const uint32_t count = v2::Get32(bytes.data() + 4, file.byte_order());
    // The cap of 254 ends at byte 8 + 4 * 254 = 1024, the page end; a listed leaf already reached
    // or outside the database keeps its mark.
    for (uint32_t i = 0; i < count && i < kMaxTrunkLeaves; ++i)
      Claim(v2::Get32(bytes.data() + 8 + 4 * i, file.byte_order()), V2PageUse::FreelistLeaf);
    trunk = v2::Get32(bytes.data(), file.byte_order());
  }
}
