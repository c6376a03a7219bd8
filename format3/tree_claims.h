// Which table's tree each table b-tree page belongs to, when the trees' pointers
// disagree, and the leaves no pointer reaches that are still a table's rows.
//
// A damaged child pointer can name a page of another table's tree (whose own walk
// reaches it too), its own page or an ancestor (a loop), a page past the end of the
// file, or a page that is no table b-tree page; the page it should have named is
// then reached by nothing. Before any rows are read, every rowid table's interior
// pages and the schema tree's are walked once (leaves are not read) and every page
// a walk reaches is claimed with the row id range its parent's keys allow it:
//
//   interior cell i of page P: 4-byte child page C_i, then the key varint K_i
//   C_i holds row ids in (K_{i-1}, K_i]        (K_{-1}: P's own lower bound)
//   the right-most child (header offset 8) holds (K_last, P's upper bound]
//
// A page claimed by two trees goes to one: the table whose catalog root it is; else
// never to a claim made through a parent the claimer lost; else to the claim whose
// range the page's own row ids fit, best when they fill it exactly as trees built
// by inserts do (the first row id just above the lower key, the last equal to the
// upper one); equal evidence leaves it with the tree first in the catalog. A walk
// does not go on below a page another tree claimed first: the pages below are
// claimed once and go with that page to whichever tree wins it. Each
// tree is then walked again over the pages it won: every child it cannot follow
// leaves a gap with its range.
//
// Orphans: a table leaf (type 13) that no tree reaches and no freelist holds, whose
// cells are all intact, in row id order, fit a table's declared columns and lie in
// one of that table's gaps, is that table's page. A leaf that fits gaps of two
// tables equally well is left to the recovery scan. A leaf in no table's gap (its
// table's root lost, or the keys that bound the gap altered) is a table's page when
// every cell fits that table's columns exactly and the table holds none of its row
// ids yet (neither under its root nor on another orphan), and no other table does
// both; its rows follow the table's own.
//
// Swapped roots: the cells of the leftmost leaf under each table's root are checked
// against the table's columns (exact, fewer values, contradicting). Two tables whose
// roots each fit the other's columns exactly and their own not are read each from
// the other's root. Roots moved round among three or more tables (a given b's, b
// given c's, c given a's) are read each from the one other such root that fits it,
// when following them closes the round. A table moved so beside a table of the
// same columns that stayed, neither with indexes, may have taken that table's rows:
// a finding says the two cannot be told apart.
//
// Wrong roots of tables without indexes: a table whose root's rows contradict its
// columns and fit another table's exactly, or whose root is no table page, is read
// from the one tree whose rows fit its columns exactly: the top of a tree no table and no freelist reaches, else a
// root the schema gives another table that was itself moved away from it. With
// none, a table whose root is another table's root or a page of its tree, whose
// rows fit that table, reads no rows. A healthy table's rows may stray from their declared types, even so far
// as to fit another table's exactly, but in a healthy file no tree is lost, no root
// left behind and no root shared, so nothing moves. Tables of the same columns cannot be told
// apart by their rows: a root pointing at another such table's root fits and stays
// (both tables show the same rows); their indexes can tell them apart
// (index_evidence.h). A table none of whose sampled index entries
// match the rows under its root is read from the one tree that does match them:
// another table's root (the two roots are exchanged when that table's entries
// match this root's rows) or the top of a tree no table and no freelist reaches;
// with none, the root is named in a finding, and when that root is another
// table's, whose indexes list its rows, the table reads no rows (they are the
// other table's). Orphan leaves go, before their row id
// ranges are weighed, to the one table whose indexes hold their rows, and never
// to a table whose indexes hold other values at their row ids.
//
// The reader and headers given to Build are used while it runs only.
//
// Bounds: each walk marks the pages it reads (one mark per page and walk) and stops
// 64 levels down; no page's children are read by more than one claiming walk; a
// page is resolved once, along a parent chain at most 64 long; a leaf is read once per conflict or orphan examination, the
// root samples read at most 16 cells of one leaf per table.
//
// Memory: what is kept per page is three bits (claimed leaf, owned leaf, walk mark);
// claims, winners and owners are kept for the interior pages, the leaves named more
// than once and the orphans only. A leaf one pointer names belongs to the tree that
// owns that pointer's page; the claims are walked a second time, recording the
// first claim of each leaf named more than once, only when there is such a leaf.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/database_header.h"
#include "format3/index_evidence.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"
#include "format3/record_carver.h"

// Row ids a subtree may hold: lower (exclusive) .. upper (inclusive).
struct RowIdRange {
  int64_t lower = std::numeric_limits<int64_t>::min();
  int64_t upper = std::numeric_limits<int64_t>::max();

  bool Holds(int64_t first, int64_t last) const { return first > lower && last <= upper; }
};

class PageCensus;

class TreeClaims {
 public:
  static constexpr int32_t kNone = -1;

  // A leaf given to a table: the gap it fills, as the child `slot` of `parent`
  // (slot = the parent's cell count for its right-most child); parent 0 for a leaf
  // outside every gap of the table.
  struct Orphan {
    uint32_t page = 0;
    uint32_t parent = 0;
    uint32_t slot = 0;
    uint32_t rows = 0;
    int64_t first_row_id = 0;
    int64_t last_row_id = 0;
  };

  // `index_roots`: the index b-trees the schema rows name (the evidence of indexes).
  void Build(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers,
             const DatabaseCatalog& catalog, const std::vector<IndexRoot>& index_roots,
             const DatabaseHeader& header, TextEncoding encoding, ReadMonitor& monitor);

  // The root `table` (a catalog index) is read from: its catalog root unless the
  // roots were found swapped.
  uint32_t RootOf(size_t table) const;
  // The tree `table` (a catalog index) reads: the first catalog entry of its root, or
  // kNone for a table no walk covers (virtual, WITHOUT ROWID).
  int32_t TreeOf(size_t table) const;
  // True when `table`'s root is another table's whose indexes list its rows, and no
  // tree holds the rows `table`'s own indexes list: `table` has no rows to read.
  bool Denied(size_t table) const { return table < denied_.size() && denied_[table]; }
  // The tree (catalog index, as TreeOf) that `page` belongs to, the schema tree's id,
  // or kNone: no tree reaches it, or it is a leaf only one pointer names (it belongs
  // to the tree its parent belongs to).
  int32_t OwnerOf(uint64_t page) const;
  int32_t schema_owner() const { return schema_owner_; }
  // The orphan leaves given to tree `table` (a TreeOf value), in page order.
  const std::vector<Orphan>& OrphansOf(size_t table) const;

 private:
  static constexpr int32_t kUnresolved = -3;
  static constexpr int32_t kResolving = -4;

  struct Claim {
    int32_t tree = kNone;
    uint32_t parent = 0;  // 0: the tree's root
    RowIdRange range;
  };
  // What is known of an interior page, a leaf named more than once, or an orphan.
  struct PageClaims {
    Claim first;
    std::vector<Claim> more;
    int32_t winner = kUnresolved;
    int32_t owner = kNone;
  };
  enum class ClaimPass { First, LeafReplay };
  struct Gap {
    uint32_t parent = 0;
    uint32_t slot = 0;
    RowIdRange range;
  };
  struct Visit {
    uint32_t page;
    uint32_t parent;
    uint32_t slot;
    uint32_t depth;
    RowIdRange range;
  };
  struct Child {
    uint32_t page;
    RowIdRange range;
  };

  void FindSwappedRoots(const DatabaseCatalog& catalog, const DatabaseHeader& header, ReadMonitor& monitor);
  // The wrong roots of tables without indexes (see above). `own`: each table's
  // FitOfRoot of its catalog root; `moved`: the tables already read from another root.
  void FindRootsByColumns(const DatabaseCatalog& catalog, const DatabaseHeader& header,
                          const std::vector<int>& own, const std::vector<TableShape>& shapes,
                          const std::vector<bool>& moved, ReadMonitor& monitor);
  void CheckRootsByIndexes(const DatabaseCatalog& catalog, const DatabaseHeader& header, ReadMonitor& monitor);
  // Gives every table of each cycle of three or more tables in `next` (per catalog
  // table: the table whose root holds its rows, or kNone) that root, with a finding
  // per table saying `evidence` (followed by the other table's name); the tables
  // moved are marked in `moved`.
  void ApplyRotations(const DatabaseCatalog& catalog, const std::vector<int32_t>& next, std::vector<bool>& moved,
                      std::u16string_view evidence, ReadMonitor& monitor);
  // A finding for each table moved to another root by its columns alone, beside a
  // table not moved whose root fits it as well: which root is whose is not known.
  void ReportLookalikes(const DatabaseCatalog& catalog, const std::vector<TableShape>& shapes,
                        const std::vector<bool>& moved, ReadMonitor& monitor);
  // Table pages no catalog root's tree and no freelist reaches and no such page
  // names: the tops of lost trees.
  std::vector<uint32_t> LostTreeTops(const DatabaseCatalog& catalog, const DatabaseHeader& header);
  // Of the tables in `fitting`, the one whose indexes hold `page`'s rows; kNone when
  // none or several do. Tables whose indexes hold other values there are removed.
  int32_t TableByIndexes(uint32_t page, std::vector<int32_t>& fitting);
  // How most cells of the leftmost leaf under `root` fit `shape`: 2 exactly, 1 with
  // fewer values, 0 contradicting it; -1 nothing to judge by.
  int FitOfRoot(uint32_t root, const TableShape& shape) const;
  // The bounded depth-first walk over a tree's pages from `root`: `action(visit,
  // followable)` is given every page reached (followable: a table page, not too deep,
  // not met before in this walk) and says whether to go on below it.
  template <typename Action>
  void Walk(uint32_t root, Action&& action);
  void ClaimTree(int32_t tree, uint32_t root, ClaimPass pass);
  void WalkOwned(int32_t tree, uint32_t root);
  bool IsLeaf(uint32_t page) const;
  // Whether the walk from `root` reaches `page` below it.
  bool Reaches(uint32_t root, uint32_t page);
  PageClaims* ClaimsOf(uint32_t page);
  int32_t Winner(uint32_t page, uint32_t depth);
  // How well `page`'s own row ids fit `range`: 0 not at all, 1 .. 3 better.
  int FitOfRange(uint32_t page, const RowIdRange& range) const;
  // The first and last row id under `page`, from its leftmost and right-most leaves.
  bool RowIdsOf(uint32_t page, int64_t& first, int64_t& last) const;
  bool LeafRowIds(uint32_t page, int64_t& first, int64_t& last) const;
  // Calls `each(row_id)` for every cell of table leaf `page`; false when a cell
  // cannot be read.
  template <typename Each>
  bool ForEachRowId(uint32_t page, Each&& each) const;
  // Whether an orphan given to `table` already holds a row id in first .. last.
  bool GivenRowIds(int32_t table, int64_t first, int64_t last) const;
  // Whether the tree under `root` holds a row id in first .. last: the leaves a
  // search for each end reaches are read.
  bool TreeHoldsRowIds(uint32_t root, int64_t first, int64_t last) const;
  // The leaf a search for `row_id` down from `root` reaches; 0 when it reaches none.
  uint32_t LeafFor(uint32_t root, int64_t row_id) const;
  // An intact leaf in no table's gap, and the tables it may be (see above).
  struct LooseLeaf {
    uint32_t page = 0;
    uint32_t rows = 0;
    int64_t first = 0;
    int64_t last = 0;
    std::vector<int32_t> tables;
  };
  // The tables whose columns all `cells` fit exactly, whose indexes do not list
  // other rows there, and whose trees hold none of their row ids.
  void TablesOutsideGaps(uint32_t page, const PageBytes& bytes, const std::vector<RecordCandidate>& cells,
                         const RecordCarver& carver, const std::vector<TableShape>& shapes,
                         std::vector<int32_t>& fitting);
  // Gives each leaf to its one table, decided with the other leaves of its subtree.
  void GiveLeavesOutsideGaps(std::vector<LooseLeaf>& leaves, const PageCensus& census);
  // The children of interior `page` (reached with `range`): one per cell pointer
  // within the page's usable area, the right-most last.
  void ChildrenOf(uint32_t page, const RowIdRange& range, std::vector<Child>& out) const;
  enum class Edge { Leftmost, RightMost };
  // ChildrenOf(page).front() or .back() without reading the other cells: the walks
  // down one edge of a tree cost a cell a level, whatever a header's cell count.
  uint32_t EdgeChildOf(uint32_t page, Edge edge) const;
  bool IsTablePage(uint32_t page) const;
  bool NewMark(uint32_t page);
  bool Owned(uint32_t page) const;
  void SetOwner(uint32_t page, int32_t tree);
  void FindOrphans(const DatabaseCatalog& catalog, const DatabaseHeader& header, ReadMonitor& monitor);

  Reader* source_ = nullptr;
  const PageGeometry* geometry_ = nullptr;
  const std::vector<PageHeader>* headers_ = nullptr;
  TextEncoding encoding_ = TextEncoding::Utf8;
  std::vector<int32_t> tables_;  // catalog indices of the rowid tables walked
  std::vector<uint32_t> roots_;  // per catalog table; 0 when not walked
  std::vector<int32_t> tree_of_;  // per catalog table
  std::vector<bool> denied_;      // per catalog table
  int32_t schema_owner_ = kNone;
  size_t page_limit_ = 0;  // pages 1 .. page_limit_ - 1 are examined
  std::unordered_map<uint32_t, PageClaims> claims_;  // interior pages, leaves named twice, orphans
  std::vector<bool> leaf_claimed_;  // per page
  std::vector<bool> leaf_owned_;    // per page: owned by the tree of the one pointer naming it
  std::vector<bool> marked_;        // per page: read by the current walk
  std::vector<uint32_t> marked_pages_;
  std::vector<std::vector<Gap>> gaps_;        // per catalog table
  std::vector<std::vector<Orphan>> orphans_;  // per catalog table
  // While Build runs, when some table has an index; null otherwise.
  std::unique_ptr<IndexEvidence> evidence_;
};
