/*
 * Lists the tables of a catalog that a statement can name, under names that stay unique and
 * usable, together with each entry's catalog index. Virtual tables and names starting with sqlite_
 * are skipped before any name is counted as taken.
 */
#include "session/query_tables.h"

#include "export/output_schema.h"
#include "export/table_writer.h"

namespace {

bool InEngineSpace(std::string_view name) {
  return name.size() >= 7 && outputschema::SameName(name.substr(0, 7), "sqlite_");
}

}  // namespace

std::vector<QueryTable> QueryTablesOf(const DatabaseCatalog& catalog, std::vector<size_t>& catalog_index) {
  std::vector<QueryTable> out;
  catalog_index.clear();
  for (size_t i = 0; i < catalog.tables.size(); ++i) {
    const CatalogTable& table = catalog.tables[i];
    QueryTable entry;
    entry.name = platform::Utf16ToUtf8(table.name);
    if (table.is_virtual || InEngineSpace(entry.name)) continue;
    bool taken = false;
    for (const QueryTable& other : out) taken = taken || outputschema::SameName(other.name, entry.name);
    if (taken || !outputschema::UnusableTableName(table.name).empty())
      entry.name = "table_" + std::to_string(i + 1);
    for (const CString& column : ColumnNamesOf(table)) entry.columns.push_back(platform::Utf16ToUtf8(column));
    entry.key_column = table.key_column;
    out.push_back(std::move(entry));
    catalog_index.push_back(i);
  }
  return out;
}
