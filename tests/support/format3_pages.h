// Damaging healthy format 3 images in place: the b-tree page fields a damage is
// about, random bytes, stored texts replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tests/support/page_builder.h"

namespace testing_support {

uint32_t GetBigEndian16(const Bytes& bytes, size_t at);
uint32_t GetBigEndian32(const Bytes& bytes, size_t at);

// The b-tree pages of a format 3 image (database at offset 0), for pointing at the
// one field a damage is about. Offsets are from the page start, as stored.
//
//   offset  width  field (of the b-tree page header; page 1's starts at 100)
//   0       1      page type: 2, 5, 10, 13
//   1       2      first freeblock
//   3       2      cell count
//   5       2      cell content start
//   7       1      fragmented bytes
//   8       4      right-most child (interior pages only)
//   8 / 12         cell pointer array (leaf / interior)
class Format3Pages {
 public:
  Format3Pages(Bytes& image, uint32_t page_size) : image_(image), page_size_(page_size) {}

  size_t PageStart(uint32_t page) const { return size_t{page - 1} * page_size_; }
  size_t HeaderStart(uint32_t page) const { return PageStart(page) + (page == 1 ? 100 : 0); }
  uint32_t page_count() const { return static_cast<uint32_t>(image_.size() / page_size_); }

  uint8_t Type(uint32_t page) const { return image_.at(HeaderStart(page)); }
  void SetType(uint32_t page, uint8_t type) { image_.at(HeaderStart(page)) = type; }
  uint32_t CellCount(uint32_t page) const { return GetBigEndian16(image_, HeaderStart(page) + 3); }
  uint32_t RightChild(uint32_t page) const { return GetBigEndian32(image_, HeaderStart(page) + 8); }
  void SetRightChild(uint32_t page, uint32_t child);
  void SetFirstFreeblock(uint32_t page, uint16_t offset);
  // Where cell i's pointer is stored, and what it says.
  size_t CellPointerAt(uint32_t page, uint32_t cell) const;
  uint32_t CellOffset(uint32_t page, uint32_t cell) const;
  void SetCellOffset(uint32_t page, uint32_t cell, uint16_t offset);
  // Interior pages: the 4-byte left child at the start of cell i.
  uint32_t Child(uint32_t page, uint32_t cell) const;
  void SetChild(uint32_t page, uint32_t cell, uint32_t child);
  // The first byte past the cell pointer array: where a page's unused gap begins.
  size_t GapStart(uint32_t page) const;
  // The leaf pages under `root`, left to right (a healthy tree assumed).
  std::vector<uint32_t> Leaves(uint32_t root) const;

 private:
  Bytes& image_;
  uint32_t page_size_;
};

// Overwrites `count` bytes in [begin, end) of `image` with random values from a
// generator seeded with `seed`; positions for which `spare` answers true are left.
void ThrowRandomBytes(Bytes& image, size_t begin, size_t end, size_t count, uint32_t seed,
                      const std::function<bool(size_t)>& spare = {});

// Replaces the first occurrence of `from` by `to` (same length) in the image,
// looking for it as UTF-8 and as UTF-16 little- and big-endian text. False when
// it occurs in none of them.
bool ReplaceStoredText(Bytes& image, std::string_view from, std::string_view to);

}  // namespace testing_support
