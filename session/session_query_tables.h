// The tables of an open database as the query database sees them: the live tables,
// then TABLE__recovered, lost_and_found_N and TABLE__dropped as the recovered
// database holds them (session/recovered_tables.h), named by QueryTablesOf's rule.
// The recovery scan runs only when every table is asked for, once per open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "session/database_session.h"
#include "session/query_database.h"
#include "session/recovered_tables.h"

class SessionQueryTables final : public QueryTableSource {
 public:
  // Runs the recovery scan; a face that keeps its own account of what a read met
  // (the command line's damage tally) scans its own way.
  using ScanFn = std::function<void(DatabaseSession& session, ReadMonitor& monitor)>;

  // `session` must outlive this and stay open while it is used. Without `scan`, the
  // session's own scan reports to the monitor the statement runs with.
  explicit SessionQueryTables(DatabaseSession& session, ScanFn scan = {})
      : session_(session), scan_(std::move(scan)) {}

  std::vector<QueryTable> Tables(ReadMonitor& monitor, TableSet which) override;
  void SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) override;

  // The catalog entry listed table `index` stands for, in the catalog the last
  // Tables() listed (the session's for the live tables alone, the recovered
  // database's for all of them, see RecoveredTables); SIZE_MAX for no such table.
  size_t CatalogEntryOf(size_t index) const {
    return index < catalog_index_.size() ? catalog_index_[index] : SIZE_MAX;
  }

 private:
  DatabaseSession& session_;
  ScanFn scan_;
  std::unique_ptr<RecoveredTables> recovered_;  // set once every table was listed
  std::vector<size_t> catalog_index_;           // per listed table, its entry in the catalog read
};
