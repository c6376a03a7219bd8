// The format 3 parser.
//
// Parse: header checks and page geometry, the page-header scan, the schema walk and
// the analysis of the stored CREATE statements into the catalog.
// LoadRows: the walk of one table's b-tree (a table b-tree, or the index b-tree of a
// WITHOUT ROWID table), each cell that holds a record decoded into a typed row.
// ScanForRecoverable: the recovery scan (recovery_scan.h).
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/sqlite_base.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"
#include "format3/tree_claims.h"

struct RecordLayout;

class sqlite_ver3 : public sqlite_base {
 public:
  enum class RecordOutcome { RecordDone, RecordAbandoned, PageAbandoned };

  ParseOutcome Parse(ReadContext& context) override;
  void LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) override;
  void ScanForRecoverable(ReadContext& context) override;
  // Rows of rowid tables only: a WITHOUT ROWID table's rows stay copies.
  std::unique_ptr<RowPlaceReader> PlaceReader(std::shared_ptr<Reader> source,
                                              const CatalogTable& table) const override;

  // --- rows ---------------------------------------------------------------------
  // The catalog index of `table`, or TreeClaims::kNone when the catalog lists none.
  int32_t CatalogIndexOf(const CatalogTable& table) const;
  // Decodes the table leaf cell at `cell_offset` of `page` into one row.
  RecordOutcome DecodeTableRecord(Reader& source, ReadMonitor& monitor, uint32_t page,
                                  uint32_t cell_offset, uint32_t extent,
                                  const RecordLayout& layout, RowSink& sink);

  // --- schema -------------------------------------------------------------------
  // Page n's b-tree header at n - 1, as the page-header scan of Parse read them.
  std::vector<PageHeader> page_headers;
  uint32_t last_text_length = 0;
  // Every index b-tree the schema rows name, automatic indexes included, in the
  // order the schema walk read them.
  std::vector<IndexRoot> index_roots;

  // Reads the file as a database whose first 100 bytes are lost: the confirmed page
  // size, no reserved bytes, the encoding confirmed, else the one the schema texts
  // are found in, else the one the rows' texts read as (record_text_encoding.h),
  // else UTF-8; nothing taken from the header's fields.
  void ReadWithoutHeader() { headerless_ = true; }
  bool reads_without_header() const { return headerless_; }

  // The geometry Parse established (base, page size, usable size, page count, file
  // size); LoadRows works with it.
  const PageGeometry& geometry() const { return geometry_; }
  // Which tree each table page belongs to, the roots the tables are read from and
  // the orphan leaves given to them, as Parse established (tree_claims.h).
  const TreeClaims& claims() const { return claims_; }

  // The encoding the rows are decoded in: the confirmed one, or the header's.
  TextEncoding text_encoding() const {
    return TextIsUtf16            ? TextEncoding::Utf16LittleEndian
           : TextIsUtf16BigEndian ? TextEncoding::Utf16BigEndian
                                  : TextEncoding::Utf8;
  }

 protected:
  void CheckReservedBytes(Reader& source, ReadMonitor& monitor);

  PageGeometry geometry_;
  TreeClaims claims_;
  bool headerless_ = false;
};
