/*
 * Lists the tables a statement can name and sends their rows. Asking for the live set drops any
 * recovered view and lists the session's catalog. Asking for all runs the recovery scan (the given
 * scan function if there is one), then lists the recovered database. SendRows reads from whichever
 * catalog the last Tables() listed, through catalog_index_.
 */
#include "session/session_query_tables.h"

#include "session/query_tables.h"

std::vector<QueryTable> SessionQueryTables::Tables(ReadMonitor& monitor, TableSet which) {
  if (which == TableSet::Live) {
    recovered_.reset();
    return QueryTablesOf(session_.catalog(), catalog_index_);
  }
  if (scan_)
    scan_(session_, monitor);
  else
    session_.ScanForRecoverable(monitor);
  recovered_ = std::make_unique<RecoveredTables>(session_.catalog(), session_.recovered());
  return QueryTablesOf(recovered_->catalog(), catalog_index_);
}

void SessionQueryTables::SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) {
  // An index past the last listing, or any index before Tables() was first called, sends nothing.
  if (index >= catalog_index_.size()) return;
  const size_t entry = catalog_index_[index];
  const DatabaseCatalog& live = session_.catalog();
  if (recovered_ == nullptr) {
    if (entry < live.tables.size()) session_.LoadRows(live.tables[entry], monitor, sink);
    return;
  }
  if (entry >= recovered_->catalog().tables.size()) return;
  // Recovered tables are read through a function built from the session's own loader, with this
  // call's monitor bound in, so those loads report where the statement runs.
  const ReadRowsFn rows = recovered_->Rows(
      [this, &monitor](const CatalogTable& table, RowSink& out) { session_.LoadRows(table, monitor, out); });
  rows(recovered_->catalog().tables[entry], sink);
}
