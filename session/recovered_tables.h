// What a recovered database holds beside the live tables: the rows found outside
// the live trees, each set in a table of its own, never mixed into the live ones.
//
//   set                        table                 columns
//   a table's recovered rows   TABLE__recovered      the table's, then
//   lost_and_found_N           lost_and_found_N      original_rowid, origin
//   a dropped table's rows     TABLE__dropped
//
// The added tables are plain: no key, no generated columns, so that recovered rows
// that repeat a row id or break a constraint are all kept. original_rowid is the
// row's own row id (NULL when it was lost), origin where it was found and what is
// known of it (DescribeOrigin). quorlex-cli recover and the window's Save recovered
// database both write through this, so they write the same tables.
#pragma once

#include <cstddef>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/recovered_data.h"
#include "catalog/typed_value.h"
#include "export/recovered_database.h"

// Which sets go beside the live tables: all of them, or only the recovered rows of
// the live tables given (a choice of tables leaves out the sets that belong to
// none of them).
enum class SetsWritten { All, OfTheseTables };

class RecoveredTables {
 public:
  // `live` and `found` (null: nothing found) must outlive this.
  RecoveredTables(const DatabaseCatalog& live, const RecoveredData* found,
                  SetsWritten written = SetsWritten::All);

  // The live tables, then one table per set: tables' sets, lost and found, dropped
  // tables.
  const DatabaseCatalog& catalog() const { return catalog_; }

  // The rows of each entry of catalog(): a live table's through `read_live`, which
  // is given the live catalog's own entry; an added table's from its set.
  ReadRowsFn Rows(ReadRowsFn read_live) const;

 private:
  const DatabaseCatalog& live_;
  DatabaseCatalog catalog_;
  std::vector<const RecoveredSet*> sets_;  // in the order of the added tables
};

// The table recovered set `set` is written to, named `name`.
CatalogTable RecoveredTableOf(const RecoveredSet& set, const CString& name);

// Hands every row of `set` to `sink` as its added table takes it: the values of the
// first `columns` columns (Absent where the row holds none), the row id, the
// origin. The rows handed over carry no row id: the engine gives each a new one.
void SendRowsWithOrigin(const RecoveredSet& set, size_t columns, RowSink& sink);

// `row`'s values of the first `columns` columns into `out` (emptied first), Absent
// where the row holds none; row id, origin and encoding copied.
void PadRecoveredRow(const RecordRow& row, size_t columns, RecordRow& out);

// The table a set's rows are read as: the catalog's table for a table's set, else
// a table named as the set, with its columns.
CatalogTable ShapeOfSet(const DatabaseCatalog& catalog, const RecoveredSet& set);
