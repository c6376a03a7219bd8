// Rows found outside the live trees, kept apart from the live rows.
//
// A recovery scan fills one `RecoveredData` per file: for each table that rows were
// attributed to, a set with the table's columns; for records that fit no table (or
// more than one equally), lost-and-found sets, one per record shape (column count
// and the kinds of value in each column), with columns named c0, c1, ... Every row
// is the decoded record (its texts and blobs copied, or their places in the file
// kept; see PackedRows) with its origin (where it was found, and whether
// it is deleted, an older copy of a live row, or of unknown status).
//
// Consumers (the window, the command line, the writers) read the sets and hand a
// set's rows to a sink with `SendRecoveredRows`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "catalog/typed_value.h"
#include "file_access/reader.h"
#include "platform/cstring.h"
#include "platform/large_block.h"

// Rows kept compactly, in the order they were added: byte chunks (a row never
// spans two; a row larger than a chunk has one of its own) and one start per row,
// kept in fixed blocks, so that millions of recovered rows cost no allocation each
// and nothing already stored moves or is copied again as the set grows. A row is
// unpacked into a RecordRow on demand. Packed row (the program's own memory;
// "number" is an unsigned LEB128 varint, "signed" one of the zigzag-mapped value):
//
//   form     field
//   1 byte   flags: 1 has row id, 2 complete, bits 2-3 text encoding, bits 4-5
//            certainty
//   1 byte   origin source (bits 0-3), origin status (bits 4-7)
//   signed   row id (present with flag 1)
//   number   origin page
//   number   origin cell offset
//   number   value count, then per value:
//              1 byte  type (bits 0-3), 16 cut short, 32 uncertain, 64 in the file
//              signed  Integer
//              8 bytes Real, its bits in native order
//              number  Text, Blob: the byte count, then the bytes; in the file:
//                      the byte count, then the offset of the bytes in the file
//              nothing Null, Absent
//
// Most recovered rows are small: the compact form keeps a scan of a large file
// from spending its time writing (and faulting in) the memory that holds them. A
// set's first chunk is small; once it is full the set is likely to grow large, and
// its later chunks are large blocks (platform/large_block.h).
//
// Texts and blobs that lie as they are in a file the source holds in memory (a
// record carved from a page of the database) are kept as their place in it, not
// copied: the set keeps the source, and Get copies the bytes from there. The
// source's memory is the file as it was read; it does not change while the source
// lives.
class PackedRows {
 public:
  // Where the text and blob values of a row being added lie in `file`: per value,
  // the offset of its bytes in the file, or kCopied for a value to be copied (any
  // other kind, or bytes not in the file as they are).
  struct Places {
    static constexpr uint64_t kCopied = UINT64_MAX;
    std::shared_ptr<const Reader> file;
    std::vector<uint64_t> offsets;
  };

  // `places` (null: every value copied): a set keeps the file of the first row
  // added with places, and copies the values of any row that names another.
  void Add(const RecordRow& row, const Places* places = nullptr);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Row `index` (< size()) into `row`, whose buffers are reused.
  void Get(size_t index, RecordRow& row) const;
  // Every row, unpacked: for small sets and tests.
  std::vector<RecordRow> All() const;
  // Takes rows `rows` (indices, ascending) out; the others keep their order.
  void Erase(const std::vector<size_t>& rows);

 private:
  struct Chunk {
    Block bytes;
    size_t used = 0;
    size_t capacity = 0;
  };
  struct Start {
    uint32_t chunk;
    uint32_t offset;
  };
  // Room for at most `size` bytes at the end of the last chunk (a new chunk when
  // they do not fit); `Commit` then records how many were written.
  uint8_t* Reserve(size_t size);
  void Commit(const uint8_t* end);
  void AddStart(Start start);
  Start StartOf(size_t index) const;
  Start& StartAt(size_t index) const;

  std::vector<Chunk> chunks_;
  std::vector<std::unique_ptr<Start[]>> start_blocks_;
  size_t count_ = 0;
  std::shared_ptr<const Reader> file_;  // where the values kept as places lie
};

struct RecoveredSet {
  CString name;                        // the table's name, or "lost_and_found_N"
  int32_t table = -1;                  // index into the catalog's tables; -1 for lost and found
  std::vector<CatalogColumn> columns;  // the table's, or c0, c1, ... for lost and found
  PackedRows rows;                     // in the order they were found
};

struct RecoveredData {
  std::vector<RecoveredSet> tables;          // in catalog order; only tables with rows
  std::vector<RecoveredSet> lost_and_found;  // numbered from 1 in their names
  // Objects the live schema no longer lists, from schema records found outside it
  // (tables, indexes, views and triggers with their statements and root pages), and
  // the rows of those tables: one set per dropped table with rows, named as the
  // table, its `table` an index into `dropped.tables`.
  DatabaseCatalog dropped;
  std::vector<RecoveredSet> dropped_tables;
  // False when the scan was stopped before it had examined every page.
  bool complete = true;

  // The set of catalog table `table`, or null when none of its rows was recovered.
  const RecoveredSet* ForTable(size_t table) const;
  // The rows of dropped table `table` (an index into `dropped.tables`), or null.
  const RecoveredSet* ForDroppedTable(size_t table) const;
  size_t RowCount() const;
};

// Hands every row of `set` to `sink`, in the set's order.
void SendRecoveredRows(const RecoveredSet& set, RowSink& sink);

// Where a recovered row came from and what is known of it, in words:
// "orphan page 12, unknown, whole record", "freelist page 7, deleted, whole record",
// "free block at page 3 offset 812, deleted, header rebuilt", "log frame 41,
// unknown, whole record", "rollback journal, page 9, older copy, whole record",
// "database file, page 4, deleted, whole record" (the file's copy of a page the
// write-ahead log replaces). Values that were rebuilt rather than read are named
// after it ("; column 1 uncertain").
CString DescribeOrigin(const RecordRow& row);
// DescribeOrigin's text as bytes of the row's text encoding (`row.encoding`), for a
// row that carries its origin as one more text value.
std::string OriginBytes(const RecordRow& row);
// The kind of place alone: "orphan page", "freelist page", "free block", ...
CString OriginKindText(RowSource source);
CString StatusText(RowStatus status);
// "whole record", "header rebuilt", "values guessed".
CString CertaintyText(RowCertainty certainty);
