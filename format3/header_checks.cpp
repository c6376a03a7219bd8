/*
 * Checks two header fields against the pages themselves. FurthestCellEnd goes through the page
 * headers in page order and, on at most kPagesMeasured valid table pages, follows each cell
 * pointer to measure where its cell ends, keeping the largest end that still lies inside the page.
 * EncodingOfSchemaTexts walks the schema tree breadth first from page 1, counting the keyword
 * texts on each page in all three encodings and collecting whole-text votes from its leaves. It
 * returns the votes' winner, else the encoding with the most keyword hits.
 */
#include "format3/header_checks.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "file_access/page_view.h"
#include "format3/record_text_encoding.h"
#include "format3/varint.h"

namespace {

// Table b-tree page types as the page header's type byte gives them.
constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;
// A leaf payload up to U - 35 stays local; the smallest usable size is 480.
constexpr uint64_t kAlwaysLocalPayload = 480 - 35;

// The end of the cell at `cell` of a table page of `type`; 0 when it cannot be
// measured.
uint64_t CellEnd(const uint8_t* bytes, uint64_t size, uint8_t type, uint64_t cell) {
  // A pointer at or past the page's end cannot be measured.
  if (cell >= size) return 0;
  uint64_t value = 0;
  if (type == kTableInterior) {
    // An interior cell is a 4-byte child page then the key varint, so at least one byte must
    // follow the child.
    if (cell + 4 >= size) return 0;
    const size_t used = DecodeVarint(bytes + cell + 4, static_cast<size_t>(size - cell - 4), value);
    // Example: a cell at 100 whose key varint takes 2 bytes ends at 100 + 4 + 2 = 106.
    return used == 0 ? 0 : cell + 4 + used;
  }
  const size_t first = DecodeVarint(bytes + cell, static_cast<size_t>(size - cell), value);
  // A larger payload may spill to overflow pages on some usable size, and the usable size is what
  // is in question, so its local end is unknown.
  if (first == 0 || value > kAlwaysLocalPayload) return 0;
  uint64_t row_id = 0;
  const size_t second = DecodeVarint(bytes + cell + first, static_cast<size_t>(size - cell - first), row_id);
  // Example: a cell at 3000 with a 1-byte length varint holding 20 and a 2-byte row id ends at
  // 3000 + 1 + 2 + 20 = 3023.
  return second == 0 ? 0 : cell + first + second + value;
}

size_t Occurrences(std::string_view haystack, std::string_view needle) {
  size_t count = 0;
  // The search resumes one byte past each match, so overlapping matches are all counted.
  for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

// Each byte becomes two, with a zero byte after it (little-endian) or before it (big-endian): "ta"
// gives "t\0a\0" or "\0t\0a". This matches UTF-16 only for ASCII text.
std::string Widened(std::string_view text, bool big_endian) {
  std::string wide;
  for (char c : text) {
    if (big_endian) wide += '\0';
    wide += c;
    if (!big_endian) wide += '\0';
  }
  return wide;
}

}  // namespace

uint64_t FurthestCellEnd(Reader& source, const PageGeometry& geometry,
                         const std::vector<PageHeader>& headers) {
  uint64_t furthest = 0;
  uint64_t measured = 0;
  // Page numbers start at 1 and headers[page - 1] is the header of page `page`.
  for (uint64_t page = 1; page <= headers.size() && measured < kPagesMeasured; ++page) {
    const PageHeader& header = headers[page - 1];
    if (!header.valid || (header.page_type != kTableLeaf && header.page_type != kTableInterior))
      continue;
    // Only table pages count toward the limit, so other or invalid pages never use it up.
    ++measured;
    // The whole page, reserved area included: the reserved count is in question.
    PageView view(source, page, geometry.PageStart(page), geometry.page_size);
    const uint8_t* bytes = view.data();
    const uint64_t size = view.size();
    // The pointer array follows the b-tree header: 12 bytes on an interior page, 8 on a leaf.
    const uint64_t array = geometry.HeaderStart(page) - geometry.PageStart(page) +
                           (header.page_type == kTableInterior ? 12 : 8);
    for (uint32_t i = 0; i < header.cell_count; ++i) {
      uint32_t cell = 0;
      // The first pointer that cannot be read ends this page's cells.
      if (!view.BigEndian16(array + 2 * uint64_t{i}, cell)) break;
      // A pointer into the header or the pointer array cannot be a cell.
      if (cell < array) continue;
      const uint64_t end = CellEnd(bytes, size, header.page_type, cell);
      // An unmeasurable cell gives 0 and never raises the maximum; an end past the page is left
      // out.
      if (end <= size) furthest = std::max(furthest, end);
    }
  }
  return furthest;
}

uint8_t EncodingOfSchemaTexts(Reader& source, const PageGeometry& geometry) {
  size_t counts[3] = {};
  RecordTextVotes votes;
  // The schema tree from page 1, breadth first: at most kSchemaPagesSearched pages,
  // none twice.
  std::vector<uint64_t> pages{1};
  // `next` also advances over unreadable pages, so they count toward the limit.
  for (size_t next = 0; next < pages.size() && next < kSchemaPagesSearched; ++next) {
    const uint64_t page = pages[next];
    PageView view(source, page, geometry.PageStart(page), geometry.page_size);
    if (view.data() == nullptr) continue;
    const std::string_view bytes(reinterpret_cast<const char*>(view.data()), static_cast<size_t>(view.size()));
    // counts[0] is UTF-8, [1] UTF-16 little-endian, [2] big-endian, the return value minus one.
    for (std::string_view word : {std::string_view("CREATE "), std::string_view("table")}) {
      counts[0] += Occurrences(bytes, word);
      counts[1] += Occurrences(bytes, Widened(word, false));
      counts[2] += Occurrences(bytes, Widened(word, true));
    }
    CountLeafTextVotes(source, geometry, page, votes);
    const uint64_t header = geometry.HeaderStart(page) - geometry.PageStart(page);
    uint8_t type = 0;
    uint32_t cells = 0, right_most = 0;
    // Only table interior pages have children to queue; leaves and unreadable headers end here.
    if (!view.U8(header, type) || type != kTableInterior || !view.BigEndian16(header + 3, cells) ||
        !view.BigEndian32(header + 8, right_most))
      continue;
    // A child is queued once, only while the queue is below the limit.
    auto add = [&](uint64_t child) {
      if (geometry.IsPage(child) && std::find(pages.begin(), pages.end(), child) == pages.end() &&
          pages.size() < kSchemaPagesSearched)
        pages.push_back(child);
    };
    for (uint32_t i = 0; i < cells; ++i) {
      uint32_t pointer = 0, child = 0;
      // A failed read of a pointer or of the child it points at ends the cells, but the right-most
      // child is still added.
      if (!view.BigEndian16(header + 12 + 2 * uint64_t{i}, pointer) || !view.BigEndian32(pointer, child)) break;
      add(child);
    }
    add(right_most);
  }
  // Whole texts tell the byte order; the words alone do not (a big-endian text one
  // byte on reads as the same text little-endian).
  if (const uint8_t told = votes.Winner(); told != 0) return told;
  // max_element keeps the first of equal counts, so ties favor UTF-8, then little-endian.
  const size_t* best = std::max_element(std::begin(counts), std::end(counts));
  if (*best == 0) return 0;
  return static_cast<uint8_t>(best - std::begin(counts) + 1);
}
