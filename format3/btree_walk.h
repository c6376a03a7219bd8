// The walk of one table's b-tree for its rows, the same for a rowid table's table
// b-tree (row_extraction.cpp) and a WITHOUT ROWID table's index b-tree
// (index_tree_walk.h); each says what its pages are and what a page gives.
//
// Rows come out in key order of a healthy tree, depth first from the root. A child
// is read only when it names a page of the file, lies less than kMaxTreeDepth
// levels below the root and was not read before in this load (MayFollow: else a
// TreeCorrupt finding naming the parent, or counted for it by UnreadChildren, and
// the walk goes on with the next child), and when its page is a b-tree page of the
// walk's kind (else a finding naming the page: PageNotOfKind). A page beyond the
// page scan's headers is passed over silently: nothing is known of it. Nothing is
// read while the database's text encoding is unknown.
//
// Progress: before reading, the same walk counts the rows silently (the progress
// range); then each cell decoded moves the position on by one. A stop request
// ends every pass; a stop met at the root leaves the position at the whole range,
// one met deeper down at 0.
//
// A record whose overflow chain breaks looks for its continuation among the pages
// nothing else uses (record_decoder.h); they are counted by a census of the file
// (its trees, the indexes' too, their chains, the freelist) the first time a chain
// breaks in the load, so a healthy file pays nothing for it.
//
// Bounds: every page is read at most once per load (the walk's and the count's own
// record of pages read), so a tree whose pages all name one child is not walked
// along exponentially many paths; the depth is at most kMaxTreeDepth.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/read_monitor.h"
#include "file_access/reader.h"
#include "format3/page_damage.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"

class BTreeWalk {
 public:
  BTreeWalk(const BTreeWalk&) = delete;
  BTreeWalk& operator=(const BTreeWalk&) = delete;

 protected:
  enum class PageKind : uint8_t { Leaf, Interior, Other };

  // `expected`: what a page of the tree is, for the finding on one that is not ("a
  // table b-tree page").
  BTreeWalk(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source, RecordLayout layout,
            RowSink& sink, TextEncoding encoding, std::u16string_view expected);
  virtual ~BTreeWalk() = default;

  // Counts the rows under `root` (the progress range), then reads them; once per walk.
  void Walk(uint32_t root);
  // Reads the subtree under `page`; false when `page` was not read (its parent's
  // pointer leaves a gap), true when it was or a stop request came first.
  bool Pass(uint32_t page);
  // Counts one cell in the progress and decodes it into out_ (`extent` 0: up to
  // the end of the usable area); false when the page's other cells are not to be
  // decoded.
  bool DecodeCell(uint32_t page, uint32_t cell_offset, uint32_t extent, RecordCell cell);
  // Leaves the progress position where a stopped pass leaves it.
  void ReportStop();

  // The kind of a page whose scanned header is valid and of type `type`.
  virtual PageKind KindOf(uint8_t type) const = 0;
  // The rows an interior page's own cells hold (0 in a table b-tree), for the count.
  virtual uint64_t InteriorRows(const PageHeader& header) const = 0;
  // The children an interior page's cells name, in order (the right-most child not
  // among them); 0 for one that cannot be read.
  virtual void ChildrenOf(uint32_t page, const PageHeader& header, std::vector<uint32_t>& children) const = 0;
  // True, after its finding, when child `page` of `parent` belongs to another tree
  // and is not read.
  virtual bool LeftToAnotherTree(uint64_t parent, uint32_t page) {
    (void)parent;
    (void)page;
    return false;
  }
  virtual void Leaf(uint32_t page, const PageHeader& header) = 0;
  virtual void Interior(uint32_t page, const PageHeader& header) = 0;

  sqlite_ver3& parser_;
  ReadMonitor& monitor_;
  Reader& source_;
  const PageGeometry& geometry_;
  RecordLayout layout_;
  RowSink& sink_;
  RowSink* out_;  // where decoded rows go: sink_ unless the walk says otherwise
  RecordDecoder decoder_;
  std::vector<uint32_t> path_;  // the pages from the root to the one being read
  std::vector<bool> read_;      // pages already read in this load
  UnreadChildren unread_{monitor_};

 private:
  // Per page: 1 when no tree, freelist trunk or live record's chain uses it (and
  // no broken record took it as its continuation in this load).
  std::vector<uint8_t>& UnusedPages();
  // The silent count: rows under `page`, each page counted at most once.
  uint64_t CountRows(uint32_t page, std::vector<uint32_t>& path, std::vector<bool>& read) const;

  std::u16string_view expected_;
  std::vector<uint8_t> unused_;
  bool unused_taken_ = false;
  uint64_t total_ = 0;
  uint64_t position_ = 1;  // the progress position of the next cell
};
