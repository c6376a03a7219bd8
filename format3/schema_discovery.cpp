/*
 * Finds the schema's statements by walking the schema b-tree from page 1 and handing each cell's
 * text to SchemaCatalog, so entries follow the walk's order. Run picks the start: page 1 as an
 * interior or leaf page, or only its right-most child for other low page types. When the file is
 * read without a header and page 1 is no table b-tree page, Run reads a journal or log copy of
 * page 1, then every other page that reads as a schema leaf. Visit turns away repeats, too-deep
 * pages and pages without a valid header. VisitChildren switches the Main pass to RightMost for
 * page 1's right-most child. ReadLeaf reads the cells, notes index roots and drives progress.
 */
#include "format3/schema_discovery.h"

#include <algorithm>

#include "catalog/sql_scan.h"
#include "format3/page_cells.h"
#include "format3/page_header_scan.h"
#include "file_access/page_view.h"
#include "format3/schema_record.h"

namespace {

constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;


CString Decimal(uint64_t value) { return platform::ToDecimalU(value); }

// UTF-16 text bytes as code units; an odd last byte forms a unit whose high byte
// is 0.
CString Utf16Units(const std::string& bytes, bool big_endian) {
  // Example: little-endian bytes "A", 0 give unit 0x0041; an odd last byte becomes the low byte in
  // either order, so big-endian bytes 0, "A", "B" give 0x0041 and 0x0042.
  CString text;
  text.reserve((bytes.size() + 1) / 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    const auto first = static_cast<uint8_t>(bytes[i]);
    const auto second = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : uint8_t{0};
    const uint8_t high = big_endian && i + 1 < bytes.size() ? first : second;
    const uint8_t low = big_endian && i + 1 < bytes.size() ? second : first;
    text.push_back(static_cast<char16_t>((high << 8) | low));
  }
  return text;
}

// Texts under page 1's right-most child in UTF-8 files: on a leaf page whose first
// freeblock lies at or before the start of its cell content area and which counts
// fragmented bytes, the keyword scan of each text starts as many bytes in as the
// size of the current freeblock, and the cursor moves along the freeblock chain,
// for as long as the freeblock it reaches still lies at or before that start.
class FreeblockSkip {
 public:
  // The skip is active only when asked to be, when the page type is nonzero and the header counts
  // fragmented bytes, and when the content start (0 meaning 65536) lies within the page.
  FreeblockSkip(Reader& source, const PageGeometry& geometry, uint64_t page,
                const PageHeader& header, bool active)
      : source_(source), geometry_(geometry), page_(page) {
    content_start_ = header.cell_content_start == 0 ? 65536 : header.cell_content_start;
    active_ = active && header.page_type != 0 && header.fragmented_bytes != 0 &&
              geometry.page_size > content_start_;
    if (active_) Load(header.first_freeblock);
  }

  // Where the keyword scan of the next text (of `length` bytes) starts.
  size_t Next(size_t length) {
    // Example: freeblocks at 200 (size 30, next 300) and 300 (size 10, next 0), content from 400:
    // the first text's scan starts min(30, length) in, the second's 10 in, and every later one's
    // at 0.
    if (!active_ || cursor_ == 0 || cursor_ > content_start_) return 0;
    // A size field of 32768 or more reads as negative and gives no skip.
    const size_t skip = size_ < 0 ? 0 : std::min(static_cast<size_t>(size_), length);
    // The chain only moves to higher offsets, so the cursor ends on every page.
    Load(next_ > cursor_ ? next_ : 0);
    return skip;
  }

 private:
  // Leaves the cursor at 0, which ends all skipping, when the offset is 0, when its four header
  // bytes would pass the usable area, or when they cannot be read.
  void Load(uint32_t offset) {
    cursor_ = 0;
    if (offset == 0 || uint64_t{offset} + 4 > geometry_.usable_size) return;
    PageView view(source_, page_, geometry_.PageStart(page_) + offset, 4);
    uint32_t next = 0, size = 0;
    if (!view.BigEndian16(0, next) || !view.BigEndian16(2, size)) return;
    cursor_ = offset;
    next_ = next;
    size_ = static_cast<int16_t>(size);
  }

  Reader& source_;
  const PageGeometry& geometry_;
  uint64_t page_;
  bool active_ = false;
  uint32_t content_start_ = 0;
  uint32_t cursor_ = 0;
  uint32_t next_ = 0;
  int16_t size_ = 0;
};

// Whether `text` is `kind` (ASCII) in any ASCII case.
bool IsWord(std::u16string_view text, std::string_view kind) {
  // The length check makes this a whole-word match: "indexes" is not "index".
  return text.size() == kind.size() && sqlscan::MatchesAt(text, 0, kind);
}

// Whether `text` is "index" in any ASCII case.
bool IsIndexType(std::u16string_view text) { return IsWord(text, "index"); }

// Whether `text` names a kind of schema object in any ASCII case.
bool IsSchemaKind(std::u16string_view text) {
  for (std::string_view kind : {"table", "index", "view", "trigger"})
    if (IsWord(text, kind)) return true;
  return false;
}

}  // namespace

SchemaDiscovery::SchemaDiscovery(sqlite_ver3& parser, ReadMonitor& monitor, Reader& source,
                                 const PageGeometry& geometry, TextBranch branch,
                                 std::span<const PageImage> images)
    : parser_(parser),
      monitor_(monitor),
      source_(source),
      geometry_(geometry),
      branch_(branch),
      catalog_(parser.catalog, monitor),
      images_(images) {}

void SchemaDiscovery::Run() {
  if (parser_.page_headers.empty()) return;
  const PageHeader& first = parser_.page_headers[0];
  const SchemaPass pass = branch_ == TextBranch::Utf8 ? SchemaPass::Main : SchemaPass::Wide;
  // Page 1 is marked visited first, so any child pointer back to it is logged as met again and not
  // read.
  visited_.insert(1);
  // Other pages are searched only when page 1 is not a valid table page; a valid page 1 is walked
  // even when the file is read without its header.
  if (parser_.reads_without_header() && !(first.valid && (first.page_type == kTableInterior || first.page_type == kTableLeaf))) {
    ReadImageOfPageOne(pass);
    ReadSurvivingLeaves(pass);
    return;
  }
  if (!first.valid) {
    Log(1, u"Page 1 has no b-tree header; no schema is read");
    return;
  }
  if (first.page_type == kTableInterior) {
    VisitChildren(1, first, 0, pass);
  } else if (static_cast<int8_t>(first.page_type) > 11) {
    ReadLeaf(1, first, pass);
  } else if (first.page_type < 8) {
    // Any other type below 8 is still taken to name a right-most child, which UTF-8 files read
    // under the RightMost pass.
    const uint64_t child = first.right_most_pointer;
    if (ChildIsPage(child, 1, true)) Visit(child, 1, pass == SchemaPass::Main ? SchemaPass::RightMost : pass);
  }
}

void SchemaDiscovery::Visit(uint64_t page, unsigned depth, SchemaPass pass) {
  // The repeat check comes first: a page too deep is still marked visited, and a page met again is
  // logged as a repeat at any depth.
  if (!visited_.insert(page).second) {
    Log(page, u"Schema page " + Decimal(page) + u" is met a second time and not read again");
    return;
  }
  if (depth > kMaxDepth) {
    Log(page, u"Schema page " + Decimal(page) + u" lies too deep in the schema tree and is not read");
    return;
  }
  // Pages past the scanned headers are dropped without a log line.
  if (page > parser_.page_headers.size()) return;  // never scanned
  const PageHeader& header = parser_.page_headers[page - 1];
  if (!header.valid) {
    Log(page, u"Schema page " + Decimal(page) + u" has no b-tree header and is not read");
    return;
  }
  // Any valid header other than a table interior one is read as a leaf.
  if (header.page_type == kTableInterior)
    VisitChildren(page, header, depth, pass);
  else
    ReadLeaf(page, header, pass);
}

void SchemaDiscovery::VisitChildren(uint64_t page, const PageHeader& header, unsigned depth,
                                    SchemaPass pass) {
  // Only pointers lying within the usable area are read, so a damaged cell count cannot read into
  // the next page.
  const uint64_t array_start = geometry_.HeaderStart(page) + header.Size();
  const uint32_t count = CellPointersOnPage(geometry_, page, array_start, header.cell_count);
  for (uint32_t cell : ReadCellPointers(source_, array_start, count)) {
    // A pointer whose four bytes lie outside the usable area reads as child 0,
    // which is no page.
    bool readable = false;
    const uint64_t child = ReadChildPointer(source_, geometry_, page, cell, readable);
    if (ChildIsPage(readable ? child : 0, page)) Visit(child, depth + 1, pass);
  }
  // Only page 1's right-most child switches to RightMost; pages below it inherit their parent's
  // pass, and page 1's other children keep Main.
  const SchemaPass right_pass = page == 1 && pass == SchemaPass::Main ? SchemaPass::RightMost : pass;
  if (ChildIsPage(header.right_most_pointer, page, page == 1))
    Visit(header.right_most_pointer, depth + 1, right_pass);
}

// Any value the geometry does not count as a page becomes a finding against the parent and is not
// visited; page 1's right-most child gets its own finding kind.
bool SchemaDiscovery::ChildIsPage(uint64_t child, uint64_t parent, bool root_right_most) {
  if (geometry_.IsPage(child)) return true;
  monitor_.Report({root_right_most ? FindingKind::SchemaBadRightMost : FindingKind::SchemaBadChild,
                   parent, 0,
                   u"Schema page " + Decimal(parent) + u" names child page " + Decimal(child) +
                       u", which is not a page of the file; it is skipped"});
  return false;
}

void SchemaDiscovery::ReadLeaf(uint64_t page, const PageHeader& header, SchemaPass pass) {
  const uint64_t array_start = geometry_.HeaderStart(page) + header.Size();
  const uint32_t count = CellPointersOnPage(geometry_, page, array_start, header.cell_count);
  const std::vector<uint32_t> cells = ReadCellPointers(source_, array_start, count);
  const std::vector<uint32_t> extents =
      ComputeCellExtents(cells, ReadFreeblockChain(source_, geometry_, page, header.first_freeblock));
  // The skip state belongs to this leaf and advances one step per text in cell order.
  FreeblockSkip skip(source_, geometry_, page, header,
                     branch_ == TextBranch::Utf8 && pass == SchemaPass::RightMost);
  // The range is this leaf's pointer count, set anew for each leaf read.
  monitor_.SetProgressRange(count);
  // Cells lie in the content area, after the pointer array; an offset into the
  // headers is a damaged pointer, not a record.
  const uint64_t content_floor = array_start - geometry_.PageStart(page) + 2 * uint64_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    SchemaCellText cell = cells[i] < content_floor
                              ? SchemaCellText{SchemaCellText::Status::NoText, {}, 0,
                                               u"its cell lies before the content area", std::nullopt}
                              : ReadSchemaCell(source_, geometry_, page, cells[i], extents[i]);
    // A cell without text is logged and skipped, and the progress position does not move for it.
    if (cell.status == SchemaCellText::Status::NoText) {
      Log(page, u"Schema cell " + Decimal(i) + u" on page " + Decimal(page) + u" is skipped: " +
                    CString(cell.reason));
      continue;
    }
    // The index root is noted before the read-error check, so a cell whose text failed to read
    // still yields its root.
    if (cell.fields) NoteIndexRoot(*cell.fields);
    if (cell.status == SchemaCellText::Status::ReadError) {
      monitor_.Report({FindingKind::ReadError, page, cells[i], {}});
      // The emptied text still goes on to the catalog.
      cell.bytes.clear();
    }
    // After the loop this holds the last text's length, capped at UINT32_MAX.
    parser_.last_text_length = static_cast<uint32_t>(std::min<size_t>(cell.bytes.size(), UINT32_MAX));
    const SchemaTextPlace place{page, i};
    if (branch_ == TextBranch::Utf8) {
      // Only UTF-8 texts consume the freeblock skip; UTF-16 texts are always scanned from their
      // start.
      const size_t scan_start = skip.Next(cell.bytes.size());
      catalog_.AddText(cell.bytes, cell.root_page, pass, scan_start, place);
    } else {
      catalog_.AddText(Utf16Units(cell.bytes, branch_ == TextBranch::Utf16BigEndian), cell.root_page,
                       0, place);
    }
    monitor_.SetProgressPosition(uint64_t{i} + 1);
  }
}

void SchemaDiscovery::ReadSurvivingLeaves(SchemaPass pass) {
  Log(1, u"Page 1 is no table b-tree page; the schema is looked for on the other pages");
  // Pages from 2 on are tried in order until a stop is requested, and each one read is marked
  // visited.
  for (uint64_t page = 2; page <= parser_.page_headers.size() && !monitor_.StopRequested(); ++page) {
    const PageHeader& header = parser_.page_headers[page - 1];
    if (!header.valid || header.page_type != kTableLeaf || !IsSchemaLeaf(page, header)) continue;
    Log(page, u"Page " + Decimal(page) + u" reads as a leaf of the schema tree page 1 rooted; its statements are read");
    visited_.insert(page);
    ReadLeaf(page, header, pass);
  }
}

const PageImage* ImageOfPageOne(std::span<const PageImage> images, uint64_t page_size) {
  // A log frame may be older or newer than the last commit, so the newest frame
  // serves only where the journal kept no copy.
  const PageImage* chosen = nullptr;
  for (const PageImage& image : images) {
    // Only page-1 images that have a file and exactly one page's size are candidates.
    if (image.page != 1 || image.file == nullptr || image.size != page_size) continue;
    const bool journal = image.source == RowSource::RollbackJournal;
    // Any journal image replaces the choice, so the last journal image met wins; without one, the
    // log frame with the highest number wins.
    if (chosen == nullptr || journal || (chosen->source != RowSource::RollbackJournal && image.number > chosen->number))
      chosen = &image;
  }
  return chosen;
}

void SchemaDiscovery::ReadImageOfPageOne(SchemaPass pass) {
  const PageImage* chosen = ImageOfPageOne(images_, geometry_.page_size);
  if (chosen == nullptr) return;
  PageView view(*chosen->file, 1, chosen->offset, geometry_.page_size);
  if (view.data() == nullptr || view.size() != geometry_.page_size) return;
  // The image alone, as a file of one page: the leaf's cells and whatever of a
  // spilled statement lies on it.
  const std::vector<uint8_t> bytes(view.data(), view.data() + view.size());
  Reader_Memory image_source(bytes.data(), bytes.size());
  // Base 0 and a count of one make page 1 start at offset 0 of the copy, with its b-tree header
  // 100 bytes in.
  PageGeometry image_geometry = geometry_;
  image_geometry.base = 0;
  image_geometry.page_count = 1;
  image_geometry.file_size = bytes.size();
  PageView image_view(image_source, 1, 0, bytes.size());
  PageHeader header;
  if (!ReadPageHeader(image_view, 100, header) || header.page_type != kTableLeaf) return;
  Log(1, u"Page 1 is lost; the schema is read from the copy of it that " +
             CString(chosen->source == RowSource::RollbackJournal ? u"the rollback journal" : u"the write-ahead log") +
             u" kept");
  // A separate discovery over the copy has its own visited set but writes into the same parser's
  // catalog and fields.
  SchemaDiscovery image_read(parser_, monitor_, image_source, image_geometry, branch_);
  image_read.ReadLeaf(1, header, pass);
}

bool SchemaDiscovery::IsSchemaLeaf(uint64_t page, const PageHeader& header) {
  const uint64_t array_start = geometry_.HeaderStart(page) + header.Size();
  const uint32_t count = CellPointersOnPage(geometry_, page, array_start, header.cell_count);
  // A page with no readable pointers is never taken for a schema leaf.
  if (count == 0) return false;
  const std::vector<uint32_t> cells = ReadCellPointers(source_, array_start, count);
  const std::vector<uint32_t> extents =
      ComputeCellExtents(cells, ReadFreeblockChain(source_, geometry_, page, header.first_freeblock));
  const uint64_t content_floor = array_start - geometry_.PageStart(page) + 2 * uint64_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    // One stray cell rejects the whole page, so a data leaf that happens to hold one text-like
    // cell is not read as schema.
    if (cells[i] < content_floor) return false;
    const SchemaCellText cell = ReadSchemaCell(source_, geometry_, page, cells[i], extents[i]);
    if (cell.status != SchemaCellText::Status::Text || !cell.fields) return false;
    const CString kind = Decoded(cell.fields->type);
    // An empty text passes only when the type is "index"; any other text must begin with "CREATE "
    // at its first byte, in any ASCII case.
    const bool statement = cell.bytes.empty() ? IsIndexType(kind) : sqlscan::MatchesAt(std::u16string_view(Decoded(cell.bytes)), 0, "CREATE ");
    // The root page must also lie between 0 and the file's page count.
    if (!IsSchemaKind(kind) || !statement || cell.fields->root_page < 0 ||
        static_cast<uint64_t>(cell.fields->root_page) > geometry_.page_count)
      return false;
  }
  return true;
}

CString SchemaDiscovery::Decoded(const std::string& bytes) const {
  if (branch_ == TextBranch::Utf8) return platform::Utf8ToUtf16(bytes);
  return Utf16Units(bytes, branch_ == TextBranch::Utf16BigEndian);
}

void SchemaDiscovery::NoteIndexRoot(const SchemaCellText::RowFields& fields) {
  // Only index rows whose root page lies from 1 to UINT32_MAX are noted, under the table name the
  // row gives.
  if (fields.root_page <= 0 || fields.root_page > int64_t{UINT32_MAX} || !IsIndexType(Decoded(fields.type)))
    return;
  parser_.index_roots.push_back({Decoded(fields.table), static_cast<uint32_t>(fields.root_page)});
}
