/*
 * Reads the cell-level structures of a b-tree page: its freeblock chain, its cell pointer array
 * and the share of it that fits on the page, interior cells' child pointers, a table leaf cell's
 * two leading varints, and how much of a payload stays on its page. Reads are bounded by the
 * page's usable area or the bytes at hand, and a part that cannot be read yields an empty result,
 * a 0 or false.
 */
#include "format3/page_cells.h"

#include <algorithm>

#include "file_access/page_view.h"
#include "format3/varint.h"

std::vector<uint32_t> ReadFreeblockChain(Reader& source, const PageGeometry& geometry,
                                         uint64_t page, uint32_t first_freeblock) {
  // With no freeblock the page is not read at all.
  if (first_freeblock == 0) return {};
  PageView view(source, page, geometry.PageStart(page), geometry.usable_size);
  return ReadFreeblockChain(view.data(), view.size(), geometry.usable_size, first_freeblock);
}

std::vector<uint32_t> ReadFreeblockChain(const uint8_t* page_bytes, uint64_t available,
                                         uint64_t usable_size, uint32_t first_freeblock) {
  std::vector<uint32_t> chain;
  ReadFreeblockChain(page_bytes, available, usable_size, first_freeblock, chain);
  return chain;
}

void ReadFreeblockChain(const uint8_t* page_bytes, uint64_t available, uint64_t usable_size,
                        uint32_t first_freeblock, std::vector<uint32_t>& chain) {
  chain.clear();
  uint32_t offset = first_freeblock;
  uint32_t previous = 0;
  // Offsets must rise along the chain, which ends any loop (200 pointing to 150 gives just [200]),
  // and each freeblock's 4-byte header must fit in the usable area.
  while (offset != 0 && offset > previous && uint64_t{offset} + 4 <= usable_size) {
    // The offset is kept before its bytes are checked, so a freeblock whose next pointer lies
    // beyond the available bytes still ends the chain as a bound.
    chain.push_back(offset);
    // A page cut short ends the chain where it stops.
    if (page_bytes == nullptr || uint64_t{offset} + 2 > available) break;
    previous = offset;
    offset = ReadBigEndian16(page_bytes + offset);
  }
}

std::vector<uint32_t> ComputeCellExtents(const std::vector<uint32_t>& cell_offsets,
                                         const std::vector<uint32_t>& freeblocks) {
  std::vector<uint32_t> bounds;
  bounds.reserve(cell_offsets.size() + freeblocks.size());
  bounds.insert(bounds.end(), cell_offsets.begin(), cell_offsets.end());
  bounds.insert(bounds.end(), freeblocks.begin(), freeblocks.end());
  // Sorted and without duplicates, the bounds give each cell the distance to the nearest cell or
  // freeblock start above it: cells at 300 and 500 with a freeblock at 400 get 100 and 0, the 0
  // meaning nothing follows on the page.
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

  std::vector<uint32_t> extents;
  extents.reserve(cell_offsets.size());
  for (uint32_t cell : cell_offsets) {
    const auto above = std::upper_bound(bounds.begin(), bounds.end(), cell);
    extents.push_back(above == bounds.end() ? 0 : *above - cell);
  }
  return extents;
}

std::vector<uint32_t> ReadCellPointers(Reader& source, uint64_t array_start, uint32_t count) {
  std::vector<uint32_t> cells(count, 0);
  if (count == 0) return cells;
  // Part of the array may lie beyond the file: the entries that can be read are
  // taken, the rest stay 0.
  PageView view(source, 0, array_start, size_t{count} * 2);
  for (uint32_t i = 0; i < count; ++i) {
    if (!view.BigEndian16(2 * uint64_t{i}, cells[i])) break;
  }
  return cells;
}

uint32_t CellPointersOnPage(const PageGeometry& geometry, uint64_t page, uint64_t array_start, uint32_t count) {
  const uint64_t start = geometry.PageStart(page);
  // An array that starts before the page holds none of the page's pointers.
  return array_start < start ? 0 : CellPointersOnPage(geometry.usable_size, array_start - start, count);
}

uint32_t CellPointersOnPage(uint64_t usable_size, uint64_t array, uint32_t count) {
  // Each pointer takes two bytes: a usable size of 4096 with the array 8 bytes in leaves room for
  // 2044, so a header count of 5000 is cut to 2044.
  const uint64_t room = usable_size > array ? (usable_size - array) / 2 : 0;
  return static_cast<uint32_t>(std::min<uint64_t>(count, room));
}

uint32_t ReadChildPointer(Reader& source, const PageGeometry& geometry, uint64_t page,
                          uint32_t cell_offset, bool& readable) {
  PageView view(source, page, geometry.PageStart(page), geometry.usable_size);
  uint32_t child = 0;
  // Readable only when the four bytes at cell_offset lie in the view of the page's usable area;
  // child stays 0 otherwise.
  readable = view.BigEndian32(cell_offset, child);
  return child;
}

namespace {

// The format's smallest usable size; a smaller one (a damaged header) is read as
// this, which keeps the rule's subtractions positive.
constexpr uint64_t kSmallestUsableSize = 480;

uint32_t LocalPart(uint64_t payload_length, uint64_t usable_size, uint64_t max_local) {
  if (payload_length <= max_local) return static_cast<uint32_t>(payload_length);
  // Worked for a usable size of 4096 and a table payload of 5000: min_local is 4084 * 32 / 255 -
  // 23 = 489, k is 489 + 4511 % 4092 = 908, under max_local 4061, so 908 bytes stay on the page.
  const uint64_t min_local = ((usable_size - 12) * 32 / 255) - 23;
  const uint64_t k = min_local + ((payload_length - min_local) % (usable_size - 4));
  return static_cast<uint32_t>(k <= max_local ? k : min_local);
}

}  // namespace

bool ReadTableLeafCellStart(const uint8_t* data, uint32_t size, uint32_t at, TableLeafCellStart& out) {
  if (data == nullptr || at >= size) return false;
  // Payload length then row id; a varint that cannot be decoded within the bytes left makes the
  // cell unreadable.
  const size_t first = DecodeVarint(data + at, size - at, out.payload);
  const size_t second = first == 0 ? 0 : DecodeVarint(data + at + first, size - at - first, out.row_id);
  if (second == 0) return false;
  // record may equal size when the cell's varints end the bytes; callers check it against the
  // page.
  out.record = static_cast<uint32_t>(at + first + second);
  return true;
}

uint32_t LocalPayloadSize(uint64_t payload_length, uint64_t usable_size) {
  if (usable_size < kSmallestUsableSize) usable_size = kSmallestUsableSize;
  // Table cells keep up to usable_size - 35 bytes on the page.
  return LocalPart(payload_length, usable_size, usable_size - 35);
}

uint32_t IndexLocalPayloadSize(uint64_t payload_length, uint64_t usable_size) {
  if (usable_size < kSmallestUsableSize) usable_size = kSmallestUsableSize;
  // Index cells keep less in place: for 4096 usable bytes, 4084 * 64 / 255 - 23 = 1002.
  return LocalPart(payload_length, usable_size, ((usable_size - 12) * 64 / 255) - 23);
}
