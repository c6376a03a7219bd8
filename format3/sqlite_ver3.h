// The format 3 parser.
//
// Parse: header checks and page geometry, the page-header scan, the schema walk and
// the analysis of the stored CREATE statements, reported to the objects tree.
// LoadRows: the walk of one table's b-tree, each leaf cell decoded into a row of
// the record list.
#pragma once

#include <cstdint>

#include "catalog/sqlite_base.h"
#include "format3/page_geometry.h"

class sqlite_ver3 : public sqlite_base {
 public:
  enum class RecordOutcome { RecordDone, RecordAbandoned, PageAbandoned };

  void Parse(const CString& path) override;
  void LoadRows(const CString& path, uint32_t root_page, int32_t column_count,
                const char16_t* table_name, int32_t key_marker) override;

  // --- rows ---------------------------------------------------------------------
  // Cells on all table leaf pages under `page`, added into row_total.
  uint64_t CountTableRows(uint32_t page);
  // Decodes the table leaf cell at `cell_offset` of `page` into one record-list row.
  RecordOutcome DecodeTableRecord(uint32_t page, uint32_t cell_offset, uint32_t extent,
                                  int32_t column_count, int32_t key_marker);

  // --- schema -------------------------------------------------------------------
  uint32_t last_text_length = 0;

  // The geometry Parse established (base, page size, usable size, page count, file
  // size); LoadRows works with it.
  const PageGeometry& geometry() const { return geometry_; }

 protected:
  PageGeometry geometry_;
};
