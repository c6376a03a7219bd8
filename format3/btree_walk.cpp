/*
 * Implements the row walk over one b-tree, shared by the table and index walks that fill in the
 * page-kind hooks. Walk first runs CountRows over the tree with its own path and visited records
 * to set the progress range, then Pass descends from the root depth first. Pass keeps the current
 * root-to-page chain in path_ and hands each accepted page to Leaf or Interior, which call Pass
 * for children and DecodeCell for cells. The decoder asks for unused pages only when an overflow
 * chain breaks, so the census behind UnusedPages runs lazily.
 */
#include "format3/btree_walk.h"

#include <utility>

#include "format3/database_header.h"
#include "format3/page_census.h"
#include "format3/tree_limits.h"

BTreeWalk::BTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
                     RowSink& sink, TextEncoding encoding, std::u16string_view expected)
    : parser_(parser),
      monitor_(monitor),
      source_(source),
      geometry_(parser.geometry()),
      layout_(std::move(layout)),
      sink_(sink),
      out_(&sink),
      decoder_(source, geometry_, monitor, encoding),
      expected_(expected) {
  decoder_.ReportBrokenChains(true);
  // The lambda defers the census until the decoder first asks for it, so nothing is counted while
  // every chain is whole.
  decoder_.FindContinuationsAmong([this]() -> std::vector<uint8_t>& { return UnusedPages(); });
}

std::vector<uint8_t>& BTreeWalk::UnusedPages() {
  // Cached: the census runs at most once per walk object, and later calls hand back the same
  // vector by reference.
  if (unused_taken_) return unused_;
  unused_taken_ = true;
  DatabaseHeader header;
  // When the parser reads without a header, the default-constructed header is used as it stands.
  if (!parser_.reads_without_header() && !header.Read(source_, geometry_.base)) {
    // Taken as a lost header: no freelist to follow, its pages unused ones.
    monitor_.Report(HeaderUnreadable(FindingKind::Logged, geometry_.base,
                                     u"overflow pages are looked for without its freelist"));
    header = DatabaseHeader();
  }
  ReadMonitor quiet;  // what the census meets is met again by the reads themselves
  PageCensus census;
  census.Take(source_, geometry_, parser_.page_headers, header, parser_.catalog, quiet, &parser_.claims(),
              &parser_.index_roots);
  // Indexed by page number, with slot 0 unused: for 3 pages the vector holds 4 entries and pages
  // 1..3 are filled.
  unused_.assign(static_cast<size_t>(geometry_.page_count) + 1, 0);
  for (uint64_t page = 1; page <= geometry_.page_count; ++page) {
    const PageUse use = census.use(page);
    // Only unreached pages and freelist leaves count as unused; trunks and anything a tree or
    // chain claims stay 0.
    unused_[page] = use == PageUse::Unreached || use == PageUse::FreelistLeaf ? 1 : 0;
  }
  return unused_;
}

void BTreeWalk::Walk(uint32_t root) {
  std::vector<uint32_t> path;
  std::vector<bool> read;
  // The count gets fresh local records so that read_ is still empty when Pass starts; sharing it
  // would make MayFollow refuse every page the count had already visited.
  total_ = CountRows(root, path, read);
  monitor_.SetProgressRange(total_);
  Pass(root);
  unread_.Close();
}

uint64_t BTreeWalk::CountRows(uint32_t page, std::vector<uint32_t>& path, std::vector<bool>& read) const {
  // Page 0 and pages beyond the scanned headers count nothing, which also keeps the page - 1 index
  // in range.
  if (page == 0 || page > parser_.page_headers.size() || !geometry_.IsPage(page)) return 0;
  // A page reached a second time, or one too deep, adds 0, so each page's rows are counted once.
  if (path.size() >= kMaxTreeDepth || !FirstVisit(read, geometry_, page)) return 0;
  const PageHeader& header = parser_.page_headers[page - 1];
  if (!header.valid) return 0;
  const PageKind kind = KindOf(header.page_type);
  if (kind == PageKind::Leaf) return header.cell_count;
  if (kind != PageKind::Interior) return 0;
  uint64_t count = InteriorRows(header);
  std::vector<uint32_t> children;
  ChildrenOf(page, header, children);
  path.push_back(page);
  for (uint32_t child : children) count += CountRows(child, path, read);
  // The right-most child comes after the cell children, as it does in key order.
  count += CountRows(header.right_most_pointer, path, read);
  path.pop_back();
  return count;
}

void BTreeWalk::ReportStop() { monitor_.SetProgressPosition(path_.size() == 1 ? total_ : 0); }

bool BTreeWalk::Pass(uint32_t page) {
  // Returns true so that the caller does not take a stop for a gap.
  if (monitor_.StopRequested()) return true;
  const uint64_t parent = path_.empty() ? 0 : path_.back();
  if (!MayFollow(geometry_, parent, page, path_.size(), read_, unread_)) return false;
  // With no known encoding nothing is read, but the page is not reported as a gap.
  if (!parser_.TextIsUtf8 && !parser_.TextIsUtf16 && !parser_.TextIsUtf16BigEndian) return true;
  if (page > parser_.page_headers.size()) return false;  // never scanned: nothing known of it
  if (parent != 0 && LeftToAnotherTree(parent, page)) return false;
  const PageHeader& header = parser_.page_headers[page - 1];
  // The last argument tells a page with some header apart from one whose type byte is 0 and whose
  // header is invalid.
  const PageKind kind = header.valid ? KindOf(header.page_type) : PageKind::Other;
  if (kind == PageKind::Other) {
    monitor_.Report(PageNotOfKind(source_, geometry_, parent, page, expected_, header.page_type,
                                  header.valid || header.page_type != 0));
    return false;
  }
  // Pushed before the hook runs so that nested Pass calls see this page as their parent.
  path_.push_back(page);
  if (kind == PageKind::Leaf)
    Leaf(page, header);
  else
    Interior(page, header);
  path_.pop_back();
  return true;
}

bool BTreeWalk::DecodeCell(uint32_t page, uint32_t cell_offset, uint32_t extent, RecordCell cell) {
  // position_ starts at 1 and is post-incremented: the first cell reports 1 and the n-th reports
  // n, ending at total_ for a healthy tree.
  monitor_.SetProgressPosition(position_++);
  // Only an abandoned page stops its remaining cells; every other outcome lets the page go on.
  return decoder_.Decode(page, cell_offset, extent, layout_, *out_, cell) !=
         sqlite_ver3::RecordOutcome::PageAbandoned;
}
