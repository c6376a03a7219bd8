// The rows operation of the format 3 parser: the walk of one table's b-tree.
//
// Table b-tree page, after the page's b-tree header (page 1: 100 bytes in):
//
//   offset  width  field
//   0       1      page type: 13 leaf, 5 interior (any 11..127 is read as a leaf)
//   1       2      first freeblock
//   3       2      cell count
//   5       2      cell content start
//   7       1      fragmented free bytes
//   8       4      right-most child page (interior pages only)
//   8 / 12  2 * n  cell pointer array (leaf / interior), offsets from the page start
//
// Interior cell: 4-byte left child page number, then the key varint (not read).
//
// Rows come out in key order of a healthy tree: every child's rows before the next
// child's, the right-most subtree last. A child page number of 0, beyond the file,
// already read in this load (a loop, or two branches that join), or deeper than
// any table b-tree grows, is not followed: the walk shows "File is corrupted" and
// goes on with the next child. The row count skips such children silently.
// Reading each page at most once keeps a damaged tree whose pages all name the
// same child from being walked along exponentially many paths.
#include <vector>

#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"

namespace {

// A table b-tree whose interior pages had only two children each would need 64
// levels for 2^64 rows; nothing deeper is a tree.
constexpr size_t kMaxTreeDepth = 64;

constexpr int8_t kTableInteriorPage = 5;
constexpr int8_t kFirstLeafType = 11;

bool IsLeafType(uint8_t type) { return static_cast<int8_t>(type) >= kFirstLeafType; }
bool IsInteriorType(uint8_t type) { return static_cast<int8_t>(type) == kTableInteriorPage; }

// Marks `page` (1 .. page count) as read; false when it already was.
bool FirstVisit(std::vector<bool>& read, const PageGeometry& geometry, uint32_t page) {
  if (read.empty()) read.resize(static_cast<size_t>(geometry.page_count) + 1, false);
  if (read[page]) return false;
  read[page] = true;
  return true;
}

// The child page number of interior cell `index` of `page`.
uint32_t ReadChildPage(Reader& source, const PageGeometry& geometry, uint32_t page,
                       uint32_t index) {
  uint8_t pointer[2] = {0, 0};
  source.ReadAt(geometry.HeaderStart(page) + 12 + 2 * uint64_t{index}, pointer, 2);
  uint8_t child[4] = {0, 0, 0, 0};
  source.ReadAt(geometry.PageStart(page) + ReadBigEndian16(pointer), child, 4);
  return ReadBigEndian32(child);
}

class TableWalk {
 public:
  TableWalk(sqlite_ver3& parser, Host& host, Reader& source, int32_t column_count,
            int32_t key_marker, TextEncoding encoding)
      : parser_(parser),
        host_(host),
        source_(source),
        geometry_(parser.geometry()),
        column_count_(column_count),
        key_marker_(key_marker),
        decoder_(source, geometry_, host, encoding) {}

  void Run(uint32_t root, bool outermost) {
    outermost_ = outermost;
    if (outermost) {
      parser_.row_total = 0;
      total_ = parser_.CountTableRows(root);
      host_.SetProgressRange(total_);
      parser_.load_row_counter = 1;
    }
    Pass(root);
  }

 private:
  // The progress position a stopped pass leaves: the whole range from the
  // outermost pass, 0 from a nested one.
  void ReportStop() { host_.SetProgressPosition(path_.size() == 1 && outermost_ ? total_ : 0); }

  void Pass(uint32_t page) {
    if (host_.StopRequested()) return;
    if (!geometry_.IsPage(page) || path_.size() >= kMaxTreeDepth ||
        !FirstVisit(read_, geometry_, page)) {
      host_.ShowApplicationMessage(CString(kFileCorruptMessage));
      return;
    }
    if (!parser_.TextIsUtf8 && !parser_.TextIsUtf16 && !parser_.TextIsUtf16BigEndian) return;
    if (page > parser_.page_headers.size()) return;  // never scanned: nothing known of it
    const PageHeader& header = parser_.page_headers[page - 1];
    if (!header.valid) return;
    path_.push_back(page);
    if (IsLeafType(header.page_type))
      Leaf(page, header);
    else if (IsInteriorType(header.page_type))
      Interior(page, header);
    path_.pop_back();
  }

  void Leaf(uint32_t page, const PageHeader& header) {
    const std::vector<uint32_t> freeblocks =
        ReadFreeblockChain(source_, geometry_, page, header.first_freeblock);
    const std::vector<uint32_t> cells =
        ReadCellPointers(source_, geometry_.HeaderStart(page) + 8, header.cell_count);
    const std::vector<uint32_t> extents = ComputeCellExtents(cells, freeblocks);
    for (size_t j = 0; j < cells.size(); ++j) {
      if (host_.StopRequested()) return ReportStop();
      host_.SetProgressPosition(static_cast<uint64_t>(parser_.load_row_counter));
      ++parser_.load_row_counter;
      uint32_t extent = extents[j];
      if (extent == 0)
        extent = geometry_.usable_size > cells[j]
                     ? static_cast<uint32_t>(geometry_.usable_size - cells[j])
                     : 0;
      if (decoder_.Decode(page, cells[j], extent, column_count_, key_marker_) ==
          sqlite_ver3::RecordOutcome::PageAbandoned)
        return;
    }
  }

  void Interior(uint32_t page, const PageHeader& header) {
    for (uint32_t i = 0; i < header.cell_count; ++i) {
      if (host_.StopRequested()) return ReportStop();
      Pass(ReadChildPage(source_, geometry_, page, i));
    }
    Pass(header.right_most_pointer);
  }

  sqlite_ver3& parser_;
  Host& host_;
  Reader& source_;
  const PageGeometry& geometry_;
  int32_t column_count_;
  int32_t key_marker_;
  RecordDecoder decoder_;
  std::vector<uint32_t> path_;
  std::vector<bool> read_;  // pages already read in this load
  uint64_t total_ = 0;
  bool outermost_ = true;
};

// The silent count: cells of every table leaf page under `page`.
void CountPage(sqlite_ver3& parser, Reader& source, uint32_t page, std::vector<uint32_t>& path,
               std::vector<bool>& read) {
  const PageGeometry& geometry = parser.geometry();
  if (page == 0 || page > parser.page_headers.size() || !geometry.IsPage(page)) return;
  if (path.size() >= kMaxTreeDepth || !FirstVisit(read, geometry, page)) return;
  const PageHeader& header = parser.page_headers[page - 1];
  if (!header.valid) return;
  if (IsLeafType(header.page_type)) {
    parser.row_total += header.cell_count;
    return;
  }
  if (!IsInteriorType(header.page_type)) return;
  path.push_back(page);
  for (uint32_t i = 0; i < header.cell_count; ++i)
    CountPage(parser, source, ReadChildPage(source, geometry, page, i), path, read);
  CountPage(parser, source, header.right_most_pointer, path, read);
  path.pop_back();
}

}  // namespace

uint64_t sqlite_ver3::CountTableRows(uint32_t page) {
  Reader* source = main_window != nullptr ? main_window->ByteSource() : nullptr;
  if (source == nullptr) return row_total;
  std::vector<uint32_t> path;
  std::vector<bool> read;
  CountPage(*this, *source, page, path, read);
  return row_total;
}

void sqlite_ver3::LoadRows(const CString&, uint32_t root_page, int32_t column_count,
                           const char16_t*, int32_t key_marker) {
  if (main_window == nullptr || main_window->StopRequested()) return;
  Reader* source = main_window->ByteSource();
  if (source == nullptr || geometry_.page_size == 0) return;
  const TextEncoding encoding = TextIsUtf16            ? TextEncoding::Utf16LittleEndian
                                : TextIsUtf16BigEndian ? TextEncoding::Utf16BigEndian
                                                       : TextEncoding::Utf8;
  TableWalk walk(*this, *main_window, *source, column_count, key_marker, encoding);
  walk.Run(root_page, load_row_counter == 0);
}
