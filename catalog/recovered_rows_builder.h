// Collects the rows a recovery scan finds and hands them over as one RecoveredData.
//
// Shared by the scans of both formats, so that the sets, the lost-and-found
// grouping and the status rules are the same whichever file a row came from:
//   - rows attributed to a catalog table go to that table's set (catalog order);
//   - rows that fit no table go to lost-and-found sets, one per shape: the column
//     count and the kind of value in each column, a NULL matching any kind (a set
//     takes the kinds its rows show); the sets are named lost_and_found_1, ... in
//     the order they were opened, their columns c0, c1, ...;
//   - a table's row whose record holds NULL for the row-key column gets its row
//     id there, when the row id is known, as live rows have it;
//   - a row's status follows from where it was found and from the live row of the
//     same row id, if there is one (StatusOf).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"
#include "catalog/typed_value.h"

class RecoveredRowsBuilder {
 public:
  explicit RecoveredRowsBuilder(const DatabaseCatalog& catalog);

  // Keeps `row` in the set of catalog table `table` (< the catalog's table
  // count); `places`: where its texts and blobs lie in the file (see PackedRows),
  // null to copy them. So for AddLost and AddToDropped.
  void AddToTable(int32_t table, const RecordRow& row, const PackedRows::Places* places = nullptr);
  // The rows kept in the set of catalog table `table` so far.
  size_t TableRowCount(int32_t table) const { return found_[static_cast<size_t>(table)].size(); }
  // Takes rows `rows` (indices into the set, ascending) out of the set of catalog
  // table `table`; the others keep their order.
  void RemoveFromTable(int32_t table, const std::vector<size_t>& rows);
  // Keeps `row` in the lost-and-found set of its shape.
  void AddLost(const RecordRow& row, const PackedRows::Places* places = nullptr);
  // The objects the live schema no longer lists (RecoveredData::dropped); rows of
  // its tables are added with AddToDropped (`table` < its table count).
  void SetDropped(DatabaseCatalog dropped);
  void AddToDropped(int32_t table, const RecordRow& row, const PackedRows::Places* places = nullptr);

  // Every set with rows; the builder is empty afterwards.
  std::unique_ptr<RecoveredData> Finish(bool complete);

 private:
  struct LostAndFound {
    std::vector<char> pattern;  // per column: 'N', 'I', 'R', 'T', 'B'
    PackedRows rows;
  };

  const DatabaseCatalog& catalog_;
  std::vector<PackedRows> found_;  // per catalog table
  DatabaseCatalog dropped_;
  std::vector<PackedRows> found_dropped_;  // per dropped table
  std::vector<LostAndFound> lost_;
  RecordRow keyed_;  // a row given its row id in the key column, reused
};

// A found row's status: rows of orphan pages are of unknown status, the others
// deleted; a row whose row id is live (`live` not null) is an older copy: freed or
// left on a freelist page, it is a value an update replaced or a cell the engine
// moved between pages; on an orphan page only when it has the live row's values.
RowStatus StatusOf(RowSource source, const RecordRow& found, const RecordRow* live);

// True when every value of `found` that was read rather than rebuilt equals the
// value of the same column in `live` (values a cut record never reached count as
// equal).
bool SameValues(const RecordRow& found, const RecordRow& live);

// The log line of a scan's end: what it found.
void NoteRowsFound(ReadMonitor& monitor, const RecoveredData& data);
