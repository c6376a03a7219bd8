// The tables of a file opened by quorlex-cli as the query database sees them:
// the live tables, then TABLE__recovered and lost_and_found_N as recover writes
// them (cli/recovered_tables.h), named by session/query_tables.h's rule. The
// recovery scan runs only when all tables are listed.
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

  std::vector<QueryTable> Tables(ReadMonitor& monitor, TableSet which) override;
  void SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) override;

 private:
  OpenedDatabase& database_;
  ConsoleMonitor& console_;
  RecoveredTables recovered_;
  std::vector<size_t> catalog_index_;  // per listed table, its entry in recovered_.catalog
};
