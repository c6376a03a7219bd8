#include "format3/page_header_scan.h"

#include <cstring>

#include "format3/page_cells.h"

namespace {
constexpr uint64_t kPagesPerProgressStep = 1000;  // as ProgressRangeOfScan
constexpr std::u16string_view kBadPageTypeMessage = u"Error in page size or in file";
}  // namespace

bool IsAcceptedPageType(uint8_t type) {
  switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 10: case 13:
      return true;
    default:
      return false;
  }
}

void ScanPageHeaders(Reader& source, const PageGeometry& geometry, Host& host, bool check_types,
                     std::vector<PageHeader>& headers) {
  const uint64_t count = geometry.page_count;
  headers.reserve(headers.size() + count);
  bool type_error_shown = false;
  for (uint64_t page = 1; page <= count; ++page) {
    uint8_t raw[12] = {};
    const uint64_t at = geometry.HeaderStart(page);
    if (const uint8_t* memory = source.MemoryAt(at, sizeof raw); memory != nullptr)
      std::memcpy(raw, memory, sizeof raw);
    else
      source.ReadAt(at, raw, sizeof raw);

    PageHeader header;
    header.page_type = raw[0];
    header.first_freeblock = static_cast<uint16_t>(ReadBigEndian16(raw + 1));
    header.cell_count = static_cast<uint16_t>(ReadBigEndian16(raw + 3));
    header.cell_content_start = static_cast<uint16_t>(ReadBigEndian16(raw + 5));
    header.fragmented_bytes = raw[7];
    header.right_most_pointer = ReadBigEndian32(raw + 8);
    if (check_types && !IsAcceptedPageType(header.page_type)) {
      // One torn page must not hide the others: note it once and go on.
      header.valid = false;
      if (!type_error_shown) host.ShowApplicationMessage(CString(kBadPageTypeMessage));
      type_error_shown = true;
    }
    headers.push_back(header);
    if (check_types && (page - 1) % kPagesPerProgressStep == 0)
      host.SetProgressPosition((page - 1) / kPagesPerProgressStep + 1);
  }
}
