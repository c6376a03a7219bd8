// The tolerant reader of one schema cell: the text of a schema row and its root
// page, from a cell of a table b-tree leaf page of the schema tree.
//
// Schema row, as a record (see record_decoder.h for the cell and record layout):
//
//   column  field     serial type   use
//   1       type      text          (part of the whole body, see below)
//   2       name      text
//   3       tbl_name  text
//   4       rootpage  integer       the root page returned with the text
//   5       sql       text          the text
//
// The record's payload is gathered first: the local part as the format's rule for
// the usable size says, bounded by the cell's extent, then the overflow chain, each
// page checked to be a page of the file and not met before. Only then are the
// fields taken, every serial type as a varint.
//
// A record of the usual shape (five columns, sql a text, rootpage an integer)
// yields its sql text and rootpage. Any other shape (sql NULL as for automatic
// indexes, fewer columns, a damaged header) yields the whole record body as the
// text and the low 32 bits of the rowid as the root page, so that the keyword
// scan of the analysis can still find a statement in it.
//
// Whatever the shape, a record whose type and tbl_name are texts and whose rootpage
// is an integer, all within its payload, also yields those three fields as stored:
// an index's row names its root and its table even when its sql is NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_access/reader.h"
#include "format3/page_geometry.h"

struct SchemaCellText {
  enum class Status {
    Text,       // `bytes` holds the text (possibly empty)
    NoText,     // nothing usable; `reason` says why
    ReadError,  // the record claims more bytes than the file or its payload holds
  };
  Status status = Status::NoText;
  std::string bytes;  // as stored: UTF-8, or UTF-16 code units in the file's order
  uint32_t root_page = 0;
  const char16_t* reason = u"";
  // The row's type, tbl_name and rootpage fields, texts as stored (the file's
  // encoding); only with Status::Text.
  struct RowFields {
    std::string type;
    std::string table;
    int64_t root_page = 0;
  };
  std::optional<RowFields> fields;
};

// Reads the cell at `cell_offset` of `page`, which may occupy `extent` bytes (0: up
// to the end of the usable area).
SchemaCellText ReadSchemaCell(Reader& source, const PageGeometry& geometry, uint64_t page,
                              uint32_t cell_offset, uint32_t extent);
