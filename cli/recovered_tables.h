// The tables recover writes, beside the live ones: one table per recovered set,
// TABLE__recovered for a table's rows found outside its tree and lost_and_found_N
// for rows that fit no table, each with the set's columns and two more, the row's
// own row id ("original_rowid") and where it was found ("origin").
#pragma once

#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"

// The catalog to write: the live tables, then the recovered sets' tables.
struct RecoveredTables {
  DatabaseCatalog catalog;
  std::vector<const RecoveredSet*> sets;  // in the order of the added tables
};

RecoveredTables WithRecoveredTables(const DatabaseCatalog& live, const RecoveredData* found);

// A recovered row as the recovered table takes it: its values padded to the set's
// columns, then its row id (NULL when it was lost) and its origin in words. The
// engine gives the row a new row id: recovered rows may repeat one.
class RecoveredRowsWithOrigin final : public RowSink {
 public:
  RecoveredRowsWithOrigin(RowSink& out, size_t columns) : out_(out), columns_(columns) {}
  void Accept(const RecordRow& row) override;

 private:
  RowSink& out_;
  size_t columns_;
  RecordRow row_;
};
