/*
 * Reads and rewrites single fields of b-tree pages inside a caller-owned format 3 image, and
 * offers two blunter damages: random byte overwrites and in-place text substitution. Format3Pages
 * holds only a reference to the image and a page size. Every accessor therefore computes an
 * absolute offset from PageStart or HeaderStart and goes through the bounds-checked at(), which
 * throws std::out_of_range rather than touching bytes past the image. Cell pointers, children and
 * the gap start all derive from CellPointerAt, which reads the page type byte, so calling SetType
 * first changes where those later calls look.
 */
#include "tests/support/format3_pages.h"

#include <algorithm>
#include <random>

namespace testing_support {

uint32_t GetBigEndian16(const Bytes& bytes, size_t at) {
  // Both positions go through at(), so a field straddling the end of the image throws instead of
  // reading past it.
  return (uint32_t{bytes.at(at)} << 8) | bytes.at(at + 1);
}

uint32_t GetBigEndian32(const Bytes& bytes, size_t at) {
  // Two 16-bit halves, high first: bytes 00 00 01 02 give 0x102 = 258.
  return (GetBigEndian16(bytes, at) << 16) | GetBigEndian16(bytes, at + 2);
}

void Format3Pages::SetRightChild(uint32_t page, uint32_t child) {
  PutBigEndian32(image_, HeaderStart(page) + 8, child);
}

void Format3Pages::SetFirstFreeblock(uint32_t page, uint16_t offset) {
  PutBigEndian16(image_, HeaderStart(page) + 1, offset);
}

size_t Format3Pages::CellPointerAt(uint32_t page, uint32_t cell) const {
  const bool interior = Type(page) == kTableInterior || Type(page) == kIndexInterior;
  // Interior headers are 12 bytes because of the 4-byte right child. For example, cell 3 on
  // interior page 2 of a 1024-byte-page image sits at 1024 + 12 + 6 = 1042.
  return HeaderStart(page) + (interior ? 12 : 8) + 2 * size_t{cell};
}

uint32_t Format3Pages::CellOffset(uint32_t page, uint32_t cell) const {
  return GetBigEndian16(image_, CellPointerAt(page, cell));
}

void Format3Pages::SetCellOffset(uint32_t page, uint32_t cell, uint16_t offset) {
  PutBigEndian16(image_, CellPointerAt(page, cell), offset);
}

uint32_t Format3Pages::Child(uint32_t page, uint32_t cell) const {
  // The stored cell offset is relative to the page start, even on page 1, so it is added to
  // PageStart and not to HeaderStart.
  return GetBigEndian32(image_, PageStart(page) + CellOffset(page, cell));
}

void Format3Pages::SetChild(uint32_t page, uint32_t cell, uint32_t child) {
  PutBigEndian32(image_, PageStart(page) + CellOffset(page, cell), child);
}

size_t Format3Pages::GapStart(uint32_t page) const {
  // The pointer slot one past the last cell, turned back into a page-relative offset: on leaf page
  // 1 with 5 cells, 100 + 8 + 10 = 118.
  return CellPointerAt(page, CellCount(page)) - PageStart(page);
}

std::vector<uint32_t> Format3Pages::Leaves(uint32_t root) const {
  // Any page that is not a table interior page, including index pages and pages with other type
  // bytes, counts as a leaf.
  if (Type(root) != kTableInterior) return {root};
  std::vector<uint32_t> leaves;
  for (uint32_t cell = 0; cell < CellCount(root); ++cell)
    for (uint32_t leaf : Leaves(Child(root, cell))) leaves.push_back(leaf);
  // The right child comes last, after every cell's left child, which gives the left-to-right
  // order.
  for (uint32_t leaf : Leaves(RightChild(root))) leaves.push_back(leaf);
  return leaves;
}

void ThrowRandomBytes(Bytes& image, size_t begin, size_t end, size_t count, uint32_t seed,
                      const std::function<bool(size_t)>& spare) {
  // The same seed, range and count produce the same damage on every run.
  std::mt19937 random(seed);
  end = std::min(end, image.size());
  // After clamping to the image, an empty range writes nothing and draws nothing from the
  // generator.
  if (begin >= end) return;
  std::uniform_int_distribution<size_t> where(begin, end - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (size_t thrown = 0; thrown < count; ++thrown) {
    const size_t at = where(random);
    const auto byte = static_cast<uint8_t>(value(random));
    // A spared position still uses up its draw, and a position can be drawn twice, so count is an
    // upper bound on the bytes changed.
    if (!spare || !spare(at)) image[at] = byte;
  }
}

namespace {

// Each byte of text becomes one unit in the 16-bit forms, with a zero byte after it (form 1) or
// before it (form 2): "ab" in form 2 is 00 61 00 62.
Bytes Encoded(std::string_view text, int form) {  // 0 UTF-8, 1 UTF-16le, 2 UTF-16be
  Bytes bytes;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (form == 2) bytes.push_back(0);
    bytes.push_back(byte);
    if (form == 1) bytes.push_back(0);
  }
  return bytes;
}

}  // namespace

bool ReplaceStoredText(Bytes& image, std::string_view from, std::string_view to) {
  bool replaced = false;
  // Each form is searched for independently, so up to three places can be rewritten, one per form.
  for (int form = 0; form < 3; ++form) {
    const Bytes needle = Encoded(from, form);
    const auto at = std::search(image.begin(), image.end(), needle.begin(), needle.end());
    if (at == image.end()) continue;
    const Bytes replacement = Encoded(to, form);
    // Writes exactly as many bytes as `to` encodes to, over the match, so the image size never
    // changes.
    std::copy(replacement.begin(), replacement.end(), at);
    replaced = true;
  }
  return replaced;
}

}  // namespace testing_support
