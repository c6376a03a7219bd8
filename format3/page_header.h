// A b-tree page's header, as the page-header scan read it.
#pragma once

#include <cstdint>

// From the first 12 bytes of the page's b-tree header (page 1: from offset 100),
// multi-byte fields big-endian in the file:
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

  // The header's length, which the cell pointer array follows: interior pages
  // (2, 5) add the right-most child to a leaf's 8 bytes.
  uint32_t Size() const { return page_type == 2 || page_type == 5 ? 12 : 8; }
};
