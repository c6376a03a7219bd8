// Checks that bytes of a format 2.1 page are a table row's cell and its record, for
// the recovery scan: a candidate that fails any check is no row.
//
// A table row's cell (layout in v2_layout.h) has a key of exactly 4 bytes (the row
// number) and a data size of at least 1; its local bytes (the 12-byte header, the
// key, up to 232 data bytes, rounded up to a multiple of 4, then the 4-byte overflow
// page number when the data is longer) lie inside the region searched.
//
// A record (layout in v2_record.h) of D bytes is accepted when its first offset is
// a whole number (at least 1) of offset widths and lies within the bytes read, its
// offsets never decrease and the last is D, and each field that is not NULL is a
// text without zero bytes, ended by one zero byte.
//
// Freed cells: the engine writes a free block's 4-byte header (size, next, each a
// 16-bit value below 1024) over the first 4 bytes of a freed cell, which are the
// left-child page number: nothing of the row is lost. A later free block header
// written into the middle of an old cell shows as a zero byte or as a byte 1 to 3
// (the high byte of a size or offset of 256 or more); text of freed cells holding
// bytes 1 to 3 is taken for such an overwrite and not accepted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "format2/v2_layout.h"

// A table row's cell, as far as its page shows it.
struct V2RowCell {
  uint32_t offset = 0;         // within the page
  uint32_t extent = 0;         // bytes the cell takes on the page
  int32_t row_number = 0;
  uint64_t data_size = 0;      // the record's length
  uint32_t overflow_page = 0;  // first overflow page; 0 when the data is all local
};

// Bytes a cell with `payload` key and data bytes takes on its page: the header and
// local bytes rounded up to a multiple of 4, and the overflow page number.
uint32_t V2CellExtent(uint64_t payload);

// The cell at `at` of `page` (kPageSize bytes) when it is a table row's cell whose
// local bytes lie in [at, end).
bool ReadRowCell(const uint8_t* page, uint32_t at, uint32_t end, v2::ByteOrder order,
                 V2RowCell& cell);

// The n + 1 field offsets of a record of `declared` bytes whose first bytes are
// `data` (all of it, or fewer when the rest could not be read): false when the
// record fails a check above. Fields that end past `data` are checked as far as
// `data` goes. `freed`: the record comes from freed space.
bool ReadFieldOffsets(std::string_view data, uint64_t declared, bool freed,
                      std::vector<uint64_t>& offsets);
