// Finding a table leaf page's cells without its cell pointer array.
//
// When the pointer array is torn (pointers of 0, into the page header, past the
// usable area) the cells usually still sit in the cell content area, one after
// another from the content start to the end of the usable area, with freeblocks and
// fragments of at most three bytes between them. The area is read in order: a
// place where a self-consistent cell begins is taken as a cell and passed whole;
// anywhere else the reading moves on by one byte.
//
// A cell is self-consistent when, for usable size U and the table's stored column
// count C:
//   payload length P (varint) >= 1, row id (varint), local part as the format's
//   rule gives it for P and U, the cell (and its first overflow page number when it
//   spills) inside the usable area;
//   record header: its size H with 1 <= H <= min(P, local part), 1 .. C serial
//   types that end exactly at H, none of them 10 or 11, and the value lengths they
//   give summing with H to exactly P.
#pragma once

#include <cstdint>
#include <vector>

struct FoundCell {
  uint32_t offset = 0;  // from the page start
  uint32_t size = 0;    // bytes the cell occupies on the page
  int64_t row_id = 0;
};

// The cell at `offset` of a page whose first `available` bytes are `page` (usable
// area of `usable_size` bytes), when it is self-consistent for a table storing
// `columns` values.
bool ReadConsistentTableCell(const uint8_t* page, uint64_t available, uint64_t usable_size,
                             uint32_t offset, int32_t columns, FoundCell& cell);

// The bytes the table leaf cell at `offset` occupies by the format's rule (its
// leading varints, local payload, first overflow page number), or 0 when its
// leading varints cannot be read inside the usable area.
uint32_t TableCellSize(const uint8_t* page, uint64_t available, uint64_t usable_size,
                       uint32_t offset);

// The self-consistent cells of the area [from, usable end), in the order they lie,
// passing over the freeblocks at `freeblocks` (offsets whose 4-byte header gives
// their size; ones that run outside the area are ignored).
std::vector<FoundCell> ScanTableCellArea(const uint8_t* page, uint64_t available,
                                         uint64_t usable_size, uint32_t from, int32_t columns,
                                         const std::vector<uint32_t>& freeblocks);
