// The parser interface and the catalog: everything recovered from one database file.
//
// One parser object exists per opened file. Parse fills the lists once; the window
// reads them to build the objects tree and the rows operation reads them to decode a
// table. The lists own their texts (standard containers release them exactly once);
// ReleaseOwnedBuffers empties them early, as the controller does before it deletes
// the parser.
//
// Parallel lists: for every table recognised, `table_sql` (or `table_sql_w`) and
// `table_keys` receive exactly one entry each, in the same order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/host.h"
#include "platform/cstring.h"

// A format 3 b-tree page header, from the first 12 bytes of the page's b-tree
// header (page 1: from offset 100), multi-byte fields big-endian in the file:
//
//   offset  width  field
//   0       1      page type (2, 5, 10, 13 b-tree pages; 0, 1, 3, 4 also accepted)
//   1       2      first freeblock offset, 0 if none
//   3       2      cell count
//   5       2      cell content start
//   7       1      fragmented free bytes
//   8       4      right-most child page (interior pages only)
struct PageHeader {
  uint8_t page_type = 0;
  uint16_t first_freeblock = 0;
  uint16_t cell_count = 0;
  uint16_t cell_content_start = 0;
  uint8_t fragmented_bytes = 0;
  uint32_t right_most_pointer = 0;
  // False for a page recorded without a usable b-tree header (a torn page).
  bool valid = true;
};

// A format 2.1 page header, the first 8 bytes of every page:
//
//   offset  width  field
//   0       4      right child page number
//   4       2      offset of the first cell, 0 when the page holds none
//   6       2      offset of the first free block
struct V2PageHeader {
  uint32_t right_child = 0;
  uint16_t first_cell = 0;
  uint16_t first_free = 0;
};

// A format 2.1 cell header, 12 bytes:
//
//   offset  width  field
//   0       4      left child page number
//   4       2      key size
//   6       2      offset of the next cell in key order, 0 after the last
//   8       1      key size high byte
//   9       1      data size high byte
//   10      2      data size (low 16 bits)
struct V2CellHeader {
  uint32_t left_child = 0;
  uint16_t key_size = 0;
  uint16_t next_cell = 0;
  uint8_t key_size_high = 0;
  uint8_t data_size_high = 0;
  uint16_t data_size = 0;
};

class sqlite_base {
 public:
  sqlite_base() = default;
  virtual ~sqlite_base() = default;
  sqlite_base(const sqlite_base&) = delete;
  sqlite_base& operator=(const sqlite_base&) = delete;

  // Recovers the catalog of the whole file and reports it to the tree.
  virtual void Parse(const CString& path) = 0;

  // Decodes the rows of one table into the record list. `key_marker` is the key
  // column's index + 10, or 0 when the table has none.
  virtual void LoadRows(const CString& path, uint32_t root_page, int32_t column_count,
                        const char16_t* table_name, int32_t key_marker) = 0;

  // Empties every list that owns texts. Safe to call more than once.
  void ReleaseOwnedBuffers();

  // True when the catalog's statement lists are the wide twins (`*_w`).
  bool UsesWideLists() const { return TextIsUtf16 || TextIsUtf16BigEndian; }

  Host* main_window = nullptr;

  std::vector<int32_t> v2_record_lengths;
  std::vector<PageHeader> page_headers;
  std::vector<std::string> owned_texts;  // schema texts as read
  std::vector<std::string> table_sql;    // "CREATE TABLE ..." up to the column list's ")"
  std::vector<std::string> trigger_sql;  // from "CREATE TRIGGER" to the end of its text
  std::vector<std::string> index_sql;
  std::vector<std::string> view_sql;     // from "CREATE VIEW" to the end of its text
  std::vector<std::string> v2_row_buffers;
  std::vector<CString> table_keys;
  std::vector<CString> owned_texts_w;
  std::vector<CString> table_sql_w;
  std::vector<CString> trigger_sql_w;
  std::vector<CString> index_sql_w;
  std::vector<CString> view_sql_w;
  std::vector<V2PageHeader> v2_pages;
  V2CellHeader v2_cell_header;
  uint64_t row_total = 0;
  int64_t load_row_counter = 0;
  uint8_t v2_rows_flag = 0;
  bool TextIsUtf8 = false;
  bool TextIsUtf16 = false;  // UTF-16 little-endian
  // Set by the format 3 parser itself for a header that declares UTF-16
  // big-endian text (encoding 3), which the dialog has no button for.
  bool TextIsUtf16BigEndian = false;
};
