/*
 * Recovers table leaf cells from a page's content area without its pointer array.
 * ReadConsistentTableCell accepts a cell only when its varints, size and record header all agree
 * with one another. TableCellSize gives a cell's size by the format's rule alone.
 * ScanTableCellArea moves through the area, stepping over listed freeblocks and accepted cells
 * whole and otherwise one byte at a time.
 */
#include "format3/cell_area_scan.h"

#include <algorithm>

#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/varint.h"

namespace {

// Largest payload taken as a row's: a payload length beyond it is damage, not data.
constexpr uint64_t kLargestPayload = uint64_t{1} << 31;
// Serial types 10 and 11 are reserved by the format, so a header that uses them is not a record.
constexpr uint64_t kFirstReservedType = 10;

}  // namespace

bool ReadConsistentTableCell(const uint8_t* page, uint64_t available, uint64_t usable_size,
                             uint32_t offset, int32_t columns, FoundCell& cell) {
  // Every read is bounded by the smaller of the bytes held and the usable area.
  const uint64_t end = std::min(available, usable_size);
  if (page == nullptr || offset >= end || columns <= 0) return false;
  const uint8_t* at = page + offset;
  const auto room = static_cast<size_t>(end - offset);
  uint64_t payload = 0, row_id = 0;
  const size_t payload_bytes = DecodeVarint(at, room, payload);
  if (payload_bytes == 0 || payload == 0 || payload > kLargestPayload) return false;
  const size_t row_id_bytes = DecodeVarint(at + payload_bytes, room - payload_bytes, row_id);
  if (row_id_bytes == 0) return false;
  const size_t lead = payload_bytes + row_id_bytes;
  const uint64_t local = LocalPayloadSize(payload, usable_size);
  // A spilling cell adds its 4-byte first overflow page number; for example, a payload of 100 on a
  // 4096-byte page fits locally, so 1 + 1 + 100 gives 102.
  const uint64_t size = lead + local + (local < payload ? 4 : 0);
  if (size > room) return false;

  const uint8_t* record = at + lead;
  uint64_t header = 0;
  const size_t header_bytes = DecodeVarint(record, static_cast<size_t>(local), header);
  // The header size must cover its own varint and fit in both the local part and the payload.
  if (header_bytes == 0 || header < header_bytes || header > local || header > payload) return false;
  uint64_t total = header;
  uint64_t position = header_bytes;
  int32_t types = 0;
  while (position < header) {
    uint64_t type = 0;
    const size_t used = DecodeVarint(record + position, static_cast<size_t>(header - position), type);
    // More serial types than the table has columns rejects the cell.
    if (used == 0 || ++types > columns) return false;
    if (type == kFirstReservedType || type == kFirstReservedType + 1) return false;
    total += SerialTypeLength(type);
    // Stops as soon as the running sum passes P, before the header is read to its end.
    if (total > payload) return false;
    position += used;
  }
  // Example: H = 3 with types 1 (one-byte integer) and 15 (one-byte text) gives 3 + 1 + 1 = 5, so
  // P must be exactly 5.
  if (types == 0 || total != payload) return false;
  cell = {offset, static_cast<uint32_t>(size), static_cast<int64_t>(row_id)};
  return true;
}

uint32_t TableCellSize(const uint8_t* page, uint64_t available, uint64_t usable_size,
                       uint32_t offset) {
  const uint64_t end = std::min(available, usable_size);
  if (page == nullptr || offset >= end) return 0;
  const auto room = static_cast<size_t>(end - offset);
  uint64_t payload = 0, row_id = 0;
  const size_t payload_bytes = DecodeVarint(page + offset, room, payload);
  if (payload_bytes == 0) return 0;
  const size_t row_id_bytes = DecodeVarint(page + offset + payload_bytes, room - payload_bytes, row_id);
  if (row_id_bytes == 0) return 0;
  const uint64_t local = LocalPayloadSize(payload, usable_size);
  const uint64_t size = payload_bytes + row_id_bytes + local + (local < payload ? 4 : 0);
  // Only the leading varints must lie within the available bytes; the total is checked against the
  // usable size alone.
  return size > usable_size ? 0 : static_cast<uint32_t>(size);
}

std::vector<FoundCell> ScanTableCellArea(const uint8_t* page, uint64_t available,
                                         uint64_t usable_size, uint32_t from, int32_t columns,
                                         const std::vector<uint32_t>& freeblocks) {
  std::vector<FoundCell> cells;
  const uint64_t end = std::min(available, usable_size);
  if (page == nullptr) return cells;
  std::vector<uint32_t> skips = freeblocks;
  // Sorted so that a single forward index can track the next freeblock as `at` only grows.
  std::sort(skips.begin(), skips.end());
  size_t next_skip = 0;
  uint64_t at = from;
  while (at < end) {
    while (next_skip < skips.size() && skips[next_skip] < at) ++next_skip;
    // A freeblock is passed only when it starts exactly at `at` and its 4-byte header lies inside
    // the area; its size is the big-endian value at offset 2.
    if (next_skip < skips.size() && skips[next_skip] == at && at + 4 <= end) {
      const uint32_t size = ReadBigEndian16(page + at + 2);
      // A size under 4 or one running past the end is ignored, and the spot is then tried as a
      // cell.
      if (size >= 4 && at + size <= end) {
        at += size;
        continue;
      }
    }
    FoundCell cell;
    if (ReadConsistentTableCell(page, available, usable_size, static_cast<uint32_t>(at), columns, cell)) {
      cells.push_back(cell);
      at += cell.size;
    } else {
      // Moving by one byte lets a cell that follows a fragment of 1 to 3 bytes still be found.
      ++at;
    }
  }
  return cells;
}
