// The recovery scan of a format 3 file: rows the live trees no longer reach.
//
// Runs once after Parse, over every page, in page order:
//   - pages of a catalog table's live tree (table leaves): their free space (the
//     gaps their live cells leave, or their freeblocks where the cells cannot be
//     told; see free_space_map.h) and their unallocated space (from the end of the
//     cell pointer array to the cell content start) are carved for freed cells
//     (RecordCarver) of that table, or, for cells that do not fit it, of the one
//     other table they fit (a page one table freed and another took); the
//     unallocated space of its interior pages is carved for rows of that table (a
//     root that outgrew its page was a leaf, and its old cells stay below the keys);
//   - freelist pages and pages no live structure reaches (PageCensus) that read as
//     table leaves (type 13, or a damaged type byte over an otherwise plausible leaf
//     header): their cells are read through their cell pointers, attributed to the
//     table they fit best (see Attribute), and their free space is carved as above.
//     Interior pages hold no rows; the leaves under an orphan interior page are
//     unreached themselves and examined in their turn, each given to the table its
//     whole subtree fits best (OrphanSubtrees) where its own cells fit that table;
//   - freelist trunk pages: the bytes after their page number list are carved for
//     the cells of the page they were.
// Before all that, schema records are carved from the free space of the schema
// tree's leaves (page 1, and the leaves below it when the schema outgrew it), the
// freelist pages and the side files' images of page 1 (DroppedSchema): a dropped table found
// there is a candidate like a live one, its rows kept in a set of their own, and
// the page that was its root is given to it. Then the side files' page images (see
// page_image.h) that are table leaves: their cells and free space, read as the
// loose pages' are; an image goes to the table that the shown database gives its
// page to when all its cells fit that table.
//
// Carving: the engine merges a freed cell with free blocks next to it, so one block
// may hold several freed cells, each after the first under the (stale) free block
// header it had when it was freed, whose size says where it ends. A block is read
// as a sequence: its first cell as the reading that fills it exactly, else as a
// whole header ending where another record starts, else as the reading that fills
// the bytes up to the first place another record starts; then record by record
// (CarveFreed, CarveRecords). The unallocated space is carved record by record
// from its start; a stale header's reading counts only when the record after it
// starts right where its size says, or, when that size reaches past the region (a
// live cell has since taken the bytes), where the next record starts (a cell cut
// short by the region's end counts) or up to 3 bytes before the region's end. A
// freelist trunk's cells are carved from 4 bytes before the end of its page number
// list, as if a free block header had taken the first cell's start; that list may
// reach past the trunk's count (a leaf taken leaves the last slot as it was), and
// a leaf that was a trunk before it was taken again keeps the list's tail after its
// cell pointers: its unallocated space is carved from there in the same way.
// Freed cells that spilled are read on through their overflow pages while those
// are freelist leaves (BuildSpilled), and into one that became a trunk, whose list
// took the start of its bytes and whose first word no longer names the next page:
// the chain ends there, the values holding the list's bytes marked uncertain. The
// rest of a chain may have been reused.
//
// Statuses: a record equal to the live row of its row id (every value) is no
// recovered row at all, only counted in the log; one with a live row id and other
// values is an older copy, and so is any row of a freelist page whose row id is live
// (the engine moves cells between pages and frees the old ones); otherwise rows of
// the freelist and of free blocks are deleted, rows of orphan pages of unknown
// status. A row of
// an image that is the live row itself, or that an earlier image already gave, is
// not kept again; the others are older copies (row id live) or deleted (not live)
// where the image is older than the shown database, else of unknown status.
//
// Bounds: every page is examined once; each examination is bounded by the page
// (RecordCarver), the number of tables and a fixed number of freed-cell rebuilds
// and places tried (kRebuildsPerPage, kAnchorStepsPerPage) for a leaf's free
// blocks, and as many again for its unallocated space; a live-row lookup descends
// at most 64 levels; the overflow chains of freed cells take at most twice the
// page count of steps in all. The monitor's stop request ends the scan between
// pages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "catalog/page_image.h"
#include "catalog/recovered_data.h"
#include "catalog/recovered_rows_builder.h"
#include "catalog/recovery_page_loop.h"
#include "format3/dropped_schema.h"
#include "format3/free_space_map.h"
#include "format3/live_row_prints.h"
#include "format3/orphan_subtrees.h"
#include "format3/page_census.h"
#include "format3/record_carver.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"

class RecoveryScan final : private PageExaminer, private LiveLeafVisitor {
 public:
  // `images`: side-file pages whose rows are recovered as well (see page_image.h).
  // `shared_source`: `source` itself where the caller shares it; the rows found
  // then keep the places of their texts and blobs in it instead of copies.
  RecoveryScan(const sqlite_ver3& parser, Reader& source, ReadMonitor& monitor,
               std::span<const PageImage> images = {}, std::shared_ptr<const Reader> shared_source = nullptr);

  std::unique_ptr<RecoveredData> Run();

 private:
  // A table a record may belong to: its carver shape and the decoder's layout.
  struct Candidate {
    TableShape shape;
    RecordLayout layout;
    uint32_t root = 0;
  };

  // A table leaf's bytes as examined, from the file or from a side-file image.
  struct Leaf {
    PageBytes bytes;
    PageHeader header;          // its b-tree header
    uint32_t header_start = 0;  // where that header begins in `bytes` (100 on page 1)
    uint64_t origin = 0;        // the page (or log frame) number its rows name
    RowSource source = RowSource::OrphanPage;
    uint64_t place = kNotInFile;  // where `bytes` lie in the shared source
  };
  static constexpr uint64_t kNotInFile = RecordCarver::kNoPlace;

  // Where the bytes of `page`, as read into `bytes`, lie in the shared source, or
  // kNotInFile (no shared source, or bytes the source does not hold in memory).
  uint64_t PlaceOf(uint32_t page, const PageBytes& bytes) const;
  // Builds row_ from `candidate` (no spill), with the places of its values when
  // `place` is in the file: then the places to keep the row with, else null.
  const PackedRows::Places* BuildPlacedRow(const PageBytes& bytes, uint64_t place,
                                           const RecordCandidate& candidate, const TableShape& shape);

  // The pages of the file that have a header read by the parse: those examined.
  uint64_t PagesExamined() const;
  // The freed-cell rebuilds and places tried, anew (for a page, an image, or a
  // leaf's unallocated space after its free blocks).
  void RenewBudgets();
  // Hints the memory system to bring `page` (a page of the file) into the cache.
  void PrefetchPage(uint32_t page) const;
  // The schema records outside the live schema tree, and with them the dropped
  // tables, whose shapes join the candidates.
  void FindDroppedTables();
  PageTask TaskOf(uint64_t page) const override;
  // Readies the work of one page: the next page fetched ahead, the page's budgets.
  void BeforePage(uint32_t page, bool last) override;
  void ExamineLivePage(uint32_t page, int32_t owner) override;
  void CarveSchemaLeaf(uint32_t page);
  // A freelist trunk: its first 8 bytes and the page numbers after them overwrote
  // the start of the page it was, whose cells may stay.
  void ExamineTrunk(uint32_t page) override;
  // The dropped table whose root `page` was (a tables_ index), or kNoOwner.
  int32_t DroppedTableRootedAt(uint32_t page) const;
  void ExamineLoosePage(uint32_t page, RowSource source) override;
  void ExamineImages(bool& complete);
  void ExamineImage(const PageImage& image);
  // `owner`: the table the leaf is taken to belong to when all its cells fit it.
  void ExamineLeaf(const Leaf& leaf, int32_t owner);
  // The cell's values into row_; `places` then the places to keep it with, or null.
  bool ReadCell(const Leaf& leaf, const RecordCandidate& cell, const TableShape& shape,
                const RecordLayout& layout, const PackedRows::Places*& places);
  // The intact cells the leaf's cell pointers name; false when its pointer array
  // does not fit the page.
  bool ReadLeafCells(const Leaf& leaf, std::vector<RecordCandidate>& cells) const;
  int32_t SubtreeTable(uint32_t subtree);
  bool FitsEvery(const PageBytes& bytes, const std::vector<RecordCandidate>& cells, int32_t table) const;
  void CarveFreeSpace(const Leaf& leaf, const std::vector<int32_t>& tables);
  // The free space inside the leaf's cell content area (`array_end`: where its
  // cell pointer array ends).
  void CarveContentFreeSpace(const Leaf& leaf, uint64_t array_end, const std::vector<int32_t>& tables);
  // The unallocated space of a b-tree page: from `array_end` to its cell content start.
  void CarveUnallocated(const Leaf& page, uint64_t array_end, const std::vector<int32_t>& tables);
  // Carves [begin, end) of `page`; `freed_start`: a free block begins at `begin`.
  void CarveRegion(const PageBytes& bytes, uint64_t page, uint64_t place, uint32_t begin, uint32_t end,
                   bool freed_start, const std::vector<int32_t>& tables, RowSource source);
  // The bytes being carved and where their rows go.
  struct Region {
    const PageBytes& bytes;
    uint64_t page;
    uint64_t place;  // of `bytes` in the shared source, or kNotInFile
    const std::vector<int32_t>& tables;
    RowSource source;
    size_t max_types;
    uint32_t end;     // where the region carved ends in `bytes`
    uint64_t serial;  // tells the regions carved apart (StartsInRegion)
  };
  bool CarveFreed(const Region& region, uint32_t at, uint32_t end, uint32_t& next);
  // The places from `from` on in the region where a record may start
  // (RecordMayStartAt up to the region's end), ascending. Found once and shared by
  // the searches for the ends of the freed cells in the region, the blocks nested
  // in it included: each search walking the rest of the region again cost the
  // square of its length on a page of many stale block headers, and used up the
  // page's budgets before its later records were reached.
  const std::vector<uint32_t>& StartsInRegion(const Region& region, uint32_t from);
  void CarveRecords(const Region& region, uint32_t at, uint32_t end, uint32_t depth);
  bool IntactAt(const Region& region, uint32_t at, uint32_t end, RecordCandidate& out, int32_t& table) const;
  bool RecordMayStartAt(const Region& region, uint32_t at, uint32_t end);
  void EmitCarved(const Region& region, const RecordCandidate& found, int32_t table);
  // A freed cell that spilled, read on through its overflow pages into row_.
  void BuildSpilled(const PageBytes& bytes, const RecordCandidate& found, const TableShape& shape);
  bool RebuildAny(const PageBytes& bytes, uint32_t at, uint32_t end, const std::vector<int32_t>& tables,
                  RecordCarver::Ending ending, RecordCandidate& out, int32_t& table);
  // The candidate table whose shape the intact cells fit best, or -1.
  int32_t Attribute(const PageBytes& bytes, const std::vector<RecordCandidate>& cells);
  int32_t BestFit(const PageBytes& bytes, const RecordCandidate& cell,
                  const std::vector<int32_t>& tables) const;
  // `places`: where the row's texts and blobs lie in the shared source, or null.
  void Emit(RecordRow& row, int32_t table, RowSource source, uint64_t page, uint32_t offset,
            const PackedRows::Places* places);
  void EmitFromImage(RecordRow& row, int32_t table, uint64_t number, uint32_t offset);
  void EmitLost(RecordRow& row, RowSource source, uint64_t page, uint32_t offset,
                const PackedRows::Places* places);
  // False when an earlier side-file image gave the same row of `table` (-1: lost and found).
  bool FirstSighting(int32_t table, const RecordRow& row);
  // Decodes a cell whose payload spills through the decoder, which follows the
  // overflow chain; false when nothing could be read.
  bool DecodeSpilling(uint32_t page, uint32_t offset, const RecordLayout& layout, RecordRow& row);
  // The live row of `table` with `row_id`; false when the live tree holds none.
  bool FindLiveRow(int32_t table, int64_t row_id, RecordRow& live);
  // Room for the prints of every live record of the tables rows may belong to,
  // before the census walks their leaves: as many as the table leaves hold cells.
  void ReserveLivePrints();
  // Once the census has said which leaves are live: whether the prints taken are
  // to be compared (their number within the room).
  void SettleLivePrints();
  // The census's live leaves: the prints of their records, taken as it walks them.
  void LiveLeaf(const uint8_t* bytes, uint64_t size, uint32_t header_start, const PageHeader& header,
                int32_t owner) override;
  // A catalog table rows may belong to, whose live records are printed.
  bool IsPrintedTable(int32_t table) const;
  template <typename Counted>
  size_t LeafCells(Counted counted) const;
  // The prints of the records of live leaf `bytes` of table `owner`.
  void TakeLivePrints(const PageBytes& bytes, uint32_t header_start, uint32_t cell_count, int32_t owner);
  // The print of `record`, carved for `table` without its row id, when it is to be
  // compared with the live records' once all are known (else 0).
  uint64_t PrintToCompare(int32_t table, const PageBytes& bytes, const RecordCandidate& record) const;
  // Keeps the row about to be added to the set of live table `table` for that
  // comparison when it was carved without its row id (carved_print_).
  void NoteCarvedRow(int32_t table);
  // Takes the rows whose print a live record of their table has out of the sets.
  void DropCopiesOfLiveRows();

  const sqlite_ver3& parser_;
  Reader& source_;
  ReadMonitor& monitor_;
  std::span<const PageImage> images_;
  const PageImage* image_ = nullptr;  // the image being examined, else null
  std::unordered_set<uint64_t> seen_in_images_;
  uint64_t images_of_other_size_ = 0;
  uint64_t copies_of_live_rows_ = 0;  // records equal to a live row, left out
  // The prints of the live records of the tables rows may belong to, taken as the
  // census walks their leaves, and of the rows carved without their row id, which
  // are compared with them at the end, when all are known (see live_row_prints.h).
  PrintMatcher prints_;
  std::vector<uint8_t> printed_tables_;  // per catalog table: 1 when its live records are printed
  uint64_t carved_print_ = 0;  // the print of the row EmitCarved is emitting, else 0
  const PageGeometry& geometry_;
  RecordCarver carver_;
  ReadMonitor quiet_;  // findings of freed bytes are no damage of the file
  RecordDecoder decoder_;
  PageCensus census_;
  OrphanSubtrees subtrees_;
  std::vector<int32_t> subtree_tables_;  // per subtree: its table, kNoOwner, or not yet known
  // Index = catalog table index; after the catalog's tables the schema record's
  // shape (schema_shape_), then the dropped tables found (in dropped order).
  std::vector<Candidate> tables_;
  int32_t schema_shape_ = -1;
  DroppedSchema dropped_schema_;
  bool schema_pass_ = false;  // rows found go to dropped_schema_, nowhere else
  // The table whose live page is being carved: a record that fits it is its, one
  // that does not goes to the one other table it fits (kNoOwner: none preferred).
  int32_t preferred_ = kNoOwner;
  std::vector<int32_t> eligible_;          // catalog indices of tables rows may belong to
  size_t max_columns_ = 0;
  RecoveredRowsBuilder found_;
  RecordRow row_;
  PackedRows::Places places_;  // row_'s values' places, when it was built with them
  RecordRow live_;
  // Scratch candidates, kept so that their serial type lists are allocated once:
  // CarveRegion's current record and RebuildAny's attempt against one table.
  RecordCandidate carved_;
  RecordCandidate attempt_;
  RecordCandidate probe_;  // RecordMayStartAt's look at the bytes after a record
  std::vector<uint8_t> spilled_;  // BuildSpilled's payload, gathered from its pages
  std::vector<uint32_t> freeblocks_;  // CarveFreeSpace's chain of the leaf it carves
  std::vector<uint32_t> cell_offsets_;  // ... its cell pointers
  FreeSpaceMap free_space_;             // ... and the free space they leave
  std::vector<FreeSpaceMap::Region> free_regions_;
  uint64_t overflow_steps_left_ = 0;  // overflow pages BuildSpilled may still enter
  std::unordered_set<uint32_t> chain_pages_;  // the pages of the chain BuildSpilled follows
  // Rebuilds of freed cells left for the current page: one rebuild costs up to
  // (header gaps x the table's columns) steps, so a page of many free-block-like
  // headers and a catalog of many tables stays within a fixed amount of work.
  uint32_t rebuilds_left_ = 0;
  // Places a record may start left to try on the current page (kAnchorStepsPerPage).
  uint32_t anchor_steps_left_ = 0;
  uint64_t regions_carved_ = 0;
  struct RegionStarts {
    uint64_t region = 0;  // the Region::serial they were found for
    uint32_t from = 0;
    std::vector<uint32_t> starts;
  };
  RegionStarts starts_;  // StartsInRegion's last list
};
