// Cells and freeblocks of one format 3 b-tree page, shared by schema discovery and
// row extraction.
//
// A cell's extent is how many bytes from its start may belong to it: up to the
// nearest higher cell or freeblock on the page, or, for the highest, 0 meaning "up
// to the end of the usable area". The extent never decides a cell's layout on its
// own; it is the bound the layout computed by the format's rule must fit in.
//
// Freeblock layout (offsets from the page start, big-endian):
//   offset  width  field
//   0       2      offset of the next freeblock, 0 after the last
//   2       2      size of this freeblock in bytes, this header included
#pragma once

#include <cstdint>
#include <vector>

#include "file_access/byte_order.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"

// The freeblock offsets of page `page`, first_freeblock first, in chain order. The
// chain is followed while each offset lies above the previous one and its 4-byte
// header fits in the usable area, so it ends on every page, looped or not.
std::vector<uint32_t> ReadFreeblockChain(Reader& source, const PageGeometry& geometry,
                                         uint64_t page, uint32_t first_freeblock);
// The same over a page's bytes in memory: `available` bytes at `page_bytes` (fewer
// than `usable_size` where the page is cut short; the chain ends where they do).
std::vector<uint32_t> ReadFreeblockChain(const uint8_t* page_bytes, uint64_t available,
                                         uint64_t usable_size, uint32_t first_freeblock);
// The same into `chain` (emptied first), whose room a caller reading many pages reuses.
void ReadFreeblockChain(const uint8_t* page_bytes, uint64_t available, uint64_t usable_size,
                        uint32_t first_freeblock, std::vector<uint32_t>& chain);

// One extent per cell, in the cells' order; 0 for a cell with nothing above it.
std::vector<uint32_t> ComputeCellExtents(const std::vector<uint32_t>& cell_offsets,
                                         const std::vector<uint32_t>& freeblocks);

// The cell pointer array: `count` big-endian 2-byte offsets at `array_start`.
// Entries that cannot be read are 0.
std::vector<uint32_t> ReadCellPointers(Reader& source, uint64_t array_start, uint32_t count);

// How many of a page's `count` cell pointers, from `array_start` (a file offset on
// `page`), lie within the page's usable area: a count above that is damage, and
// what lies past the page is the next page's bytes, not pointers.
uint32_t CellPointersOnPage(const PageGeometry& geometry, uint64_t page, uint64_t array_start, uint32_t count);
// The same with the array's start `array` given from the page start.
uint32_t CellPointersOnPage(uint64_t usable_size, uint64_t array, uint32_t count);

// The left child page number of the interior cell at `cell_offset` of `page`.
// `readable` false (and 0) when those four bytes lie outside the page's usable area
// or the file.
uint32_t ReadChildPointer(Reader& source, const PageGeometry& geometry, uint64_t page,
                          uint32_t cell_offset, bool& readable);

// The format's rule for how much of a table b-tree leaf cell's payload is stored on
// the page itself (the rest goes to overflow pages), for usable size U:
//   X = U - 35; if P <= X all of it; else M = ((U - 12) * 32 / 255) - 23,
//   K = M + ((P - M) % (U - 4)); local = K <= X ? K : M.
uint32_t LocalPayloadSize(uint64_t payload_length, uint64_t usable_size);

// The start of a table b-tree leaf cell at `at` of a page image of `size` bytes:
//
//   varint  payload length P
//   varint  row id
//           the record (P bytes, of which the page keeps LocalPayloadSize(P))
//
// False when `at` lies outside the image or either varint runs past its end.
struct TableLeafCellStart {
  uint64_t payload = 0;
  uint64_t row_id = 0;
  uint32_t record = 0;  // where the record starts in the image
};
bool ReadTableLeafCellStart(const uint8_t* data, uint32_t size, uint32_t at, TableLeafCellStart& out);

// The same rule for index b-tree cells (leaf and interior), whose largest local
// payload is smaller: X = ((U - 12) * 64 / 255) - 23, M and K as above.
uint32_t IndexLocalPayloadSize(uint64_t payload_length, uint64_t usable_size);

// The b-tree fields' big-endian integers over a byte buffer.
inline uint32_t ReadBigEndian16(const uint8_t* p) { return byte_order::BigEndian16(p); }
inline uint32_t ReadBigEndian32(const uint8_t* p) { return byte_order::BigEndian32(p); }
