#include "viewer/cell_extent.h"

#include <algorithm>
#include <cstdint>

namespace {

// A b-tree varint at `at`; advances `at`. Stops at the end of `page`.
uint64_t ReadVarint(std::string_view page, size_t& at) {
  uint64_t value = 0;
  for (int i = 0; i < 9 && at < page.size(); ++i) {
    const auto byte = static_cast<uint8_t>(page[at++]);
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

}  // namespace

std::pair<size_t, size_t> Format3TableCellExtent(std::string_view page, size_t offset) {
  if (offset >= page.size()) return {offset, offset};
  size_t at = offset;
  const uint64_t payload = ReadVarint(page, at);
  ReadVarint(page, at);  // the row id
  const uint64_t usable = page.size();
  uint64_t local = payload;
  if (usable > 35 && payload > usable - 35) {
    const uint64_t max_local = usable - 35;
    const uint64_t min_local = (usable - 12) * 32 / 255 - 23;
    const uint64_t spill = min_local + (payload - min_local) % (usable - 4);
    local = (spill <= max_local ? spill : min_local) + 4;
  }
  const size_t end = static_cast<size_t>(std::min<uint64_t>(page.size(), at + local));
  return {offset, end};
}
