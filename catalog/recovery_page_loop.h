// The page loop of a recovery scan, the same for every format: the pages in page
// order, each given to the examination its use calls for, progress reported as it
// goes, a stop request honoured between pages.
//
// The format's scan says what each page is (its census of what the live
// structures reach) and examines it; the loop owns the order, the stop and the
// progress, so every format stops, notes and counts alike:
//   - a page of a catalog table's live tree: its free space, for rows that table
//     freed (ExamineLivePage);
//   - a freelist leaf and a page no live structure reaches: its cells and free
//     space (ExamineLoosePage, with the source the rows are marked with);
//   - a freelist trunk: what its page number list left of the page it was
//     (ExamineTrunk; a format whose trunks keep nothing leaves it empty);
//   - anything else (headers, index trees, overflow pages, pointer maps): nothing.
//
// Progress moves in steps of kPagesPerProgressStep pages, so a file of millions of
// pages sends a few thousand updates. A stop request ends the loop before the next
// page, with the log line "The search for recoverable rows was stopped at page N;
// the rows found until then are kept".
#pragma once

#include <cstdint>

#include "catalog/read_monitor.h"
#include "catalog/typed_value.h"

enum class PageDuty : uint8_t { None, LiveTable, FreelistLeaf, FreelistTrunk, Unreached };

struct PageTask {
  PageDuty duty = PageDuty::None;
  int32_t owner = -1;  // LiveTable: the catalog table whose tree holds the page
};

// The task a format's census gives `page`. The census names its page uses
// TableTree (with owner(page), the catalog table, or a negative owner for the
// schema's own tree), FreelistLeaf, FreelistTrunk and Unreached, among others that
// hold no rows.
template <typename Census>
PageTask CensusTask(const Census& census, uint64_t page) {
  using Use = decltype(census.use(page));
  switch (census.use(page)) {
    case Use::TableTree:
      return census.owner(page) >= 0 ? PageTask{PageDuty::LiveTable, census.owner(page)} : PageTask{};
    case Use::FreelistLeaf:
      return {PageDuty::FreelistLeaf};
    case Use::FreelistTrunk:
      return {PageDuty::FreelistTrunk};
    case Use::Unreached:
      return {PageDuty::Unreached};
    default:
      return {};
  }
}

// A format's side of the loop.
class PageExaminer {
 public:
  virtual ~PageExaminer() = default;

  // What is to be done with `page`, asked when the loop reaches it (the work on
  // earlier pages may have changed the answer, e.g. by taking the page into a
  // record's overflow chain).
  virtual PageTask TaskOf(uint64_t page) const = 0;
  // Called before each page's task; `last`: no page follows it.
  virtual void BeforePage(uint32_t page, bool last) {
    (void)page;
    (void)last;
  }
  virtual void ExamineLivePage(uint32_t page, int32_t owner) = 0;
  virtual void ExamineLoosePage(uint32_t page, RowSource source) = 0;
  virtual void ExamineTrunk(uint32_t page) { (void)page; }
};

class RecoveryPageLoop {
 public:
  static constexpr uint64_t kPagesPerProgressStep = 256;

  // Sets the monitor's progress range for `steps`: the pages, and whatever the
  // scan examines after them and counts on from the last page (ReportProgress).
  RecoveryPageLoop(ReadMonitor& monitor, uint64_t steps);

  // Pages 1 to `pages` (at most 2^32 - 1); false when a stop request ended the loop.
  [[nodiscard]] bool Run(uint64_t pages, PageExaminer& examiner) const;

  // The progress at step `step`, counted from 1 (the page number, and on past the
  // last page for what the scan examines after the pages).
  static void ReportProgress(ReadMonitor& monitor, uint64_t step);

 private:
  ReadMonitor& monitor_;
};
