// Search all tables from the window: one search of every table of the open file
// (session/table_search.h) on the controller's worker, and for each hit the place
// the window shows its row at.
//
// A hit's place is the tree item whose load shows the hit's table and, in the list
// that load fills, the hit's delivered row and column:
//
//   hit's table            tree item                                  list column
//   a live table           the table's item under "TABLES  "          the hit's
//   TABLE__recovered       the table's "NAME (recovered N)" child     the hit's; original_rowid:
//   lost_and_found_N       its item under "LOST AND FOUND  "          0; origin: "Origin"
//   TABLE__dropped         its "dropped table NAME" item              (the set's column count)
//
// Rows come to the search in the order a load delivers them, so a hit's row
// position is its delivered index in the list the load fills. A hit in a recovered
// set names the row's own row id, as the set's rows in the list do.
//
// Threading: Prepare on the UI thread, Run on the worker; the UI thread reads the
// result and places once Finished() says so, and not before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/table_search.h"
#include "viewer/session_steps.h"
#include "viewer/view.h"

struct SearchHitPlace {
  // The item to select and load, or, when it is kNoTreeItem, the child of `parent`
  // whose item data is `item_data`. A place with neither (a table the tree does not
  // show) cannot be opened.
  TreeItem item = kNoTreeItem;
  TreeItem parent = kNoTreeItem;
  int32_t item_data = 0;
  int32_t list_column = 0;
  uint64_t delivered_row = 0;
};

class TableSearchRunner {
 public:
  static constexpr size_t kMaxHits = 10000;

  // `needle` in UTF-8, as SearchAllTables takes it.
  explicit TableSearchRunner(std::string needle, size_t max_hits = kMaxHits)
      : needle_(std::move(needle)), max_hits_(max_hits) {}

  const std::string& Needle() const { return needle_; }

  // On the UI thread as the search starts: sets Busy and shows the progress bar.
  void Prepare(View& view, ProcessState& process);
  // The worker body: logs "Searching every table for "NEEDLE"....", searches, finds
  // the hits' places and logs the outcome (SearchOutcomeText). Clears Busy and
  // hides the bar on every way out; a stop ends the search with what it found
  // until then.
  void Run(View& view, ProcessState& process);

  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Once Finished: the hits, and one place per hit.
  const SearchResult& Result() const { return result_; }
  const std::vector<SearchHitPlace>& Places() const { return places_; }

 private:
  std::string needle_;
  size_t max_hits_;
  SearchResult result_;
  std::vector<SearchHitPlace> places_;
  std::atomic<bool> finished_{false};
};

// The line the log and the results pane give for a finished search of `needle`
// (UTF-8).
CString SearchOutcomeText(const SearchResult& result, const std::string& needle);
