/*
 * Lists a catalog table's column names in declared order, in the form TableWriter::Begin takes.
 */
#include "export/table_writer.h"

std::vector<CString> ColumnNamesOf(const CatalogTable& table) {
  std::vector<CString> names;
  names.reserve(table.columns.size());
  for (const CatalogColumn& column : table.columns) names.push_back(column.name);
  return names;
}
