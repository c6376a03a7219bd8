#include "format3/tree_claims.h"

#include <algorithm>

#include "file_access/page_view.h"
#include "format3/orphan_subtrees.h"
#include "format3/page_cells.h"
#include "format3/page_census.h"
#include "format3/record_carver.h"
#include "format3/tree_limits.h"
#include "format3/varint.h"

namespace {

constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;
constexpr size_t kRootSampleCells = 16;
// More values than the engine lets a table have by default: no table's record.
constexpr size_t kMostValues = 2000;
// Gaps of one table tried per orphan leaf (those of the highest lower keys below
// its first row id).
constexpr std::ptrdiff_t kGapsTried = 8;
// Tops of lost trees weighed as a table's root.
constexpr size_t kMostLostTops = 256;

// The signed key varint at `at` of `view`; false when it runs off the page.
bool KeyAt(const PageView& view, uint64_t at, int64_t& key) {
  if (view.data() == nullptr || at >= view.size()) return false;
  uint64_t value = 0;
  if (DecodeVarint(view.data() + at, static_cast<size_t>(view.size() - at), value) == 0) return false;
  key = static_cast<int64_t>(value);
  return true;
}

// Interior table cell i: left child page (4 bytes), key varint (the largest row id
// under that child); `array` is where the page's cell pointer array starts. False
// when the pointer or the cell does not lie within the page.
bool ChildCellAt(PageView& view, uint64_t array, uint32_t i, uint32_t& child, int64_t& key) {
  uint32_t cell = 0;
  return view.BigEndian16(array + 2 * uint64_t{i}, cell) && view.BigEndian32(cell, child) &&
         KeyAt(view, uint64_t{cell} + 4, key);
}

// The cycles of three or more tables in `next` (per catalog table: the table whose
// root holds its rows, or a negative value), none of whose tables is `done`; marks
// their tables done. Each walk stops after as many steps as there are tables. A
// cycle lists its tables in the order `next` leads: next of each is the one after
// it, next of the last the first.
std::vector<std::vector<int32_t>> CyclesOf(const std::vector<int32_t>& next, std::vector<bool>& done) {
  std::vector<std::vector<int32_t>> cycles;
  for (size_t start = 0; start < next.size(); ++start) {
    std::vector<int32_t> cycle;
    size_t at = start;
    while (cycle.size() <= next.size() && !done[at] && next[at] >= 0 &&
           static_cast<size_t>(next[at]) < next.size()) {
      cycle.push_back(static_cast<int32_t>(at));
      at = static_cast<size_t>(next[at]);
      if (at == start) break;
    }
    if (at != start || cycle.size() < 3) continue;
    for (int32_t table : cycle) done[static_cast<size_t>(table)] = true;
    cycles.push_back(std::move(cycle));
  }
  return cycles;
}

// "t1, t2 and t3".
std::u16string NamesOf(const DatabaseCatalog& catalog, const std::vector<int32_t>& tables) {
  std::u16string names;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) names += i + 1 == tables.size() ? u" and " : u", ";
    names += catalog.tables[static_cast<size_t>(tables[i])].name;
  }
  return names;
}

}  // namespace

void TreeClaims::Build(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers,
                       const DatabaseCatalog& catalog, const std::vector<IndexRoot>& index_roots,
                       const DatabaseHeader& header, TextEncoding encoding, ReadMonitor& monitor) {
  source_ = &source;
  geometry_ = &geometry;
  headers_ = &headers;
  encoding_ = encoding;
  page_limit_ = static_cast<size_t>(std::min<uint64_t>(geometry.page_count, headers.size())) + 1;
  claims_.clear();
  leaf_claimed_.assign(page_limit_, false);
  leaf_owned_.assign(page_limit_, false);
  marked_.assign(page_limit_, false);
  marked_pages_.clear();
  roots_.assign(catalog.tables.size(), 0);
  denied_.assign(catalog.tables.size(), false);
  gaps_.assign(catalog.tables.size(), {});
  orphans_.assign(catalog.tables.size(), {});
  tables_.clear();
  for (size_t table = 0; table < catalog.tables.size(); ++table) {
    const CatalogTable& entry = catalog.tables[table];
    if (entry.is_virtual || entry.without_rowid || entry.root_page == 0) continue;
    tables_.push_back(static_cast<int32_t>(table));
    roots_[table] = entry.root_page;
  }
  schema_owner_ = static_cast<int32_t>(catalog.tables.size());

  evidence_.reset();
  if (!index_roots.empty()) {
    evidence_ = std::make_unique<IndexEvidence>(source, geometry, headers);
    if (!evidence_->UseIndexes(catalog, index_roots)) evidence_.reset();
  }
  FindSwappedRoots(catalog, header, monitor);
  if (evidence_) CheckRootsByIndexes(catalog, header, monitor);
  std::erase_if(tables_, [&](int32_t table) { return denied_[static_cast<size_t>(table)]; });
  // Entries that share a root read the same tree: the first of them holds it.
  tree_of_.assign(catalog.tables.size(), kNone);
  std::vector<int32_t> trees;
  for (int32_t table : tables_) {
    const auto same = std::find_if(trees.begin(), trees.end(),
                                   [&](int32_t tree) { return roots_[static_cast<size_t>(tree)] == roots_[static_cast<size_t>(table)]; });
    tree_of_[static_cast<size_t>(table)] = same == trees.end() ? table : *same;
    if (same == trees.end()) trees.push_back(table);
  }
  tables_ = trees;
  ClaimTree(schema_owner_, 1, ClaimPass::First);
  for (int32_t table : tables_) ClaimTree(table, roots_[table], ClaimPass::First);
  // Leaves named more than once wait for their first claim: the walks again, in the
  // same order, record it.
  const bool replay = std::any_of(claims_.begin(), claims_.end(),
                                  [](const auto& entry) { return entry.second.first.tree == kNone; });
  if (replay) {
    ClaimTree(schema_owner_, 1, ClaimPass::LeafReplay);
    for (int32_t table : tables_) ClaimTree(table, roots_[table], ClaimPass::LeafReplay);
  }
  WalkOwned(schema_owner_, 1);
  for (int32_t table : tables_) WalkOwned(table, roots_[table]);
  FindOrphans(catalog, header, monitor);
  evidence_.reset();
}

uint32_t TreeClaims::RootOf(size_t table) const { return table < roots_.size() ? roots_[table] : 0; }

int32_t TreeClaims::TreeOf(size_t table) const { return table < tree_of_.size() ? tree_of_[table] : kNone; }

int32_t TreeClaims::OwnerOf(uint64_t page) const {
  const auto entry = page <= UINT32_MAX ? claims_.find(static_cast<uint32_t>(page)) : claims_.end();
  return entry != claims_.end() ? entry->second.owner : kNone;
}

const std::vector<TreeClaims::Orphan>& TreeClaims::OrphansOf(size_t table) const {
  static const std::vector<Orphan> kNoOrphans;
  return table < orphans_.size() ? orphans_[table] : kNoOrphans;
}

bool TreeClaims::IsTablePage(uint32_t page) const {
  if (page == 0 || page >= page_limit_) return false;
  const PageHeader& header = (*headers_)[page - 1];
  return header.valid && (header.page_type == kTableInterior || header.page_type == kTableLeaf);
}

bool TreeClaims::Reaches(uint32_t root, uint32_t page) {
  bool found = false;
  Walk(root, [&](const Visit& visit, bool followable) {
    found = found || (visit.parent != 0 && visit.page == page);
    return followable && !found;
  });
  return found;
}

bool TreeClaims::IsLeaf(uint32_t page) const { return (*headers_)[page - 1].page_type == kTableLeaf; }

bool TreeClaims::NewMark(uint32_t page) {
  if (marked_[page]) return false;
  marked_[page] = true;
  marked_pages_.push_back(page);
  return true;
}

TreeClaims::PageClaims* TreeClaims::ClaimsOf(uint32_t page) {
  const auto entry = claims_.find(page);
  return entry != claims_.end() ? &entry->second : nullptr;
}

bool TreeClaims::Owned(uint32_t page) const { return leaf_owned_[page] || OwnerOf(page) != kNone; }

void TreeClaims::SetOwner(uint32_t page, int32_t tree) {
  if (PageClaims* entry = ClaimsOf(page))
    entry->owner = tree;
  else
    leaf_owned_[page] = true;
}

void TreeClaims::ChildrenOf(uint32_t page, const RowIdRange& range, std::vector<Child>& out) const {
  out.clear();
  const PageHeader& header = (*headers_)[page - 1];
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 12;
  // Pointers past the usable area are the next page's bytes: the right-most child
  // follows the last pointer on the page, as the table walk counts its slots.
  const uint32_t on_page = CellPointersOnPage(geometry_->usable_size, array, header.cell_count);
  int64_t lower = range.lower;
  for (uint32_t i = 0; i < on_page; ++i) {
    uint32_t child = 0;
    int64_t key = range.upper;
    // A cell that cannot be read leaves a child of no page: the walk says so.
    if (!ChildCellAt(view, array, i, child, key)) {
      out.push_back({0, {lower, lower}});
      continue;
    }
    out.push_back({child, {lower, key}});
    lower = std::max(lower, key);
  }
  out.push_back({header.right_most_pointer, {lower, range.upper}});
}

uint32_t TreeClaims::EdgeChildOf(uint32_t page, Edge edge) const {
  const PageHeader& header = (*headers_)[page - 1];
  if (edge == Edge::RightMost) return header.right_most_pointer;
  // The first of ChildrenOf's children, read without the others.
  const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 12;
  if (CellPointersOnPage(geometry_->usable_size, array, std::min<uint32_t>(header.cell_count, 1)) == 0)
    return header.right_most_pointer;
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  uint32_t child = 0;
  int64_t key = 0;
  return ChildCellAt(view, array, 0, child, key) ? child : 0;
}

template <typename Action>
void TreeClaims::Walk(uint32_t root, Action&& action) {
  for (uint32_t page : marked_pages_) marked_[page] = false;
  marked_pages_.clear();
  std::vector<Visit> stack{{root, 0, 0, 0, RowIdRange{}}};
  std::vector<Child> children;
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const bool followable = IsTablePage(visit.page) && visit.depth < kMaxTreeDepth && NewMark(visit.page);
    if (!action(visit, followable) || !followable || IsLeaf(visit.page)) continue;
    ChildrenOf(visit.page, visit.range, children);
    for (uint32_t slot = 0; slot < children.size(); ++slot)
      stack.push_back({children[slot].page, visit.page, slot, visit.depth + 1, children[slot].range});
  }
}

void TreeClaims::ClaimTree(int32_t tree, uint32_t root, ClaimPass pass) {
  Walk(root, [&](const Visit& visit, bool followable) {
    const Claim claim{tree, visit.parent, visit.range};
    if (!followable) {
      // A leaf this walk meets a second time is named twice: its claims are kept.
      if (pass == ClaimPass::First && IsTablePage(visit.page) && visit.depth < kMaxTreeDepth && IsLeaf(visit.page))
        claims_.try_emplace(visit.page);
      return false;
    }
    if (pass == ClaimPass::LeafReplay) {
      PageClaims* entry = ClaimsOf(visit.page);
      if (entry != nullptr && IsLeaf(visit.page) && entry->first.tree == kNone) entry->first = claim;
      // The walk goes below the pages it went below the first time.
      return entry != nullptr && entry->first.tree == tree;
    }
    if (IsLeaf(visit.page)) {
      if (leaf_claimed_[visit.page])
        claims_[visit.page].more.push_back(claim);
      else
        leaf_claimed_[visit.page] = true;
      return false;
    }
    PageClaims& entry = claims_[visit.page];
    if (entry.first.tree != kNone) {
      // Claimed before by another tree: what lies below is claimed once, by the
      // first claimer, and goes with the page to whichever tree wins it.
      entry.more.push_back(claim);
      return false;
    }
    entry.first = claim;
    return true;
  });
}

int32_t TreeClaims::Winner(uint32_t page, uint32_t depth) {
  PageClaims* entry = ClaimsOf(page);
  if (entry == nullptr || entry->winner == kResolving) return kNone;
  if (entry->winner != kUnresolved) return entry->winner;
  entry->winner = kResolving;
  std::vector<Claim> claims{entry->first};
  claims.insert(claims.end(), entry->more.begin(), entry->more.end());
  int32_t best = kNone;
  int best_score = -1;
  int32_t heir = kNone;  // the tree that won the parent of a claim made through it
  for (const Claim& claim : claims) {
    int score = 0;
    if (claim.parent == 0) {
      score = 10;  // the root the catalog names
    } else {
      // A claim through a parent its tree lost is no claim: the page goes with its
      // parent unless another claim holds.
      const int32_t parent = depth < kMaxTreeDepth ? Winner(claim.parent, depth + 1) : claim.tree;
      if (parent != claim.tree && parent != kNone) {
        heir = parent;
        continue;
      }
      score = claims.size() == 1 ? 1 : FitOfRange(page, claim.range);
    }
    if (score > best_score) {
      best_score = score;
      best = claim.tree;
    }
  }
  if (best == kNone) best = heir;
  entry->winner = best;
  return best;
}

bool TreeClaims::RowIdsOf(uint32_t page, int64_t& first, int64_t& last) const {
  // An interior page's keys leave out its right-most subtree: its leftmost and
  // right-most leaves say where its row ids begin and end.
  uint32_t left = page;
  uint32_t right = page;
  for (size_t depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (!IsTablePage(left) || !IsTablePage(right)) return false;
    const bool left_leaf = (*headers_)[left - 1].page_type == kTableLeaf;
    const bool right_leaf = (*headers_)[right - 1].page_type == kTableLeaf;
    if (left_leaf && right_leaf) {
      int64_t unused = 0;
      return LeafRowIds(left, first, unused) && LeafRowIds(right, unused, last);
    }
    if (!left_leaf) left = EdgeChildOf(left, Edge::Leftmost);
    if (!right_leaf) right = EdgeChildOf(right, Edge::RightMost);
  }
  return false;
}

template <typename Each>
bool TreeClaims::ForEachRowId(uint32_t page, Each&& each) const {
  const PageHeader& header = (*headers_)[page - 1];
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 8;
  for (uint32_t i = 0; i < header.cell_count; ++i) {
    uint32_t cell = 0;
    if (!view.BigEndian16(array + 2 * uint64_t{i}, cell) || view.data() == nullptr || cell >= view.size())
      return false;
    // The row id follows the payload length.
    uint64_t payload = 0;
    const size_t taken = DecodeVarint(view.data() + cell, static_cast<size_t>(view.size() - cell), payload);
    int64_t key = 0;
    if (taken == 0 || !KeyAt(view, cell + taken, key)) return false;
    each(key);
  }
  return true;
}

bool TreeClaims::LeafRowIds(uint32_t page, int64_t& first, int64_t& last) const {
  if ((*headers_)[page - 1].cell_count == 0) return false;
  bool any = false;
  return ForEachRowId(page, [&](int64_t key) {
    first = any ? std::min(first, key) : key;
    last = any ? std::max(last, key) : key;
    any = true;
  });
}

uint32_t TreeClaims::LeafFor(uint32_t root, int64_t row_id) const {
  uint32_t page = root;
  std::vector<Child> children;
  for (size_t depth = 0; depth < kMaxTreeDepth && IsTablePage(page); ++depth) {
    if (IsLeaf(page)) return page;
    ChildrenOf(page, RowIdRange{}, children);
    const auto child = std::find_if(children.begin(), children.end(),
                                    [&](const Child& c) { return row_id <= c.range.upper; });
    page = child != children.end() ? child->page : 0;
  }
  return 0;
}

bool TreeClaims::GivenRowIds(int32_t table, int64_t first, int64_t last) const {
  const std::vector<Orphan>& given = orphans_[static_cast<size_t>(table)];
  return std::any_of(given.begin(), given.end(), [&](const Orphan& orphan) {
    return orphan.first_row_id <= last && first <= orphan.last_row_id;
  });
}

bool TreeClaims::TreeHoldsRowIds(uint32_t root, int64_t first, int64_t last) const {
  const uint32_t low = LeafFor(root, first);
  const uint32_t high = LeafFor(root, last);
  // Two leaves: a key between them, a row id the tree holds, lies in the range.
  if (low != high) return low != 0 && high != 0;
  bool holds = false;
  if (low != 0) ForEachRowId(low, [&](int64_t key) { holds = holds || (key >= first && key <= last); });
  return holds;
}

void TreeClaims::TablesOutsideGaps(uint32_t page, const PageBytes& bytes, const std::vector<RecordCandidate>& cells,
                                   const RecordCarver& carver, const std::vector<TableShape>& shapes,
                                   std::vector<int32_t>& fitting) {
  fitting.clear();
  for (int32_t table : tables_) {
    const bool exact = std::all_of(cells.begin(), cells.end(), [&](const RecordCandidate& cell) {
      return carver.FitOf(bytes, cell, shapes[static_cast<size_t>(table)]) == Fit::Exact;
    });
    if (exact) fitting.push_back(table);
  }
  if (fitting.empty()) return;
  const int32_t by_indexes = TableByIndexes(page, fitting);
  if (by_indexes != kNone) fitting.assign(1, by_indexes);
  std::erase_if(fitting, [&](int32_t table) {
    return TreeHoldsRowIds(roots_[static_cast<size_t>(table)], cells.front().row_id, cells.back().row_id);
  });
}

void TreeClaims::GiveLeavesOutsideGaps(std::vector<LooseLeaf>& leaves, const PageCensus& census) {
  if (leaves.empty()) return;
  // The leaves of one lost subtree are one table's: each keeps only the tables that
  // every leaf of its subtree with any fit.
  OrphanSubtrees subtrees;
  subtrees.Find(*source_, *geometry_, *headers_, census);
  std::unordered_map<uint32_t, std::vector<int32_t>> common;  // subtree -> tables
  for (const LooseLeaf& leaf : leaves) {
    const uint32_t subtree = subtrees.SubtreeOf(leaf.page);
    if (subtree == OrphanSubtrees::kNone || leaf.tables.empty()) continue;
    const auto entry = common.try_emplace(subtree, leaf.tables);
    if (!entry.second)
      std::erase_if(entry.first->second, [&](int32_t table) {
        return std::find(leaf.tables.begin(), leaf.tables.end(), table) == leaf.tables.end();
      });
  }
  for (const LooseLeaf& leaf : leaves) {
    const uint32_t subtree = subtrees.SubtreeOf(leaf.page);
    const std::vector<int32_t>& tables = subtree != OrphanSubtrees::kNone && !leaf.tables.empty() ? common[subtree]
                                                                                                 : leaf.tables;
    if (tables.size() != 1 || GivenRowIds(tables.front(), leaf.first, leaf.last)) continue;
    claims_[leaf.page].owner = tables.front();
    orphans_[static_cast<size_t>(tables.front())].push_back({leaf.page, 0, 0, leaf.rows, leaf.first, leaf.last});
  }
}

int TreeClaims::FitOfRange(uint32_t page, const RowIdRange& range) const {
  int64_t first = 0;
  int64_t last = 0;
  if (!RowIdsOf(page, first, last) || !range.Holds(first, last)) return 0;
  return 1 + (first - 1 == range.lower ? 1 : 0) + (last == range.upper ? 1 : 0);
}

void TreeClaims::WalkOwned(int32_t tree, uint32_t root) {
  Walk(root, [&](const Visit& visit, bool followable) {
    // A leaf only one pointer names goes with the page that names it.
    const bool won = followable && (ClaimsOf(visit.page) != nullptr ? Winner(visit.page, 0) == tree
                                                                    : IsLeaf(visit.page) && leaf_claimed_[visit.page]);
    if (!won) {
      if (tree != schema_owner_ && visit.parent != 0)
        gaps_[static_cast<size_t>(tree)].push_back({visit.parent, visit.slot, visit.range});
      return false;
    }
    SetOwner(visit.page, tree);
    return true;
  });
}

int TreeClaims::FitOfRoot(uint32_t root, const TableShape& shape) const {
  // Down the leftmost children to a leaf.
  uint32_t page = root;
  for (size_t depth = 0; IsTablePage(page) && (*headers_)[page - 1].page_type == kTableInterior; ++depth) {
    if (depth >= kMaxTreeDepth) return -1;
    page = EdgeChildOf(page, Edge::Leftmost);
  }
  if (!IsTablePage(page)) return -1;
  PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
  if (view.data() == nullptr || view.size() != geometry_->usable_size) return -1;
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  const RecordCarver carver(geometry_->usable_size, encoding_);
  const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 8;
  const size_t count = std::min<size_t>((*headers_)[page - 1].cell_count, kRootSampleCells);
  size_t judged = 0;
  size_t exact = 0;
  size_t fewer = 0;
  RecordCandidate cell;
  for (size_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    if (!view.BigEndian16(array + 2 * i, offset) ||
        !carver.ReadIntactCell(bytes, offset, bytes.size, kMostValues, true, cell))
      continue;
    ++judged;
    const Fit fit = carver.FitOf(bytes, cell, shape);
    exact += fit == Fit::Exact ? 1 : 0;
    fewer += fit == Fit::Fewer ? 1 : 0;
  }
  if (judged == 0) return -1;
  if (2 * exact >= judged) return 2;
  if (2 * (exact + fewer) >= judged) return 1;
  return 0;
}

void TreeClaims::FindSwappedRoots(const DatabaseCatalog& catalog, const DatabaseHeader& header,
                                  ReadMonitor& monitor) {
  // Only tables whose own root does not fit them exactly are suspects: a healthy
  // catalog costs one leaf sample per table.
  std::vector<int32_t> suspects;
  std::vector<int> own(catalog.tables.size(), -1);
  std::vector<TableShape> shapes(catalog.tables.size());
  for (int32_t table : tables_) {
    const auto index = static_cast<size_t>(table);
    shapes[index] = ShapeOfTable(catalog.tables[index], table);
    own[index] = FitOfRoot(roots_[index], shapes[index]);
    if (own[index] == 0 || own[index] == 1) suspects.push_back(table);
  }
  std::vector<bool> swapped(catalog.tables.size(), false);
  for (int32_t first : suspects) {
    const auto a = static_cast<size_t>(first);
    for (int32_t second : tables_) {
      const auto b = static_cast<size_t>(second);
      if (a == b || swapped[a] || swapped[b] || own[b] == -1 || own[b] == 2) continue;
      // Each root's rows must fit the other table exactly: a table whose own rows
      // stray from their declared types is no evidence against its root.
      if (FitOfRoot(roots_[a], shapes[b]) != 2 || FitOfRoot(roots_[b], shapes[a]) != 2) continue;
      monitor.Report({FindingKind::TreeCorrupt, roots_[a], 0,
                      u"Page " + platform::ToDecimalU(roots_[a]) + u": the schema names it the root of " +
                          catalog.tables[a].name + u" and page " + platform::ToDecimalU(roots_[b]) +
                          u" the root of " + catalog.tables[b].name +
                          u", but the rows under each fit the other table's columns; each table is read "
                          u"from the root that fits it"});
      std::swap(roots_[a], roots_[b]);
      swapped[a] = swapped[b] = true;
    }
  }
  // Roots moved round among three or more tables: each suspect's rows fit exactly
  // the root the schema gives one other suspect only, and following them closes.
  std::vector<int32_t> next(catalog.tables.size(), kNone);
  for (int32_t first : suspects) {
    const auto a = static_cast<size_t>(first);
    if (swapped[a]) continue;
    int32_t holder = kNone;
    for (int32_t second : suspects) {
      const auto b = static_cast<size_t>(second);
      if (a == b || swapped[b] || FitOfRoot(roots_[b], shapes[a]) != 2) continue;
      holder = holder == kNone ? second : kUnresolved;
    }
    if (holder >= 0) next[a] = holder;
  }
  ApplyRotations(catalog, next, swapped, u"the rows under it fit the columns of ", monitor);
  ReportLookalikes(catalog, shapes, swapped, monitor);
  FindRootsByColumns(catalog, header, own, shapes, swapped, monitor);
}

void TreeClaims::ApplyRotations(const DatabaseCatalog& catalog, const std::vector<int32_t>& next,
                                std::vector<bool>& moved, std::u16string_view evidence, ReadMonitor& monitor) {
  for (const std::vector<int32_t>& cycle : CyclesOf(next, moved)) {
    std::vector<uint32_t> was;
    for (int32_t table : cycle) was.push_back(roots_[static_cast<size_t>(table)]);
    // A cycle follows `next`: table i's rows are under the root of table i + 1.
    for (size_t i = 0; i < cycle.size(); ++i) {
      const auto a = static_cast<size_t>(cycle[i]);
      const size_t from = (i + 1) % cycle.size();
      const auto b = static_cast<size_t>(cycle[from]);
      monitor.Report({FindingKind::TreeCorrupt, was[i], 0,
                      u"Page " + platform::ToDecimalU(was[i]) + u": the schema names it the root of " +
                          catalog.tables[a].name + u", but " + std::u16string(evidence) + catalog.tables[b].name +
                          u"; the roots of " + NamesOf(catalog, cycle) + u" were moved round, and " +
                          catalog.tables[a].name + u" is read from page " + platform::ToDecimalU(was[from]) +
                          u", whose rows fit it"});
    }
    for (size_t i = 0; i < cycle.size(); ++i) roots_[static_cast<size_t>(cycle[i])] = was[(i + 1) % cycle.size()];
  }
}

void TreeClaims::ReportLookalikes(const DatabaseCatalog& catalog, const std::vector<TableShape>& shapes,
                                  const std::vector<bool>& moved, ReadMonitor& monitor) {
  // A table moved to another root may have been given the rows of a table of the
  // same columns whose root the schema got right by chance, or the other way
  // round: without indexes nothing tells which of the two roots is whose.
  for (int32_t first : tables_) {
    const auto a = static_cast<size_t>(first);
    if (!moved[a] || roots_[a] == catalog.tables[a].root_page || (evidence_ && evidence_->HasIndexes(a))) continue;
    for (int32_t second : tables_) {
      const auto b = static_cast<size_t>(second);
      if (a == b || moved[b] || (evidence_ && evidence_->HasIndexes(b))) continue;
      if (FitOfRoot(roots_[a], shapes[b]) != 2 || FitOfRoot(roots_[b], shapes[a]) != 2) continue;
      monitor.Report({FindingKind::TreeCorrupt, roots_[a], 0,
                      u"Page " + platform::ToDecimalU(roots_[a]) + u" and page " + platform::ToDecimalU(roots_[b]) +
                          u": " + catalog.tables[a].name + u" is read from the first and " + catalog.tables[b].name +
                          u" from the second, but " + catalog.tables[a].name + u" and " + catalog.tables[b].name +
                          u" have the same columns and no index tells their rows apart: each may hold the other's "
                          u"rows"});
    }
  }
}

void TreeClaims::FindRootsByColumns(const DatabaseCatalog& catalog, const DatabaseHeader& header,
                                    const std::vector<int>& own, const std::vector<TableShape>& shapes,
                                    const std::vector<bool>& moved, ReadMonitor& monitor) {
  // A root is suspect when it is no table page, or when its rows contradict the
  // table's columns and fit another table's exactly: rows that only stray from
  // their declared types are no sign of a wrong root.
  std::vector<int32_t> suspects;
  for (int32_t table : tables_) {
    const auto a = static_cast<size_t>(table);
    if (moved[a] || (evidence_ && evidence_->HasIndexes(a))) continue;
    const bool anothers = own[a] == 0 && std::any_of(tables_.begin(), tables_.end(), [&](int32_t other) {
      return other != table && FitOfRoot(roots_[a], shapes[static_cast<size_t>(other)]) == 2;
    });
    if (anothers || !IsTablePage(roots_[a])) suspects.push_back(table);
  }
  if (suspects.empty()) return;
  const auto reason = [&](size_t a) -> std::u16string {
    return IsTablePage(roots_[a]) ? u"the rows under it do not fit its columns" : u"it is no table b-tree page";
  };
  // The one root of `candidates` whose rows fit table `a` exactly; 0 with none or several.
  const auto only_fit = [&](size_t a, const std::vector<uint32_t>& candidates) {
    uint32_t found = 0;
    for (uint32_t root : candidates) {
      if (root == 0 || root == roots_[a] || FitOfRoot(root, shapes[a]) != 2) continue;
      if (found != 0) return uint32_t{0};
      found = root;
    }
    return found;
  };
  // First the tops of lost trees, each to one table at most.
  std::vector<uint32_t> tops = LostTreeTops(catalog, header);
  std::vector<uint32_t> left_behind;  // roots a table was moved away from
  std::vector<int32_t> unresolved;
  for (int32_t table : suspects) {
    const auto a = static_cast<size_t>(table);
    const uint32_t found = only_fit(a, tops);
    if (found == 0) {
      unresolved.push_back(table);
      continue;
    }
    monitor.Report({FindingKind::TreeCorrupt, roots_[a], 0,
                    u"Page " + platform::ToDecimalU(roots_[a]) + u": the schema names it the root of " +
                        catalog.tables[a].name + u", but " + reason(a) + u"; " + catalog.tables[a].name +
                        u" is read from page " + platform::ToDecimalU(found) +
                        u", which no table reaches and whose rows fit its columns"});
    left_behind.push_back(roots_[a]);
    roots_[a] = found;
    std::erase(tops, found);
  }
  // Then the roots left behind that no table reads any more.
  std::erase_if(left_behind, [&](uint32_t root) {
    return std::any_of(tables_.begin(), tables_.end(),
                       [&](int32_t other) { return roots_[static_cast<size_t>(other)] == root; });
  });
  for (int32_t table : unresolved) {
    const auto a = static_cast<size_t>(table);
    const uint32_t found = only_fit(a, left_behind);
    if (found != 0) {
      monitor.Report({FindingKind::TreeCorrupt, roots_[a], 0,
                      u"Page " + platform::ToDecimalU(roots_[a]) + u": the schema names it the root of " +
                          catalog.tables[a].name + u", but " + reason(a) + u"; " + catalog.tables[a].name +
                          u" is read from page " + platform::ToDecimalU(found) +
                          u", a root the schema gives a table whose rows lie elsewhere, and whose rows fit its "
                          u"columns"});
      roots_[a] = found;
      std::erase(left_behind, found);
      continue;
    }
    // No tree fits: a root another table reads or reaches, and whose rows fit that
    // table, is that table's; this one shows none of its rows.
    const auto holder = std::find_if(tables_.begin(), tables_.end(), [&](int32_t other) {
      const auto b = static_cast<size_t>(other);
      return other != table && FitOfRoot(roots_[a], shapes[b]) == 2 &&
             (roots_[b] == roots_[a] || Reaches(roots_[b], roots_[a]));
    });
    if (own[a] != 0 || holder == tables_.end()) continue;
    denied_[a] = true;
    monitor.Report({FindingKind::TreeCorrupt, roots_[a], 0,
                    u"Page " + platform::ToDecimalU(roots_[a]) + u": the schema names it the root of " +
                        catalog.tables[a].name + u", but the rows under it are " +
                        catalog.tables[static_cast<size_t>(*holder)].name + u"'s and do not fit " +
                        catalog.tables[a].name + u"'s columns; " + catalog.tables[a].name + u" is not read from it"});
  }
}

void TreeClaims::FindOrphans(const DatabaseCatalog& catalog, const DatabaseHeader& header, ReadMonitor& monitor) {
  for (std::vector<Gap>& gaps : gaps_)
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.range.lower < b.range.lower; });
  // Table leaves no tree owns. In a healthy file they are freelist pages: the
  // freelist is read first, and the census, a read of every tree, only when some
  // other such page is left.
  std::vector<uint32_t> loose;
  for (uint32_t page = 1; page < page_limit_; ++page) {
    const PageHeader& leaf = (*headers_)[page - 1];
    if (!Owned(page) && leaf.valid && leaf.page_type == kTableLeaf && leaf.cell_count > 0) loose.push_back(page);
  }
  if (loose.empty()) return;
  PageCensus census;
  census.TakeFreelist(*source_, *geometry_, header);
  std::erase_if(loose, [&](uint32_t page) { return census.use(page) != PageUse::Unreached; });
  if (loose.empty()) return;
  census.Take(*source_, *geometry_, *headers_, header, catalog, monitor, this);
  const RecordCarver carver(geometry_->usable_size, encoding_);
  std::vector<TableShape> shapes(catalog.tables.size());
  size_t max_types = 1;
  for (int32_t table : tables_) {
    shapes[static_cast<size_t>(table)] = ShapeOfTable(catalog.tables[static_cast<size_t>(table)], table);
    max_types = std::max(max_types, shapes[static_cast<size_t>(table)].slots.size());
  }
  std::vector<RecordCandidate> cells;
  std::vector<int32_t> fitting;
  std::vector<LooseLeaf> outside;  // intact leaves in no table's gap
  for (uint32_t page : loose) {
    if (monitor.StopRequested()) return;
    const PageHeader& leaf = (*headers_)[page - 1];
    if (census.use(page) != PageUse::Unreached) continue;
    PageView view(*source_, page, geometry_->PageStart(page), geometry_->usable_size);
    if (view.data() == nullptr || view.size() != geometry_->usable_size) continue;
    const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
    const uint64_t array = geometry_->HeaderStart(page) - geometry_->PageStart(page) + 8;
    const uint64_t array_end = array + 2 * uint64_t{leaf.cell_count};
    if (array_end > bytes.size) continue;  // a count the page cannot hold: no intact leaf
    cells.resize(leaf.cell_count);
    bool intact = true;
    for (uint32_t i = 0; i < leaf.cell_count && intact; ++i) {
      uint32_t cell = 0;
      intact = view.BigEndian16(array + 2 * uint64_t{i}, cell) && cell >= array_end && cell < bytes.size &&
               carver.ReadIntactCell(bytes, cell, bytes.size, max_types, true, cells[i]) &&
               (i == 0 || cells[i].row_id > cells[i - 1].row_id);
    }
    if (!intact) continue;
    const int64_t first = cells.front().row_id;
    const int64_t last = cells.back().row_id;
    // The tables whose gaps and columns the cells fit; their indexes speak first.
    fitting.clear();
    for (int32_t table : tables_) {
      const auto index = static_cast<size_t>(table);
      const std::vector<Gap>& gaps = gaps_[index];
      // Gaps in order of their lower key: the few nearest below `first` are tried,
      // so that a tree of many broken pointers costs a search per leaf, not a sweep.
      const auto above = std::partition_point(gaps.begin(), gaps.end(),
                                              [&](const Gap& gap) { return gap.range.lower < first; });
      const auto from = above - std::min<std::ptrdiff_t>(above - gaps.begin(), kGapsTried);
      if (std::none_of(from, above, [&](const Gap& gap) { return gap.range.Holds(first, last); })) continue;
      const bool fits = std::all_of(cells.begin(), cells.end(), [&](const RecordCandidate& cell) {
        return carver.FitOf(bytes, cell, shapes[index]) != Fit::Contradicts;
      });
      if (fits) fitting.push_back(table);
    }
    if (fitting.empty()) {
      TablesOutsideGaps(page, bytes, cells, carver, shapes, fitting);
      outside.push_back({page, leaf.cell_count, first, last, fitting});
      continue;
    }
    const int32_t by_indexes = TableByIndexes(page, fitting);
    // The best gap of each table left; a tie between tables gives nothing.
    int best_score = 0;
    bool tied = false;
    Orphan best;
    int32_t best_table = kNone;
    for (int32_t table : fitting) {
      if (by_indexes != kNone && table != by_indexes) continue;
      const std::vector<Gap>& gaps = gaps_[static_cast<size_t>(table)];
      const auto above = std::partition_point(gaps.begin(), gaps.end(),
                                              [&](const Gap& gap) { return gap.range.lower < first; });
      const auto from = above - std::min<std::ptrdiff_t>(above - gaps.begin(), kGapsTried);
      for (auto gap_at = from; gap_at != above; ++gap_at) {
        const Gap& gap = *gap_at;
        if (!gap.range.Holds(first, last)) continue;
        const int score = 1 + (first - 1 == gap.range.lower ? 1 : 0) + (last == gap.range.upper ? 1 : 0);
        if (score > best_score) {
          best_score = score;
          tied = false;
          best = {page, gap.parent, gap.slot, leaf.cell_count, first, last};
          best_table = table;
        } else if (score == best_score && table != best_table) {
          tied = true;
        }
      }
    }
    if (best_table == kNone || tied) continue;
    claims_[page].owner = best_table;
    orphans_[static_cast<size_t>(best_table)].push_back(best);
  }
  GiveLeavesOutsideGaps(outside, census);
}

int32_t TreeClaims::TableByIndexes(uint32_t page, std::vector<int32_t>& fitting) {
  if (!evidence_) return kNone;
  int32_t holder = kNone;
  size_t holders = 0;
  std::erase_if(fitting, [&](int32_t table) {
    const IndexEvidence::Verdict verdict = evidence_->CheckLeaf(static_cast<size_t>(table), page);
    if (verdict.Holds()) {
      holder = table;
      ++holders;
    }
    return verdict.disagree > verdict.agree;
  });
  return holders == 1 ? holder : kNone;
}

std::vector<uint32_t> TreeClaims::LostTreeTops(const DatabaseCatalog& catalog, const DatabaseHeader& header) {
  ReadMonitor quiet;  // what the census meets, the reads meet again
  PageCensus census;
  census.Take(*source_, *geometry_, *headers_, header, catalog, quiet, nullptr);
  std::vector<bool> named(page_limit_, false);
  std::vector<Child> children;
  for (uint32_t page = 1; page < page_limit_; ++page) {
    if (census.use(page) != PageUse::Unreached || !IsTablePage(page) || IsLeaf(page)) continue;
    ChildrenOf(page, RowIdRange{}, children);
    for (const Child& child : children)
      if (child.page != page && child.page < page_limit_) named[child.page] = true;
  }
  std::vector<uint32_t> tops;
  for (uint32_t page = 1; page < page_limit_ && tops.size() < kMostLostTops; ++page)
    if (census.use(page) == PageUse::Unreached && IsTablePage(page) && !named[page]) tops.push_back(page);
  return tops;
}

void TreeClaims::CheckRootsByIndexes(const DatabaseCatalog& catalog, const DatabaseHeader& header,
                                     ReadMonitor& monitor) {
  std::vector<uint32_t> tops;
  bool tops_taken = false;
  std::vector<int32_t> next(catalog.tables.size(), kNone);  // the table whose root holds a table's rows
  struct Unmatched {
    size_t table;
    uint32_t was;
    uint32_t found;
  };
  std::vector<Unmatched> unmatched;
  for (int32_t table : tables_) {
    const auto a = static_cast<size_t>(table);
    // Only a root none of whose sampled entries match is suspect: a healthy table
    // costs one look-up per sampled entry.
    if (!evidence_->HasIndexes(a) || !evidence_->CheckTree(a, roots_[a]).Denies()) continue;
    const uint32_t was = roots_[a];
    uint32_t found = 0;
    uint32_t best = 0;
    bool tied = false;
    int32_t other_table = kNone;
    auto weigh = [&](uint32_t root, int32_t owner) {
      const IndexEvidence::Verdict verdict = evidence_->CheckTree(a, root);
      if (!verdict.Holds()) return;
      if (verdict.agree > best) {
        best = verdict.agree;
        found = root;
        other_table = owner;
        tied = false;
      } else if (verdict.agree == best && root != found) {
        tied = true;
      }
    };
    for (int32_t other : tables_)
      if (other != table && roots_[static_cast<size_t>(other)] != was) weigh(roots_[static_cast<size_t>(other)], other);
    if (!tops_taken) {
      tops = LostTreeTops(catalog, header);
      tops_taken = true;
    }
    for (uint32_t top : tops) weigh(top, kNone);
    const std::u16string& name = catalog.tables[a].name;
    if (found == 0 || tied) {
      // The rows under a root another table shares, and whose indexes list them,
      // are that table's: this one is not to show them too.
      const auto holder = std::find_if(tables_.begin(), tables_.end(), [&](int32_t other) {
        const auto b = static_cast<size_t>(other);
        return other != table && roots_[b] == was && evidence_->HasIndexes(b) && evidence_->CheckTree(b, was).Holds();
      });
      denied_[a] = holder != tables_.end();
      monitor.Report({FindingKind::TreeCorrupt, was, 0,
                      u"Page " + platform::ToDecimalU(was) + u": the schema names it the root of " + name +
                          u", but the rows under it are not those its indexes list" +
                          (denied_[a] ? u"; they are " + catalog.tables[static_cast<size_t>(*holder)].name +
                                            u"'s, and " + name + u" is not read from it"
                                      : std::u16string())});
      continue;
    }
    if (other_table != kNone) {
      // Another table's root holds this table's rows: when that table's entries
      // match the rows under this root, the two roots were exchanged.
      const auto b = static_cast<size_t>(other_table);
      if (!evidence_->HasIndexes(b) || !evidence_->CheckTree(b, was).Holds()) {
        // Said once the rounds are known: the roots may have been moved round.
        next[a] = other_table;
        unmatched.push_back({a, was, found});
        continue;
      }
      monitor.Report({FindingKind::TreeCorrupt, was, 0,
                      u"Page " + platform::ToDecimalU(was) + u": the schema names it the root of " + name +
                          u" and page " + platform::ToDecimalU(found) + u" the root of " + catalog.tables[b].name +
                          u", but each table's indexes list the rows under the other root; each table is read "
                          u"from the root that fits it"});
      std::swap(roots_[a], roots_[b]);
      continue;
    }
    monitor.Report({FindingKind::TreeCorrupt, was, 0,
                    u"Page " + platform::ToDecimalU(was) + u": the schema names it the root of " + name +
                        u", but the rows under it are not those its indexes list; " + name +
                        u" is read from page " + platform::ToDecimalU(found) +
                        u", which no table reaches and whose rows they list"});
    roots_[a] = found;
  }
  std::vector<bool> moved(catalog.tables.size(), false);
  ApplyRotations(catalog, next, moved, u"its indexes list the rows under the root the schema gives ", monitor);
  for (const Unmatched& left : unmatched) {
    if (moved[left.table]) continue;
    const auto b = static_cast<size_t>(next[left.table]);
    monitor.Report({FindingKind::TreeCorrupt, left.was, 0,
                    u"Page " + platform::ToDecimalU(left.was) + u": the schema names it the root of " +
                        catalog.tables[left.table].name +
                        u", but the rows under it are not those its indexes list; they are under page " +
                        platform::ToDecimalU(left.found) + u", the root of " + catalog.tables[b].name});
  }
}
