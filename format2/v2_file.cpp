#include "format2/v2_file.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <unordered_set>

#include "file_access/page_view.h"

V2File::V2File(Reader* source, uint64_t base) : source_(source), base_(base) {
  if (source_ == nullptr) return;
  file_size_ = source_->size;
  if (file_size_ > base_) page_count_ = (file_size_ - base_) / v2::kPageSize;
  uint8_t magic[4] = {};
  // A file too short to hold the magic has no pages either; its zeros read as the
  // little-endian order.
  byte_order_ = Read(v2::kMagicOffset, magic, sizeof magic) ? v2::ByteOrderOfMagic(magic)
                                                            : v2::ByteOrder::Little;
}

bool V2File::Read(uint64_t offset, void* destination, uint32_t count) const {
  if (source_ == nullptr || count == 0) return count == 0;
  if (base_ > file_size_ || offset > file_size_ - base_ ||
      count > file_size_ - base_ - offset)
    return false;
  return source_->ReadAt(base_ + offset, destination, count);
}

std::array<uint8_t, v2::kPageSize> V2File::ReadPage(uint32_t page) const {
  std::array<uint8_t, v2::kPageSize> bytes{};
  if (!IsPage(page)) return bytes;
  PageView view(*source_, page, PageStart(page), v2::kPageSize);
  // A page that cannot be read whole stays zero: a page without cells.
  if (const uint8_t* data = view.Bytes(0, v2::kPageSize); data != nullptr)
    std::memcpy(bytes.data(), data, v2::kPageSize);
  return bytes;
}

V2PageHeader V2File::ReadPageHeader(uint32_t page) const {
  uint8_t bytes[v2::kPageHeaderSize] = {};
  if (IsPage(page)) {
    PageView view(*source_, page, PageStart(page), sizeof bytes);
    if (const uint8_t* data = view.Bytes(0, sizeof bytes); data != nullptr)
      std::memcpy(bytes, data, sizeof bytes);
  }
  return v2::DecodePageHeader(bytes, byte_order_);
}

std::vector<V2Cell> V2File::CellChain(const uint8_t* page_bytes, uint16_t first_cell) const {
  std::vector<V2Cell> cells;
  std::bitset<v2::kPageSize> seen;
  for (uint32_t offset = first_cell; offset != 0;) {
    // A cell overlapping the page header, or whose header runs past the page end,
    // is not a cell.
    if (offset < v2::kPageHeaderSize || offset + v2::kCellHeaderSize > v2::kPageSize) break;
    if (seen.test(offset)) break;
    seen.set(offset);
    V2Cell cell;
    cell.offset = static_cast<uint16_t>(offset);
    cell.header = v2::DecodeCellHeader(page_bytes + offset, byte_order_);
    cells.push_back(cell);
    offset = cell.header.next_cell;
  }
  return cells;
}

V2Payload V2File::ReadPayload(const uint8_t* page_bytes, const V2Cell& cell) const {
  V2Payload payload;
  const uint32_t key_at = cell.offset + v2::kCellHeaderSize;
  if (key_at + v2::kRowKeySize <= v2::kPageSize)
    std::memcpy(payload.key.data(), page_bytes + key_at, v2::kRowKeySize);

  const int64_t data_size = v2::DataSize(cell.header);
  if (data_size <= 0) return payload;
  const uint64_t wanted = static_cast<uint64_t>(data_size);

  // Local bytes, never past the page end.
  const uint32_t data_at = cell.offset + v2::kRowDataOffset;
  const uint64_t room = data_at < v2::kPageSize ? v2::kPageSize - data_at : 0;
  const uint64_t local = std::min<uint64_t>({wanted, v2::kLocalRowData, room});
  payload.data.assign(reinterpret_cast<const char*>(page_bytes + data_at), local);
  if (wanted <= v2::kLocalRowData) return payload;

  // The overflow pointer follows the 236 local bytes; a cell too close to the page
  // end to hold it has no readable chain.
  const uint32_t pointer_at = cell.offset + v2::kOverflowPointerOffset;
  if (local < v2::kLocalRowData || pointer_at + 4 > v2::kPageSize) return payload;
  uint32_t page = v2::Get32(page_bytes + pointer_at, byte_order_);

  std::unordered_set<uint32_t> seen;
  uint8_t chunk[v2::kPageSize];
  while (page != 0 && payload.data.size() < wanted && IsPage(page) && seen.insert(page).second) {
    const uint32_t take =
        static_cast<uint32_t>(std::min<uint64_t>(wanted - payload.data.size(), v2::kOverflowPayload));
    if (!Read(PageStart(page) - base_, chunk, v2::kOverflowHeaderSize + take)) break;
    payload.data.append(reinterpret_cast<const char*>(chunk + v2::kOverflowHeaderSize), take);
    page = v2::Get32(chunk, byte_order_);
  }
  return payload;
}
