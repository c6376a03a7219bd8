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

inline std::vector<CString> KeysOf(const DatabaseCatalog& catalog) {
  std::vector<CString> keys;
  for (const CatalogTable& table : catalog.tables) keys.push_back(KeyOf(table));
  return keys;
}

}  // namespace testing_support
