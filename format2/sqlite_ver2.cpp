/*
 * Parse reads every page header into pages_, then walks the schema b-tree from v2::kSchemaRootPage
 * and turns each schema record into a catalog table, index, view or trigger. PageHeaderOf serves
 * the walks' header lookups from that table and reads the file for any page outside it.
 * ScanForRecoverable drops any earlier recovery result before scanning, and scans only a file with
 * at least one page. Records that fit no known statement are skipped, so Parse itself reports
 * ParseOutcome::Read whatever the schema holds.
 */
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
  const V2File file(&context.source, context.signature_offset);
  // The page table is filled first, so the schema walk below takes its headers from pages_ rather
  // than reading each page again.
  ReadPageTable(file);
  for (const std::string& record : LoadSchemaRecords(file)) ClassifyRecord(record, context.monitor);
  return ParseOutcome::Read;
}

void sqlite_ver2::ScanForRecoverable(ReadContext& context) {
  // Reset before the empty-file return, so a scan of a file with no pages leaves recovered() empty
  // rather than showing an earlier file's rows.
  recovered_.reset();
  const V2File file(&context.source, context.signature_offset);
  if (file.page_count() == 0) return;
  context.monitor.Note(u"Searching the file for rows outside the live tables");
  recovered_ = V2RecoveryScan(*this, file, context.monitor).Run();
}

V2PageHeader sqlite_ver2::PageHeaderOf(const V2File& file, uint32_t page) const {
  // Page numbers start at 1: page 3's header sits at pages_[2]. Page 0, or a page past the table,
  // is read straight from the file.
  if (page >= 1 && page <= pages_.size()) return pages_[page - 1];
  return file.ReadPageHeader(page);
}

void sqlite_ver2::ReadPageTable(const V2File& file) {
  // Page numbers are 32-bit, so the count is capped at the largest uint32_t, and the cast in the
  // loop never truncates.
  const uint64_t pages = std::min<uint64_t>(file.page_count(), std::numeric_limits<uint32_t>::max());
  pages_.clear();
  pages_.reserve(pages);
  for (uint64_t page = 1; page <= pages; ++page)
    pages_.push_back(file.ReadPageHeader(static_cast<uint32_t>(page)));
}

// Each schema record is kept as the last byte of its key followed by its data, the
// buffer that classification scans.
std::vector<std::string> sqlite_ver2::LoadSchemaRecords(const V2File& file) {
  std::vector<std::string> records;
  V2TreeWalk walk(file, [&](uint32_t page) { return PageHeaderOf(file, page); });
  walk.SchemaOrder(v2::kSchemaRootPage, [&](const uint8_t* page_bytes, const V2Cell& cell) {
    const V2Payload payload = file.ReadPayload(page_bytes, cell);
    std::string record;
    record.reserve(payload.data.size() + 1);
    // Index 0 of the buffer holds the key's last byte, and the record's data starts at index 1.
    record.push_back(static_cast<char>(payload.key[v2::kRowKeySize - 1]));
    record += payload.data;
    records.push_back(std::move(record));
  });
  return records;
}

void sqlite_ver2::ClassifyRecord(std::string_view record, ReadMonitor& monitor) {
  const Classification found = ClassifyStatement(record);
  const std::string_view statement = StatementAt(record, found.start);
  switch (found.kind) {
    case StatementKind::Table:
      if (auto table = AnalyseV2Table(statement, RootPageBefore(record, found.start))) {
        monitor.Note(u"Table " + table->name + u" is found");
        catalog.tables.push_back(std::move(table->entry));
      }
      break;
    case StatementKind::Index:
    case StatementKind::UniqueIndex: {
      const bool unique = found.kind == StatementKind::UniqueIndex;
      IndexStatement index;
      // An index whose statement fails analysis, or that has no entries, adds nothing to the
      // catalog.
      if (AnalyseIndex(statement, 0, unique, index) != AnalysisResult::Ok || index.entry_ends.empty())
        break;
      // Only plain indexes are logged.
      if (!unique) {
        const std::string_view name = statement.substr(index.name.begin, index.name.size());
        monitor.Note(u"Index " + Utf8ToDisplayText(name) + u" is found");
      }
      CatalogIndex entry = MakeCatalogIndex<char>(statement, 0, index, unique);
      // The stored name is taken from the statement text only up to the end of its first entry.
      entry.stored_name =
          DisplayedName(statement.substr(0, index.entry_ends.front()), &IndexItemSpan<char16_t>);
      catalog.indexes.push_back(std::move(entry));
      break;
    }
    case StatementKind::View:
      catalog.views.push_back(MakeCatalogView<char>(statement));
      catalog.views.back().stored_name = DisplayedName(statement, &ViewItemSpan<char16_t>);
      break;
    case StatementKind::Trigger:
      catalog.triggers.push_back(MakeCatalogTrigger<char>(statement));
      catalog.triggers.back().stored_name = DisplayedName(statement, &TriggerItemSpan<char16_t>);
      break;
    // These kinds add nothing to the catalog.
    case StatementKind::None:
    case StatementKind::VirtualTable:
    case StatementKind::AutomaticIndex:
      break;
  }
}
