// The recovery scan of a format 2.1 file: rows the live trees no longer reach.
//
// Runs once after Parse, over every page, in page order (V2PageCensus says what
// reaches each page):
//   - pages of a catalog table's live tree: the space between their cells (their
//     free blocks) is searched for freed cells of that table;
//   - freelist pages and pages no live structure reaches: the cells of their cell
//     chain and the cells in the space between them are read, and each record is
//     attributed to the table it fits (see Attribute), or kept in the lost-and-found
//     set of its column count. A page under an orphan interior page is unreached
//     itself and examined in its turn; every cell of a format 2.1 tree, interior
//     or leaf, holds a row.
// Every value is text or NULL, so a record fits a table when its field count is
// the table's column count. The search between cells tries every offset that is a
// multiple of 4 (the engine places cells on such offsets) and takes a candidate only
// when its cell and record pass the checks of v2_cell_carver.h and its local bytes
// touch no cell of the chain.
//
// Statuses as RecoveredRowsBuilder's StatusOf says: a row whose row number is live
// in its table is compared with the live row.
//
// Bounds: every page is examined once, with at most 254 candidate offsets; the
// overflow pages a found record reads are taken from pages no live structure
// reaches, each by one record at most, and all records together read at most
// kOverflowReadsPerPage pages per page of the file; a live-row lookup descends at
// most 64 levels. The page loop, its progress and its stop are RecoveryPageLoop's.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/recovered_rows_builder.h"
#include "catalog/recovery_page_loop.h"
#include "catalog/sqlite_base.h"
#include "format2/v2_cell_carver.h"
#include "format2/v2_page_census.h"

class V2RecoveryScan final : private PageExaminer {
 public:
  V2RecoveryScan(const sqlite_base& parser, const V2File& file, ReadMonitor& monitor);

  std::unique_ptr<RecoveredData> Run();

 private:
  static constexpr uint64_t kOverflowReadsPerPage = 4;

  // A record found on the page being examined.
  struct Found {
    V2RowCell cell;
    std::string data;  // the bytes that could be read
    std::vector<uint64_t> offsets;
    bool freed = false;
  };
  using PageBytes = std::array<uint8_t, v2::kPageSize>;
  using Covered = std::bitset<v2::kPageSize>;

  PageTask TaskOf(uint64_t page) const override;
  void ExamineLivePage(uint32_t page, int32_t owner) override;
  void ExamineLoosePage(uint32_t page, RowSource source) override;
  // The cells of the page's chain, their bytes marked in `covered`.
  void ReadChain(const PageBytes& bytes, std::vector<Found>& found, Covered& covered);
  // Freed cells in the space `covered` leaves.
  void CarveGaps(const PageBytes& bytes, const Covered& covered, std::vector<Found>& found);
  // The record of `cell`: its local bytes, then its overflow chain; false when it
  // fails the record checks.
  bool ReadRecord(const PageBytes& bytes, const V2RowCell& cell, bool freed, Found& found);
  // The table of `column_count` columns that the found records of that field count
  // fit, or -1 (none, or more than one that the live rows cannot tell apart).
  int32_t Attribute(uint64_t column_count, const std::vector<Found>& found);
  void BuildRow(const Found& found, uint32_t column_count, int64_t key_column, RecordRow& row) const;
  void Emit(const Found& found, int32_t table, RowSource source, uint32_t page);
  // The live row of `table` with `row_number`; false when the live tree holds none.
  bool FindLiveRow(int32_t table, int32_t row_number, RecordRow& live);

  const sqlite_base& parser_;
  const V2File& file_;
  ReadMonitor& monitor_;
  V2PageCensus census_;
  RecoveredRowsBuilder found_;
  std::vector<bool> claimed_;  // overflow pages a found record has read
  uint64_t overflow_reads_left_ = 0;
  RecordRow row_;
  RecordRow live_;
};
