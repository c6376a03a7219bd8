// The scan of every page's b-tree header into the parser's page headers.
//
// Twelve bytes are read per page (see page_header.h): on page 1 from
// offset 100, after the database header, on every other page from its start. The
// scan touches nothing else of the file, so its cost is one small read per page.
#pragma once

#include <vector>

#include "catalog/read_monitor.h"
#include "file_access/page_view.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"

// Page types a b-tree header may carry; the scan of UTF-8 files accepts these only.
bool IsAcceptedPageType(uint8_t type);

// Appends one header per page of `geometry` to `headers`. With `check_types` (the
// UTF-8 text branch) a page whose type byte is not accepted is recorded as no b-tree
// page (valid false) and the first such page shows "Error in page size or in file";
// that branch also reports the progress position, one step per 1000 pages, in the
// range ProgressRangeOfScan gives.
inline uint64_t ProgressRangeOfScan(const PageGeometry& geometry) { return geometry.page_count / 1000; }

// The twelve header bytes at `at` of `view` into `header`; the fields read before a
// failed read keep their values, the rest stay as they were. False when any read failed.
[[nodiscard]] bool ReadPageHeader(PageView& view, uint64_t at, PageHeader& header);

void ScanPageHeaders(Reader& source, const PageGeometry& geometry, ReadMonitor& monitor, bool check_types,
                     std::vector<PageHeader>& headers);
