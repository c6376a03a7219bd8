// Which live structure of a format 2.1 database reaches each page, for the recovery
// scan (v2_recovery_scan.h): a page no structure reaches, or one on the freelist,
// may still hold rows.
//
// Reached, in this order, each page at most once (the first structure to reach a
// page keeps it):
//   - page 1, the file header;
//   - the schema tree from page 2, walked as schema discovery walks it (on the root
//     and on right children a first-cell offset of 0 is read as 8);
//   - each catalog table's tree from its root, walked as LoadRows walks it (a page
//     whose first-cell offset is 0 has no cells and no children; a page's children
//     are its cells' left children up to the first 0, then its right child);
//   - the tree of every index the schema records name (type field "index"), by the
//     same rules;
//   - the overflow chains of every cell of these trees;
//   - the freelist: trunk pages from the file header, and the leaf pages they list.
//
// Freelist fields, in the byte order the header's magic names:
//
//   page 1 offset  width  meaning
//   52             4      first freelist trunk page, 0 when the list is empty
//   56             4      number of free pages
//
//   trunk offset   width  meaning
//   0              4      next trunk page, 0 on the last
//   4              4      number of leaf pages listed (at most 254)
//   8              4 * n  the leaf pages
//
// The engine rewrites a trunk page when it frees it, but leaves a leaf page's bytes
// as they were: a freed table page keeps its cells.
//
// Bounds: a walk enters a page only once and less than kMaxDepth levels below its
// root; a chain stops at a page already reached, outside the database, or (an
// overflow chain) after the pages its cell's payload needs.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/database_catalog.h"
#include "format2/v2_file.h"

enum class V2PageUse : uint8_t {
  Unreached,
  Header,
  SchemaTree,
  TableTree,
  IndexTree,
  Overflow,
  FreelistTrunk,
  FreelistLeaf,
};

class V2PageCensus {
 public:
  static constexpr int kMaxDepth = 64;
  static constexpr uint32_t kMaxTrunkLeaves = 254;

  void Take(const V2File& file, const DatabaseCatalog& catalog);

  // Unreached for a page outside the database.
  V2PageUse use(uint64_t page) const;
  // The catalog table whose tree reaches a TableTree page; -1 for any other page.
  int32_t owner(uint64_t page) const;

 private:
  // Walks the tree from `root`; with `schema`, collects the root pages of indexes.
  void WalkTree(const V2File& file, uint32_t root, V2PageUse use, int32_t owner,
                std::vector<uint32_t>* index_roots);
  void MarkOverflow(const V2File& file, const uint8_t* page_bytes, const V2Cell& cell);
  void WalkFreelist(const V2File& file);
  bool Claim(uint64_t page, V2PageUse use, int32_t owner = -1);

  std::vector<V2PageUse> use_;  // index page - 1
  std::vector<int32_t> owner_;
};
