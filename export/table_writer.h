// The common shape of the text writers: one table's rows, typed, in UTF-8.
//
//   writer.Begin(table, column_names);   // headings / the statement that creates it
//   writer.Row(row); ...                  // one call per row
//   bool ok = writer.End();              // flushes; false when a write failed
//
// `row.values[i]` belongs to `column_names[i]`; a row with fewer values has Absent
// ones at the end, and values beyond the names are not written. An Absent value
// is written as NULL in every typed output.
#pragma once

#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"

class TableWriter {
 public:
  virtual ~TableWriter() = default;
  virtual void Begin(const CatalogTable& table, const std::vector<CString>& column_names) = 0;
  virtual void Row(const RecordRow& row) = 0;
  virtual bool End() = 0;
};

// The names of the table's columns, in its declared order.
std::vector<CString> ColumnNamesOf(const CatalogTable& table);
