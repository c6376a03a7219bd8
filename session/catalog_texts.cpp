#include "session/catalog_texts.h"

#include "catalog/table_key.h"
#include "catalog/text_decoding.h"

namespace {

// The stored text as the list holds it: up to its first zero character.
CString UpToZero(const CString& text) { return text.substr(0, text.find(u'\0')); }

}  // namespace

CString StoredObjectSql(const sqlite_base& parser, ObjectKind kind, int32_t index) {
  const bool wide = parser.UsesWideLists();
  const std::vector<std::string>* narrow_list = nullptr;
  const std::vector<CString>* wide_list = nullptr;
  switch (kind) {
    case ObjectKind::Index:
      narrow_list = &parser.index_sql;
      wide_list = &parser.index_sql_w;
      break;
    case ObjectKind::View:
      narrow_list = &parser.view_sql;
      wide_list = &parser.view_sql_w;
      break;
    case ObjectKind::Trigger:
      narrow_list = &parser.trigger_sql;
      wide_list = &parser.trigger_sql_w;
      break;
    default:
      return {};
  }
  if (index < 0) return {};
  const auto at = static_cast<size_t>(index);
  if (kind == ObjectKind::Index) {
    // An index's item stands for all its entries: its statement is shown whole.
    const DatabaseCatalog& catalog = parser.catalog;
    if (at >= catalog.index_entry_owner.size()) return {};
    const auto owner = static_cast<size_t>(catalog.index_entry_owner[at]);
    return owner < catalog.indexes.size() ? catalog.indexes[owner].statement : CString();
  }
  if (wide) return at < wide_list->size() ? UpToZero((*wide_list)[at]) : CString();
  return at < narrow_list->size() ? Utf8ToDisplayText((*narrow_list)[at]) : CString();
}

CString ColumnHeading(const CatalogTable& table, size_t column) {
  if (column >= table.columns.size()) return {};
  CString heading = table.columns[column].name;
  if (static_cast<int32_t>(column) == table.key_column) heading += kKeyColumnMark;
  return heading;
}

