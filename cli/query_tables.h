// The tables of a file opened by quorlex-cli as the query database sees them:
// the live tables under the names the engine knows, then TABLE__recovered and
// lost_and_found_N as recover writes them (cli/recovered_tables.h). Virtual tables
// and the engine's own tables are left out, as recover leaves them out; a name
// that cannot name a table (empty, holding NUL, or repeated ignoring case) becomes
// table_N, N the table's position in the catalog counted from 1.
#pragma once

#include <vector>

#include "cli/console_monitor.h"
#include "cli/opened_database.h"
#include "cli/recovered_tables.h"
#include "session/query_database.h"

class OpenedDatabaseTables final : public QueryTableSource {
 public:
  explicit OpenedDatabaseTables(OpenedDatabase& database, ConsoleMonitor& console)
      : database_(database), console_(console) {}

  std::vector<QueryTable> Tables(ReadMonitor& monitor) override;
  void SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) override;

 private:
  OpenedDatabase& database_;
  ConsoleMonitor& console_;
  RecoveredTables recovered_;
  std::vector<size_t> catalog_index_;  // per listed table, its entry in recovered_.catalog
};
