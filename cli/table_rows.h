// One table's rows written out by quorlex-cli through the export writers
// (export/row_format.h): typed values, or with `display` the texts the record list
// shows. Rows go out in the order the reader decodes them (b-tree order), streamed,
// never held.
#pragma once

#include <cstdint>
#include <cstdio>

#include "catalog/database_catalog.h"
#include "cli/console_monitor.h"
#include "cli/console_open.h"
#include "export/row_format.h"
#include "session/recovered_tables.h"

struct RowOutput {
  RowFormat format = RowFormat::Csv;
  bool display = false;
};

struct TableRowsResult {
  int64_t rows = 0;
  bool ok = true;  // false when a write to `out` failed
};

// The rows recovered outside the live tree of one set (a table's, or a lost-and-
// found set), with `table` giving their columns; JSON carries an "origins" list.
TableRowsResult WriteRecoveredRows(const CatalogTable& table, const RecoveredSet& set,
                                   const RowOutput& output, std::FILE* out);

// Writes `table` of `database` to `out` (which stays the caller's), as one
// operation of `monitor`.
TableRowsResult WriteTableRows(DatabaseSession& database, const CatalogTable& table,
                               ConsoleMonitor& monitor, const RowOutput& output, std::FILE* out);
