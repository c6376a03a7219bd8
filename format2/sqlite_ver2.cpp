#include "format2/sqlite_ver2.h"

#include <algorithm>
#include <limits>

#include "catalog/catalog_entries.h"
#include "catalog/create_statement.h"
#include "catalog/text_decoding.h"
#include "format2/v2_recovery_scan.h"
#include "format2/v2_statements.h"
#include "format2/v2_tree_walk.h"

ParseOutcome sqlite_ver2::Parse(ReadContext& context) {
  load_row_counter = 0;
  const V2File file(&context.source, context.signature_offset);
  ReadPageTable(file);
  const size_t first = owned_texts.size();
  const size_t loaded = LoadSchemaRecords(file);
  for (size_t i = first; i < first + loaded; ++i) ClassifyRecord(owned_texts[i], context.monitor);
  return ParseOutcome::Read;
}

void sqlite_ver2::ScanForRecoverable(ReadContext& context) {
  recovered_.reset();
  const V2File file(&context.source, context.signature_offset);
  if (file.page_count() == 0) return;
  context.monitor.Note(u"Searching the file for rows outside the live tables");
  recovered_ = V2RecoveryScan(*this, file, context.monitor).Run();
}

V2PageHeader sqlite_ver2::PageHeaderOf(const V2File& file, uint32_t page) const {
  if (page >= 1 && page <= v2_pages.size()) return v2_pages[page - 1];
  return file.ReadPageHeader(page);
}

void sqlite_ver2::ReadPageTable(const V2File& file) {
  const uint64_t pages = std::min<uint64_t>(file.page_count(), std::numeric_limits<uint32_t>::max());
  v2_pages.reserve(v2_pages.size() + pages);
  for (uint64_t page = 1; page <= pages; ++page)
    v2_pages.push_back(file.ReadPageHeader(static_cast<uint32_t>(page)));
}

// Each schema record is kept as the last byte of its key followed by its data, the
// buffer that classification scans.
size_t sqlite_ver2::LoadSchemaRecords(const V2File& file) {
  size_t loaded = 0;
  V2TreeWalk walk(file, [&](uint32_t page) { return PageHeaderOf(file, page); });
  walk.SchemaOrder(v2::kSchemaRootPage, [&](const uint8_t* page_bytes, const V2Cell& cell) {
    v2_cell_header = cell.header;
    const V2Payload payload = file.ReadPayload(page_bytes, cell);
    std::string record;
    record.reserve(payload.data.size() + 1);
    record.push_back(static_cast<char>(payload.key[v2::kRowKeySize - 1]));
    record += payload.data;
    v2_record_lengths.push_back(static_cast<int32_t>(
        std::min<size_t>(record.size(), std::numeric_limits<int32_t>::max())));
    owned_texts.push_back(std::move(record));
    ++loaded;
  });
  return loaded;
}

void sqlite_ver2::ClassifyRecord(std::string_view record, ReadMonitor& monitor) {
  const Classification found = ClassifyStatement(record);
  const std::string_view statement = StatementAt(record, found.start);
  switch (found.kind) {
    case StatementKind::Table:
      if (auto table = AnalyseV2Table(statement, RootPageBefore(record, found.start))) {
        monitor.Note(u"Table " + table->name + u" is found");
        table_keys.push_back(std::move(table->key));
        table_sql.push_back(std::move(table->sql));
        catalog.tables.push_back(std::move(table->entry));
      }
      break;
    case StatementKind::Index:
    case StatementKind::UniqueIndex: {
      const bool unique = found.kind == StatementKind::UniqueIndex;
      IndexStatement index;
      if (AnalyseIndex(statement, 0, unique, index) != AnalysisResult::Ok || index.entry_ends.empty())
        break;
      // Only plain indexes are logged.
      if (!unique) {
        const std::string_view name = statement.substr(index.name.begin, index.name.size());
        monitor.Note(u"Index " + Utf8ToDisplayText(name) + u" is found");
      }
      catalog.indexes.push_back(MakeCatalogIndex<char>(statement, 0, index, unique));
      for (size_t end : index.entry_ends) {
        index_sql.emplace_back(statement.substr(0, end));
        catalog.index_entry_owner.push_back(static_cast<int32_t>(catalog.indexes.size() - 1));
      }
      break;
    }
    case StatementKind::View:
      view_sql.emplace_back(statement);
      catalog.views.push_back(MakeCatalogView<char>(statement));
      break;
    case StatementKind::Trigger:
      trigger_sql.emplace_back(statement);
      catalog.triggers.push_back(MakeCatalogTrigger<char>(statement));
      break;
    case StatementKind::None:
    case StatementKind::VirtualTable:
    case StatementKind::AutomaticIndex:
      break;
  }
}
