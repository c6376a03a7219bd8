/*
 * Derives display texts from the catalog: a column heading with its key mark, and the stored
 * statement of an index, view or trigger found by kind and position.
 */
#include "session/catalog_texts.h"


namespace {

template <class Entry>
CString StatementOf(const std::vector<Entry>& list, int32_t index) {
  // A negative or too large index gives an empty text instead of reading outside the list.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return {};
  return list[static_cast<size_t>(index)].statement;
}

}  // namespace

CString StoredObjectSql(const DatabaseCatalog& catalog, ObjectKind kind, int32_t index) {
  switch (kind) {
    case ObjectKind::Index: return StatementOf(catalog.indexes, index);
    case ObjectKind::View: return StatementOf(catalog.views, index);
    case ObjectKind::Trigger: return StatementOf(catalog.triggers, index);
    default: break;
  }
  return {};
}

CString ColumnHeading(const CatalogTable& table, size_t column) {
  if (column >= table.columns.size()) return {};
  CString heading = table.columns[column].name;
  // The mark follows the name directly: a key column named id reads id< P.K >.
  if (static_cast<int32_t>(column) == table.key_column) heading += kKeyColumnMark;
  return heading;
}

