#include "format3/page_header_scan.h"

#include "file_access/page_view.h"

namespace {
constexpr uint64_t kPagesPerProgressStep = 1000;  // as ProgressRangeOfScan
}  // namespace

bool IsAcceptedPageType(uint8_t type) {
  switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 10: case 13:
      return true;
    default:
      return false;
  }
}

bool ReadPageHeader(PageView& view, uint64_t at, PageHeader& header) {
  uint32_t first_freeblock = 0, cell_count = 0, content_start = 0, right_most = 0;
  const bool read = view.U8(at, header.page_type) && view.BigEndian16(at + 1, first_freeblock) &&
                    view.BigEndian16(at + 3, cell_count) && view.BigEndian16(at + 5, content_start) &&
                    view.U8(at + 7, header.fragmented_bytes) && view.BigEndian32(at + 8, right_most);
  header.first_freeblock = static_cast<uint16_t>(first_freeblock);
  header.cell_count = static_cast<uint16_t>(cell_count);
  header.cell_content_start = static_cast<uint16_t>(content_start);
  header.right_most_pointer = right_most;
  return read;
}

void ScanPageHeaders(Reader& source, const PageGeometry& geometry, ReadMonitor& monitor, bool check_types,
                     std::vector<PageHeader>& headers) {
  const uint64_t count = geometry.page_count;
  headers.reserve(headers.size() + count);
  for (uint64_t page = 1; page <= count; ++page) {
    // Whole pages lie inside the file, so the twelve bytes always can be read; a
    // header that cannot is no b-tree header.
    PageView view(source, page, geometry.HeaderStart(page), 12);
    PageHeader header;
    const bool read = ReadPageHeader(view, 0, header);
    if (!read) header.valid = false;
    if (check_types && read && !IsAcceptedPageType(header.page_type)) {
      // One torn page must not hide the others: note it and go on.
      header.valid = false;
      monitor.Report({FindingKind::BadPageType, page, page == 1 ? 100u : 0u, {}});
    }
    headers.push_back(header);
    if (check_types && (page - 1) % kPagesPerProgressStep == 0)
      monitor.SetProgressPosition((page - 1) / kPagesPerProgressStep + 1);
  }
}
