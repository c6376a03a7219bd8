/*
 * Measures a table leaf cell as its leading varints plus its on-page payload, and never reaches
 * past the page.
 */
#include "viewer/cell_extent.h"

#include <algorithm>
#include <cstdint>

#include "format3/page_cells.h"

std::pair<size_t, size_t> Format3TableCellExtent(std::string_view page, size_t offset) {
  if (offset >= page.size()) return {offset, offset};
  TableLeafCellStart start;
  if (page.size() > UINT32_MAX ||
      !ReadTableLeafCellStart(reinterpret_cast<const uint8_t*>(page.data()), static_cast<uint32_t>(page.size()),
                              static_cast<uint32_t>(offset), start))
    return {offset, page.size()};  // the varints run off the page
  uint64_t local = LocalPayloadSize(start.payload, page.size());
  // A spilling payload keeps less than its whole size on the page and is followed by a four-byte
  // overflow page number.
  if (local < start.payload) local += 4;  // the first overflow page number
  return {offset, static_cast<size_t>(std::min<uint64_t>(page.size(), start.record + local))};
}
