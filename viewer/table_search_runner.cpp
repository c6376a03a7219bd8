#include "viewer/table_search_runner.h"

#include <set>
#include <string_view>

#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"
#include "platform/cstring.h"
#include "session/session_query_tables.h"
#include "viewer/worker_exit.h"

namespace {

// Progress and Stop for the search. What the readers note or find on the way is
// left to the tables' own loads, which have said it already or say it where the
// rows are shown; a search repeating it would bury the Output pane.
class SearchMonitor final : public ReadMonitor {
 public:
  SearchMonitor(Host& host, const std::atomic<bool>& stop) : host_(host), stop_(stop) {}
  bool StopRequested() override { return stop_.load(std::memory_order_relaxed); }
  void SetProgressRange(uint64_t upper) override { host_.SetProgressRange(upper); }
  void SetProgressPosition(uint64_t position) override { host_.SetProgressPosition(position); }

 private:
  Host& host_;
  const std::atomic<bool>& stop_;
};

CString Quoted(const std::string& needle) { return u"\"" + platform::Utf8ToUtf16(needle) + u"\""; }

// The set entry `set` of the recovered tables after the live ones stands for (the
// tables' sets, then lost and found, then dropped tables), with its tree place.
const RecoveredSet* PlaceSet(const SessionState& session, const RecoveredData& found, size_t set,
                             SearchHitPlace& place) {
  if (set < found.tables.size()) {
    const RecoveredSet& rows = found.tables[set];
    const auto item = session.TableItems.find(rows.table);
    if (item != session.TableItems.end()) place.parent = item->second;
    place.item_data = kRecoveredItemDataBase - static_cast<int32_t>(set);
    return &rows;
  }
  // Lost-and-found items count on into the dropped tables, as the recovered
  // tables do.
  const size_t other = set - found.tables.size();
  const size_t dropped = other - found.lost_and_found.size();
  const RecoveredSet* rows = other < found.lost_and_found.size() ? &found.lost_and_found[other]
                             : dropped < found.dropped_tables.size() ? &found.dropped_tables[dropped]
                                                                     : nullptr;
  if (rows != nullptr) {
    place.parent = session.LostAndFoundItem;
    place.item_data = static_cast<int32_t>(other);
  }
  return rows;
}

// Where `hit`, of the table that catalog entry `entry` of the recovered tables
// stands for, is shown. A recovered row's hit gets the row's own row id, which its
// added table holds as a value (original_rowid), not as the row's.
SearchHitPlace PlaceOf(const SessionState& session, SearchHit& hit, size_t entry) {
  SearchHitPlace place;
  place.delivered_row = hit.row_position;
  place.list_column = static_cast<int32_t>(hit.column);
  const size_t live = session.catalog().tables.size();
  if (entry < live) {
    const auto item = session.TableItems.find(static_cast<int32_t>(entry));
    if (item != session.TableItems.end()) place.item = item->second;
    return place;
  }
  const RecoveredData* found = session.recovered();
  if (found == nullptr || entry == SIZE_MAX) return {};
  const RecoveredSet* rows = PlaceSet(session, *found, entry - live, place);
  if (rows == nullptr) return {};
  if (hit.row_position < rows->rows.size()) {
    RecordRow row;
    rows->rows.Get(static_cast<size_t>(hit.row_position), row);
    hit.has_row_id = row.has_row_id;
    hit.row_id = row.row_id;
  }
  // The list shows a set's columns and then the origin, not the original row id.
  const size_t columns = rows->columns.size();
  if (hit.column == columns) place.list_column = 0;
  if (hit.column > columns) place.list_column = static_cast<int32_t>(columns);
  return place;
}

}  // namespace

void TableSearchRunner::Prepare(View& view, ProcessState& process) {
  process.Busy.store(1);
  view.ShowProgress(true);
  view.SetProgressPosition(0);
}

void TableSearchRunner::Run(View& view, ProcessState& process) {
  {
    WorkerExit exit(view, process);
    SessionState& session = view.Session();
    view.AppendLogLine(u"Searching every table for " + Quoted(needle_) + u"....");
    if (session.Parser != nullptr) {
      SearchMonitor monitor(view, session.StopRequested);
      SessionQueryTables tables(session);
      result_ = SearchAllTables(tables, needle_, monitor, max_hits_);
      places_.reserve(result_.hits.size());
      for (SearchHit& hit : result_.hits)
        places_.push_back(PlaceOf(session, hit, tables.CatalogEntryOf(hit.table)));
      // A stop ends this search only; the next load starts afresh.
      session.StopRequested.store(false);
    }
    view.AppendLogLine(SearchOutcomeText(result_, needle_));
  }
  finished_.store(true, std::memory_order_release);
}

CString SearchOutcomeText(const SearchResult& result, const std::string& needle) {
  const size_t count = result.hits.size();
  std::set<size_t> tables;
  for (const SearchHit& hit : result.hits) tables.insert(hit.table);
  const CString found = platform::ToDecimalU(count) + (count == 1 ? u" hit" : u" hits") + u" for " +
                        Quoted(needle) + u" in " + platform::ToDecimalU(tables.size()) +
                        (tables.size() == 1 ? u" table" : u" tables");
  if (result.stopped) return u"The search was stopped: " + found + u" until then.";
  if (result.limited) return u"The first " + found + u"; the search ended there.";
  if (count == 0) return u"No table holds " + Quoted(needle) + u".";
  return found + u".";
}
