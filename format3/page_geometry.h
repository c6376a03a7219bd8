// Where the pages of a format 3 database lie in the file.
//
// Page n (1-based) occupies [base + (n - 1) * page_size, base + n * page_size).
// Its b-tree header starts at the page start, except on page 1, where it follows the
// 100-byte database header. The last `page_size - usable_size` bytes of every page
// are reserved (header byte 20) and hold no content.
#pragma once

#include <cstdint>

struct PageGeometry {
  uint64_t base = 0;         // where the database begins in the file
  uint64_t page_size = 0;    // 512 .. 65536
  uint64_t usable_size = 0;  // page_size minus the reserved bytes
  uint64_t page_count = 0;   // whole pages between base and the end of the file
  uint64_t file_size = 0;

  bool IsPage(uint64_t n) const { return n >= 1 && n <= page_count; }
  uint64_t PageStart(uint64_t n) const { return base + (n - 1) * page_size; }
  uint64_t HeaderStart(uint64_t n) const { return PageStart(n) + (n == 1 ? 100 : 0); }
};
