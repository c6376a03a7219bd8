#include "viewer/cell_extent.h"

#include <algorithm>
#include <cstdint>

#include "format3/page_cells.h"
#include "format3/varint.h"

std::pair<size_t, size_t> Format3TableCellExtent(std::string_view page, size_t offset) {
  if (offset >= page.size()) return {offset, offset};
  const auto* bytes = reinterpret_cast<const uint8_t*>(page.data());
  size_t at = offset;
  uint64_t payload = 0;
  uint64_t row_id = 0;
  const size_t payload_width = DecodeVarint(bytes + at, page.size() - at, payload);
  at += payload_width;
  const size_t row_id_width = payload_width == 0 ? 0 : DecodeVarint(bytes + at, page.size() - at, row_id);
  if (row_id_width == 0) return {offset, page.size()};  // the varints run off the page
  at += row_id_width;
  const uint64_t usable = page.size();
  uint64_t local = LocalPayloadSize(payload, usable);
  if (local < payload) local += 4;  // the first overflow page number
  const size_t end = static_cast<size_t>(std::min<uint64_t>(page.size(), at + local));
  return {offset, end};
}
