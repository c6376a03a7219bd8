// The format 2.1 parser.
//
// Parse reads the database from the signature offset: the header of every page (kept
// for the walks that follow), and the tables, indexes, views and triggers found in the records of
// the schema b-tree (page 2) into the catalog. LoadRows walks
// one table's b-tree and hands its rows to a sink; every value is text or NULL.
//
// ScanForRecoverable searches the pages and free space the live trees do not reach
// for rows. None of them reports a finding: damaged pages, cells and records are skipped, and what
// can be read of the rest is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/sqlite_base.h"
#include "format2/v2_file.h"

class sqlite_ver2 : public sqlite_base {
 public:
  ParseOutcome Parse(ReadContext& context) override;

  // Note "Table " + name + "have" + row count + " entry", progress range and
  // positions, rows in walk order; a stop request ends the walk at the next row or
  // child page. Every load counts afresh: nothing of an earlier one is kept.
  void LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) override;

  // The recovery scan (v2_recovery_scan.h).
  void ScanForRecoverable(ReadContext& context) override;

 private:
  V2PageHeader PageHeaderOf(const V2File& file, uint32_t page) const;

  // Schema discovery.
  void ReadPageTable(const V2File& file);
  std::vector<std::string> LoadSchemaRecords(const V2File& file);
  void ClassifyRecord(std::string_view record, ReadMonitor& monitor);

  // Rows.
  int64_t CountRows(const V2File& file, uint32_t root_page) const;
  void DeliverRow(const V2Payload& payload, uint64_t declared_size, const CatalogTable& table,
                  RowSink& sink);

  RecordRow row_;
  std::vector<V2PageHeader> pages_;  // page n's header at n - 1, as Parse read them
};
