// A catalog table in the compact notation the schema tests compare (tests/support/table_key.h):
//
//   name-as-written "+" { column-as-written ["< P.K >"] "~" } "#" root-page
//
// A virtual table is written with its name and root page 0 only.
#pragma once

#include <vector>

#include "catalog/database_catalog.h"
#include "tests/support/table_key.h"

namespace testing_support {

inline CString KeyOf(const CatalogTable& table) {
  TableKeyBuilder key(table.name_as_written);
  if (!table.is_virtual)
    for (const CatalogColumn& column : table.columns)
      key.AddColumn(column.name_as_written, column.is_row_key ? 1 : 0);
  return key.Finish(table.root_page);
}

// The table a key describes: its name, its columns (the "< P.K >" mark taken off
// and made the key column) and its root page.
inline CatalogTable TableFromKey(std::u16string_view key_text) {
  const TableKey key = ParseTableKey(key_text);
  CatalogTable table;
  table.name_as_written = key.table_name;
  table.name = EngineName(key.table_name);
  table.root_page = key.root_page;
  table.key_column = key.key_column;
  for (size_t i = 0; i < key.headings.size(); ++i) {
    CString name = key.headings[i];
    if (static_cast<int32_t>(i) == key.key_column && name.ends_with(kKeyColumnMark))
      name.resize(name.size() - kKeyColumnMark.size());
    CatalogColumn column;
    column.name = column.name_as_written = name;
    column.is_row_key = static_cast<int32_t>(i) == key.key_column;
    table.columns.push_back(column);
  }
  return table;
}

inline std::vector<CatalogTable> TablesFromKeys(const std::vector<CString>& keys) {
  std::vector<CatalogTable> tables;
  for (const CString& key : keys) tables.push_back(TableFromKey(key));
  return tables;
}

inline std::vector<CString> KeysOf(const DatabaseCatalog& catalog) {
  std::vector<CString> keys;
  for (const CatalogTable& table : catalog.tables) keys.push_back(KeyOf(table));
  return keys;
}

}  // namespace testing_support
