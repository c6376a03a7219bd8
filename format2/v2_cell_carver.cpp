/*
 * Checks that candidate bytes are a table row's cell and a record, for the recovery scan.
 * ReadRowCell measures a cell with V2CellExtent and rejects it unless that extent fits the
 * searched region; ReadFieldOffsets checks a record's offsets and fields on its own.
 */
#include "format2/v2_cell_carver.h"

#include <algorithm>

namespace {

// A field's bytes [begin, end) hold no zero byte (nor, in freed space, a byte 1 to 3).
bool PlainText(std::string_view data, uint64_t begin, uint64_t end, bool freed) {
  for (uint64_t i = begin; i < end; ++i) {
    const auto byte = static_cast<uint8_t>(data[i]);
    if (byte == 0 || (freed && byte <= 3)) return false;
  }
  return true;
}

}  // namespace

uint32_t V2CellExtent(uint64_t payload) {
  const uint64_t local = std::min<uint64_t>(payload, v2::kLocalPayload);
  // Example: a 4-byte key and 10 data bytes give 12 + 14 = 26, rounded to 28; a 300-byte payload
  // keeps 236 local bytes, 248 after rounding, plus 4 for the overflow page number: 252.
  const uint64_t rounded = (v2::kCellHeaderSize + local + 3) / 4 * 4;
  return static_cast<uint32_t>(rounded + (payload > v2::kLocalPayload ? 4 : 0));
}

bool ReadRowCell(const uint8_t* page, uint32_t at, uint32_t end, v2::ByteOrder order,
                 V2RowCell& cell) {
  if (end > v2::kPageSize || at >= end || end - at < v2::kRowDataOffset) return false;
  const V2CellHeader header = v2::DecodeCellHeader(page + at, order);
  if (header.key_size != v2::kRowKeySize || header.key_size_high != 0) return false;
  const int64_t data_size = v2::DataSize(header);
  if (data_size <= 0) return false;
  const uint32_t extent = V2CellExtent(v2::kRowKeySize + static_cast<uint64_t>(data_size));
  // The extent includes the overflow page number, so passing this check keeps that read inside
  // [at, end).
  if (extent > end - at) return false;
  cell.offset = at;
  cell.extent = extent;
  cell.row_number = v2::RowNumberOfKey(page + at + v2::kCellHeaderSize);
  cell.data_size = static_cast<uint64_t>(data_size);
  cell.overflow_page = cell.data_size > v2::kLocalRowData
                           ? v2::Get32(page + at + v2::kOverflowPointerOffset, order)
                           : 0;
  return true;
}

bool ReadFieldOffsets(std::string_view data, uint64_t declared, bool freed,
                      std::vector<uint64_t>& offsets) {
  offsets.clear();
  const uint32_t width = declared < 256 ? 1 : declared < 65536 ? 2 : 3;
  auto offset_at = [&](uint64_t index) {
    uint64_t value = 0;
    for (uint32_t b = 0; b < width; ++b)
      value |= uint64_t{static_cast<uint8_t>(data[index * width + b])} << (8 * b);
    return value;
  };
  if (data.size() < width) return false;
  const uint64_t first = offset_at(0);
  // first is the length of the offset block itself, one offset per field plus the end offset, so
  // at least two; with first ≤ data.size(), every offset read below lies inside data.
  if (first % width != 0 || first < 2ull * width || first > data.size() || first > declared)
    return false;
  const uint64_t fields = first / width - 1;
  offsets.push_back(first);
  for (uint64_t i = 1; i <= fields; ++i) {
    const uint64_t offset = offset_at(i);
    if (offset < offsets.back()) return false;
    offsets.push_back(offset);
  }
  if (offsets.back() != declared) return false;
  for (uint64_t i = 0; i < fields; ++i) {
    const uint64_t begin = offsets[i], end = offsets[i + 1];
    // begin == end marks a NULL field; a field starting past the bytes read cannot be checked.
    if (begin == end || begin >= data.size()) continue;
    if (end <= data.size()) {
      if (data[end - 1] != 0 || !PlainText(data, begin, end - 1, freed)) return false;
    } else if (!PlainText(data, begin, data.size(), freed)) {
      return false;
    }
  }
  return true;
}
