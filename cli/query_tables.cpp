#include "cli/query_tables.h"

#include "export/output_schema.h"
#include "export/table_writer.h"

namespace {

bool InEngineSpace(std::string_view name) {
  return name.size() >= 7 && outputschema::SameName(name.substr(0, 7), "sqlite_");
}

}  // namespace

std::vector<QueryTable> OpenedDatabaseTables::Tables(ReadMonitor&) {
  database_.ScanForRecoverable(console_);
  recovered_ = WithRecoveredTables(database_.catalog(), database_.recovered());
  std::vector<QueryTable> out;
  catalog_index_.clear();
  const std::vector<CatalogTable>& tables = recovered_.catalog.tables;
  for (size_t i = 0; i < tables.size(); ++i) {
    const CatalogTable& table = tables[i];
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
    catalog_index_.push_back(i);
  }
  return out;
}

void OpenedDatabaseTables::SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) {
  if (index >= catalog_index_.size()) return;
  const size_t entry = catalog_index_[index];
  const size_t live = database_.catalog().tables.size();
  if (entry < live) {
    database_.LoadRows(database_.catalog().tables[entry], monitor, sink);
    return;
  }
  if (entry - live < recovered_.sets.size()) {
    RecoveredRowsWithOrigin rows(sink, recovered_.catalog.tables[entry].columns.size() - 2);
    SendRecoveredRows(*recovered_.sets[entry - live], rows);
  }
}
