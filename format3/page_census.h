// What every page of a format 3 file is used for, as far as the live structures
// say: the recovery scan examines only what none of them reaches.
//
// Reached from the live structures:
//   - b-tree pages of the schema tree (root page 1) and of every catalog table's
//     tree, walked from their roots: interior pages (types 2, 5) give their
//     children; table leaves (13), index leaves (10) and index interior pages (2)
//     their cells' overflow chains (a WITHOUT ROWID table's tree is an index tree);
//     (a page that the tree claims, tree_claims.h, give to another tree is left to it);
//   - leaves no tree reaches that the tree claims give to a table, as that table's;
//   - overflow pages of those cells (chain: 4-byte next page, then payload);
//   - freelist trunk and leaf pages, from the database header (offset 32 first
//     trunk, 36 count). Trunk page layout:
//
//       offset  width  field
//       0       4      next trunk page, 0 after the last
//       4       4      number of leaf page numbers that follow (L)
//       8       4 * L  leaf page numbers
//
//   - pointer-map pages of auto-vacuum files (header offset 52 non-zero): page 2,
//     then every (usable size / 5 + 1)-th page after it.
//   - the trees of the indexes, when their roots are given (their pages marked
//     TableTree with owner kIndexTreeOwner), with their cells' overflow chains.
// Without the index roots their pages go unmarked: they carry index page types,
// which the scan never reads as table rows.
//
// Bounds: every page is marked at most once and a marked page is never followed
// again, so each walk reads a page at most once; tree walks stop at depth 64; the
// freelist walk stops after as many trunks and leaves as the file has pages.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/database_header.h"
#include "format3/index_evidence.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"

enum class PageUse : uint8_t {
  Unreached,
  TableTree,      // a page of the schema tree or of a catalog table's tree
  Overflow,
  FreelistTrunk,
  FreelistLeaf,
  PointerMap,
};

// The owner of a page of the schema tree.
inline constexpr int32_t kSchemaTreeOwner = -1;
inline constexpr int32_t kNoOwner = -2;
// The owner of a page of an index's tree.
inline constexpr int32_t kIndexTreeOwner = -3;

class TreeClaims;

// Told of each live table leaf (type 13) as the census walks it, while the leaf's
// bytes are at hand: work over every live row rides on the census's read of the
// leaves instead of reading them all again.
class LiveLeafVisitor {
 public:
  virtual ~LiveLeafVisitor() = default;
  // `bytes`: the leaf's `size` bytes (its usable size, fewer where the file ends
  // early); `header_start`: where its b-tree header begins in them (100 on page 1);
  // `owner` as PageCensus::owner gives it.
  virtual void LiveLeaf(const uint8_t* bytes, uint64_t size, uint32_t header_start, const PageHeader& header,
                        int32_t owner) = 0;
};

class PageCensus {
 public:
  // Marks the pages. `headers` holds one b-tree header per page (page i at i - 1).
  // With `claims`, each table's tree is walked from the root it is read from, a page
  // another tree won is left to it, and the orphan leaves given to a table are its.
  // With `index_roots`, the indexes' trees are walked too. `visitor` (optional) is
  // shown every table leaf marked TableTree, once.
  void Take(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers,
            const DatabaseHeader& header, const DatabaseCatalog& catalog, ReadMonitor& monitor,
            const TreeClaims* claims = nullptr, const std::vector<IndexRoot>* index_roots = nullptr,
            LiveLeafVisitor* visitor = nullptr);

  // Marks the freelist's pages only: what a full census would find of a page that no
  // tree reaches, without reading the trees.
  void TakeFreelist(Reader& source, const PageGeometry& geometry, const DatabaseHeader& header);

  PageUse use(uint64_t page) const { return page < uses_.size() ? uses_[page] : PageUse::Unreached; }
  // For TableTree pages: the catalog table whose walk reached them, or
  // kSchemaTreeOwner (kIndexTreeOwner for an index's); kNoOwner for every other page.
  int32_t owner(uint64_t page) const { return page < owners_.size() ? owners_[page] : kNoOwner; }
  uint64_t count(PageUse use) const;

 private:
  bool Mark(uint64_t page, PageUse use, int32_t owner);
  void WalkTree(uint32_t root, int32_t owner);
  void WalkCellOverflow(uint32_t page, const PageHeader& header, int32_t owner);
  void WalkOverflowChain(uint32_t first);
  void WalkFreelist(uint32_t first_trunk);
  void MarkPointerMaps();

  Reader* source_ = nullptr;
  const PageGeometry* geometry_ = nullptr;
  const std::vector<PageHeader>* headers_ = nullptr;
  std::vector<PageUse> uses_;     // index = page number; [0] unused
  std::vector<int32_t> owners_;
  const TreeClaims* claims_ = nullptr;
  LiveLeafVisitor* visitor_ = nullptr;
};
