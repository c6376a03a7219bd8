/*
 * Lists the opened file's tables for the query database and sends a listed table's rows. Tables
 * with any set other than Live rescans and rebuilds recovered_. SendRows maps a listed index
 * through catalog_index_ to a live table or, past the live count, to a recovered set.
 */
#include "cli/query_tables.h"

#include "session/query_tables.h"

std::vector<QueryTable> OpenedDatabaseTables::Tables(ReadMonitor&, TableSet which) {
  // The live catalog is the leading part of recovered_.catalog, so the indexes stay valid for
  // SendRows.
  if (which == TableSet::Live) return QueryTablesOf(database_.catalog(), catalog_index_);
  database_.ScanForRecoverable(console_);
  recovered_ = WithRecoveredTables(database_.catalog(), database_.recovered());
  return QueryTablesOf(recovered_.catalog, catalog_index_);
}

void OpenedDatabaseTables::SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) {
  if (index >= catalog_index_.size()) return;
  const size_t entry = catalog_index_[index];
  const size_t live = database_.catalog().tables.size();
  if (entry < live) {
    database_.LoadRows(database_.catalog().tables[entry], monitor, sink);
    return;
  }
  if (entry - live < recovered_.sets.size()) {
    // The two columns subtracted are original_rowid and origin, which RecoveredRowsWithOrigin
    // appends itself.
    RecoveredRowsWithOrigin rows(sink, recovered_.catalog.tables[entry].columns.size() - 2);
    SendRecoveredRows(*recovered_.sets[entry - live], rows);
  }
}
