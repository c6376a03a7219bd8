#include "format3/recovery_scan.h"

#include <algorithm>
#include <limits>

#include "file_access/page_view.h"
#include "format3/database_header.h"
#include "format3/page_cells.h"
#include "format3/page_header_scan.h"
#include "format3/varint.h"

namespace {

constexpr uint8_t kTableInterior = 5;
constexpr uint8_t kTableLeaf = 13;
constexpr size_t kMaxTreeDepth = 64;
constexpr int32_t kNotYetAttributed = -3;
// Freed-cell rebuilds per page, each against one table: far more than the freed
// cells a page of the largest size can hold against a few tables.
constexpr uint32_t kRebuildsPerPage = 8192;
// Places a record may start that the carving of one page tries: each byte of the
// largest page a few times over (a merged free block is searched for the start of
// its second record, then carved on from there).
constexpr uint32_t kAnchorStepsPerPage = 4 * 65536;
// Live records' prints (8 bytes each) kept in all: 256 MiB; the rows of larger
// tables are not compared with the live ones by their values.
constexpr size_t kMaxLivePrints = size_t{1} << 25;

// Keeps a copy of the one row a decoder hands over.
class CaptureSink final : public RowSink {
 public:
  explicit CaptureSink(RecordRow& row) : row_(row) {}
  void Accept(const RecordRow& row) override {
    row_ = row;
    got_ = true;
  }
  bool got() const { return got_; }

 private:
  RecordRow& row_;
  bool got_ = false;
};

bool IsBtreeType(uint8_t type) { return type == 2 || type == 5 || type == 10 || type == 13; }

// A freelist trunk's page numbers lie at offsets 8 + 4i. Where a run of at least
// two of them (each a page of the file, none 0) starts at the first such offset at
// or after `from`: one past the run's last, else 0 (no run, or none ending before
// `end`). In a file of fewer than 2^24 pages a cell cannot be read as one: its
// first byte, a payload length, is not 0.
uint32_t StaleTrunkListEnd(const PageBytes& bytes, uint32_t from, uint32_t end, uint64_t pages) {
  constexpr uint32_t kMinimumRun = 2;
  uint32_t at = std::max<uint32_t>(8, (from + 3) / 4 * 4);
  const uint32_t start = at;
  while (at + 4 <= end) {
    const uint32_t number = ReadBigEndian32(bytes.data + at);
    if (number == 0 || number > pages) break;
    at += 4;
  }
  return at - start >= 4 * kMinimumRun && at < end ? at : 0;
}

// Where the bytes a freelist trunk wrote end (at least 8: its next trunk and leaf
// count; `bytes.size` is at least 8): after its leaf numbers, or after the stale
// ones past them, as a leaf taken from the list leaves the last slot as it was.
uint32_t TrunkListEnd(const PageBytes& bytes, uint64_t pages) {
  const uint64_t leaves = std::min<uint64_t>(ReadBigEndian32(bytes.data + 4), (bytes.size - 8) / 4);
  return std::max(static_cast<uint32_t>(8 + 4 * leaves), StaleTrunkListEnd(bytes, 8, bytes.size, pages));
}

// 64-bit FNV-1a over a row's table, row id and values: rows of side-file images
// are told apart by it. Two different rows share one only by a 1 in 2^64 chance.
class Fingerprint {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
  }
  template <typename T>
  void AddField(T value) { Add(&value, sizeof value); }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

uint64_t RowFingerprint(int32_t table, const RecordRow& row) {
  Fingerprint print;
  print.AddField(table);
  print.AddField(row.has_row_id);
  print.AddField(row.row_id);
  for (const Value& value : row.values) {
    print.AddField(static_cast<uint8_t>(value.type));
    switch (value.type) {
      case ValueType::Integer: print.AddField(value.integer); break;
      case ValueType::Real: print.AddField(value.real); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const std::string_view bytes = row.BytesOf(value);
        print.AddField(bytes.size());
        print.Add(bytes.data(), bytes.size());
        break;
      }
      case ValueType::Null:
      case ValueType::Absent: break;
    }
  }
  return print.value();
}

}  // namespace

// The cells of the table leaves among the file's pages that `counted` accepts.
template <typename Counted>
size_t RecoveryScan::LeafCells(Counted counted) const {
  size_t cells = 0;
  const uint64_t pages = PagesExamined();
  for (uint64_t page = 1; page <= pages; ++page) {
    const PageHeader& header = parser_.page_headers[page - 1];
    if (header.page_type == kTableLeaf && counted(page)) cells += header.cell_count;
  }
  return cells;
}

RecoveryScan::RecoveryScan(const sqlite_ver3& parser, Reader& source, ReadMonitor& monitor,
                           std::span<const PageImage> images, std::shared_ptr<const Reader> shared_source)
    : parser_(parser),
      source_(source),
      monitor_(monitor),
      images_(images),
      geometry_(parser.geometry()),
      carver_(parser.geometry().usable_size, parser.text_encoding()),
      decoder_(source, parser.geometry(), quiet_, parser.text_encoding()),
      dropped_schema_(parser.catalog),
      found_(parser.catalog) {
  if (shared_source.get() == &source) places_.file = std::move(shared_source);
  const std::vector<CatalogTable>& tables = parser.catalog.tables;
  tables_.resize(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const CatalogTable& table = tables[i];
    tables_[i].shape = ShapeOfTable(table, static_cast<int32_t>(i));
    tables_[i].layout = RecordLayout::Of(table);
    tables_[i].root = table.root_page;
    // WITHOUT ROWID tables keep their rows in index pages, virtual ones none.
    if (table.is_virtual || table.without_rowid || table.columns.empty() || table.root_page == 0)
      continue;
    eligible_.push_back(static_cast<int32_t>(i));
    max_columns_ = std::max(max_columns_, table.columns.size());
  }
  printed_tables_.assign(tables.size(), 0);
  for (int32_t table : eligible_) printed_tables_[static_cast<size_t>(table)] = 1;
  schema_shape_ = static_cast<int32_t>(tables_.size());
  const CatalogTable schema = DroppedSchema::SchemaTable();
  tables_.push_back(Candidate{ShapeOfTable(schema, schema_shape_), RecordLayout::Of(schema), schema.root_page});
}

std::unique_ptr<RecoveredData> RecoveryScan::Run() {
  // A lost header's freelist fields would send the census to pages at random.
  DatabaseHeader header;
  if (!parser_.reads_without_header() && !header.Read(source_, geometry_.base)) {
    // Taken as a lost header: no freelist chains to follow.
    monitor_.Report(HeaderUnreadable(FindingKind::Logged, geometry_.base,
                                     u"the pages are searched without its freelist"));
    header = DatabaseHeader();
  }
  ReserveLivePrints();
  census_.Take(source_, geometry_, parser_.page_headers, header, parser_.catalog, monitor_, &parser_.claims(),
               nullptr, this);
  SettleLivePrints();
  subtrees_.Find(source_, geometry_, parser_.page_headers, census_);
  subtree_tables_.assign(subtrees_.count(), kNotYetAttributed);
  // Each freelist leaf belongs to one chain: the two passes over the freelist
  // follow no more steps than that, however the chains' pointers loop.
  overflow_steps_left_ = 2 * PagesExamined();
  FindDroppedTables();

  const uint64_t pages = PagesExamined();
  bool complete = RecoveryPageLoop(monitor_, pages + images_.size()).Run(pages, *this);

  if (complete) ExamineImages(complete);
  DropCopiesOfLiveRows();

  auto data = found_.Finish(complete);
  NoteRowsFound(monitor_, *data);
  if (copies_of_live_rows_ > 0)
    monitor_.Note(platform::ToDecimalU(copies_of_live_rows_) +
                  u" records found outside the live tables are copies of live rows (same values, and the "
                  u"same row id where it was kept) and are not shown as recovered");
  return data;
}

uint64_t RecoveryScan::PagesExamined() const {
  return std::min<uint64_t>(geometry_.page_count, parser_.page_headers.size());
}

void RecoveryScan::RenewBudgets() {
  rebuilds_left_ = kRebuildsPerPage;
  anchor_steps_left_ = kAnchorStepsPerPage;
}

PageTask RecoveryScan::TaskOf(uint64_t page) const { return CensusTask(census_, page); }

void RecoveryScan::BeforePage(uint32_t page, bool last) {
  if (!last) PrefetchPage(page + 1);
  RenewBudgets();
}

void RecoveryScan::FindDroppedTables() {
  const uint64_t pages = PagesExamined();
  if (pages == 0) return;
  const std::vector<int32_t> live_tables = std::move(eligible_);
  eligible_ = {schema_shape_};
  schema_pass_ = true;
  RenewBudgets();
  constexpr uint32_t kSchemaRoot = 1;
  const auto header_start =
      static_cast<uint32_t>(geometry_.HeaderStart(kSchemaRoot) - geometry_.PageStart(kSchemaRoot));
  CarveSchemaLeaf(kSchemaRoot);
  for (uint64_t page = 2; page <= pages && !monitor_.StopRequested(); ++page) {
    RenewBudgets();
    const auto number = static_cast<uint32_t>(page);
    if (census_.use(page) == PageUse::FreelistLeaf) ExamineLoosePage(number, RowSource::FreelistPage);
    if (census_.use(page) == PageUse::FreelistTrunk) ExamineTrunk(number);
    if (census_.use(page) == PageUse::TableTree && census_.owner(page) == kSchemaTreeOwner)
      CarveSchemaLeaf(number);
  }
  for (const PageImage& image : images_) {
    if (image.page != kSchemaRoot || image.file == nullptr || image.size != geometry_.page_size) continue;
    RenewBudgets();
    PageView image_view(*image.file, image.page, image.offset, geometry_.usable_size);
    if (image_view.data() == nullptr || image_view.size() < geometry_.usable_size) continue;
    PageHeader header;
    if (!ReadPageHeader(image_view, header_start, header) || header.page_type != kTableLeaf) continue;
    const PageBytes image_bytes{image_view.data(), static_cast<uint32_t>(image_view.size())};
    ExamineLeaf(Leaf{image_bytes, header, header_start, image.number, image.source}, kNoOwner);
  }
  schema_pass_ = false;
  eligible_ = live_tables;

  DatabaseCatalog dropped = dropped_schema_.Take();
  for (const CatalogTable& table : dropped.tables) {
    const auto index = static_cast<int32_t>(tables_.size());
    tables_.push_back(Candidate{ShapeOfTable(table, index), RecordLayout::Of(table), table.root_page});
    monitor_.Note(u"Dropped table " + table.name + u" found in the schema's free space (root page " +
                  platform::ToDecimalU(table.root_page) + u")");
    if (table.without_rowid || table.is_virtual || table.columns.empty()) continue;
    eligible_.push_back(index);
    max_columns_ = std::max(max_columns_, table.columns.size());
  }
  found_.SetDropped(std::move(dropped));
}

// A leaf of a schema tree that outgrew page 1: its free space holds the schema
// rows freed on it, as page 1's does.
void RecoveryScan::CarveSchemaLeaf(uint32_t page) {
  const PageHeader& header = parser_.page_headers[page - 1];
  if (header.page_type != kTableLeaf) return;
  PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  if (bytes.data == nullptr) return;
  const auto header_start = static_cast<uint32_t>(geometry_.HeaderStart(page) - geometry_.PageStart(page));
  CarveFreeSpace(Leaf{bytes, header, header_start, page, RowSource::FreeBlock}, eligible_);
}

int32_t RecoveryScan::DroppedTableRootedAt(uint32_t page) const {
  for (size_t i = static_cast<size_t>(schema_shape_) + 1; i < tables_.size(); ++i) {
    if (tables_[i].root == page) return static_cast<int32_t>(i);
  }
  return kNoOwner;
}

// Trunk layout: next trunk page (4 bytes), leaf count n (4 bytes), n leaf page
// numbers (4 bytes each); the rest of the page is as the page it was left it. Its
// cells are found by carving, their pointers being among the overwritten bytes.
void RecoveryScan::ExamineTrunk(uint32_t page) {
  PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  if (bytes.data == nullptr || bytes.size < 8 || eligible_.empty()) return;
  const uint32_t overwritten =
      TrunkListEnd(bytes, PagesExamined());
  const int32_t owner = schema_pass_ ? kNoOwner : DroppedTableRootedAt(page);
  // A cell the list reaches into has lost its first bytes as a freed cell loses
  // them to a free block header: read from 4 bytes before the list's end.
  CarveRegion(bytes, page, PlaceOf(page, bytes), overwritten - 4, bytes.size, true,
              owner >= 0 ? std::vector<int32_t>{owner} : eligible_, RowSource::FreelistPage);
}

// The side files' page images, after the file's own pages (progress goes on from
// there). `complete` turns false when a stop request ends the search.
void RecoveryScan::ExamineImages(bool& complete) {
  const uint64_t pages = PagesExamined();
  for (size_t i = 0; i < images_.size(); ++i) {
    if (monitor_.StopRequested()) {
      complete = false;
      monitor_.Note(u"The search for recoverable rows was stopped at page image " + platform::ToDecimalU(i + 1) +
                    u" of the side files; the rows found until then are kept");
      return;
    }
    RecoveryPageLoop::ReportProgress(monitor_, pages + i + 1);
    RenewBudgets();
    ExamineImage(images_[i]);
  }
  if (images_of_other_size_ > 0)
    monitor_.Note(platform::ToDecimalU(images_of_other_size_) +
                  u" page images of the side files have another page size than the database and are not searched");
}

// Free blocks and cells lie at scattered offsets of a page, and the free block
// chain is read one link after the other: without the page in the cache each link
// waits for memory in turn. Asking for the whole page ahead lets those reads run
// while the page before is carved. Only a hint, no byte is read: a source that does
// not hold the whole page in memory (MemoryAt's bound) gets none.
void RecoveryScan::PrefetchPage(uint32_t page) const {
  constexpr uint64_t kCacheLine = 64;
  const uint8_t* bytes = source_.MemoryAt(geometry_.PageStart(page), geometry_.usable_size);
  if (bytes == nullptr) return;
  for (uint64_t at = 0; at < geometry_.usable_size; at += kCacheLine) __builtin_prefetch(bytes + at);
}

// A live table leaf: its free blocks and unallocated space. Page layout after the
// b-tree header (see row_extraction.cpp): cell pointer array of 2-byte offsets,
// unallocated space, cell content; free blocks inside the content area.
void RecoveryScan::ExamineLivePage(uint32_t page, int32_t owner) {
  const PageHeader& header = parser_.page_headers[page - 1];
  const bool leaf = header.page_type == kTableLeaf;
  if (!leaf && header.page_type != kTableInterior) return;
  if (std::find(eligible_.begin(), eligible_.end(), owner) == eligible_.end()) return;
  PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  if (bytes.data == nullptr) return;
  const auto header_start = static_cast<uint32_t>(geometry_.HeaderStart(page) - geometry_.PageStart(page));
  // A page one table freed and another took still holds the first one's freed
  // cells: they go to the table whose shape they fit, the page's owner first.
  preferred_ = owner;
  const Leaf examined{bytes, header, header_start, page, RowSource::FreeBlock, PlaceOf(page, bytes)};
  // An interior page was a leaf before it: a root that outgrew its page kept the
  // leaf's old cells below its new content, until the children's keys filled it.
  // They are its own table's: only that table is tried there.
  if (leaf)
    CarveFreeSpace(examined, eligible_);
  else
    CarveUnallocated(examined, header_start + header.Size() + 2 * uint64_t{header.cell_count},
                     std::vector<int32_t>{owner});
  preferred_ = kNoOwner;
}

// A leaf's unallocated space (from the end of its cell pointer array to its cell
// content start) and its free space in the content area, each carved for rows of
// `tables`. Where the leaf's cells are plausible, the free space is what they leave
// (free_space_map.h): a chain altered to lead into a cell neither gives that cell
// as freed nor hides the freeblocks after it. Otherwise the chain's blocks. The
// unallocated space goes last: it may hold the leftovers of a page rebuilt long
// ago, whose many stale pieces can use up the page's budgets, while the free
// blocks hold the cells freed most recently.
void RecoveryScan::CarveFreeSpace(const Leaf& leaf, const std::vector<int32_t>& tables) {
  const uint64_t array_end = leaf.header_start + 8 + 2 * uint64_t{leaf.header.cell_count};
  CarveContentFreeSpace(leaf, array_end, tables);
  RenewBudgets();
  CarveUnallocated(leaf, array_end, tables);
}

void RecoveryScan::CarveUnallocated(const Leaf& page, uint64_t array_end, const std::vector<int32_t>& tables) {
  const uint64_t content = page.header.cell_content_start == 0 ? 65536 : page.header.cell_content_start;
  if (array_end >= content || content > page.bytes.size) return;
  // A page that was a freelist trunk before it was taken again keeps the tail of
  // the trunk's page number list after its new header: the cell the list reached
  // into lost its first bytes as a freed cell loses them to a free block header.
  const uint32_t list_end =
      StaleTrunkListEnd(page.bytes, static_cast<uint32_t>(array_end), static_cast<uint32_t>(content),
                        PagesExamined());
  if (list_end != 0)
    CarveRegion(page.bytes, page.origin, page.place, list_end - 4, static_cast<uint32_t>(content), true, tables,
                page.source);
  else
    CarveRegion(page.bytes, page.origin, page.place, static_cast<uint32_t>(array_end), static_cast<uint32_t>(content),
                false, tables, page.source);
}

void RecoveryScan::CarveContentFreeSpace(const Leaf& leaf, uint64_t array_end, const std::vector<int32_t>& tables) {
  const PageBytes& bytes = leaf.bytes;
  const PageHeader& header = leaf.header;
  // The chain is read into a member: carving a block does not read another chain.
  ReadFreeblockChain(bytes.data, bytes.size, geometry_.usable_size, header.first_freeblock, freeblocks_);
  if (array_end <= bytes.size) {
    cell_offsets_.resize(header.cell_count);
    for (uint32_t i = 0; i < header.cell_count; ++i)
      cell_offsets_[i] = ReadBigEndian16(bytes.data + leaf.header_start + 8 + 2 * i);
    free_space_.Build(bytes.data, bytes.size, geometry_.usable_size, array_end, header.cell_content_start,
                      cell_offsets_, freeblocks_);
    if (free_space_.cells_plausible()) {
      free_space_.FreeRegions(free_regions_);
      for (const FreeSpaceMap::Region& region : free_regions_)
        CarveRegion(bytes, leaf.origin, leaf.place, region.begin, region.end, region.freed_start, tables,
                    leaf.source);
      return;
    }
  }
  for (uint32_t block : freeblocks_) {
    if (block + 4 > bytes.size) break;
    const uint32_t size = ReadBigEndian16(bytes.data + block + 2);
    if (size < 4 || size > bytes.size - block) continue;
    CarveRegion(bytes, leaf.origin, leaf.place, block, block + size, true, tables, leaf.source);
  }
}

// A page no live tree reaches, or one on the freelist. With no table to fit (the
// schema lost with page 1), its intact cells still come back, as lost and found.
void RecoveryScan::ExamineLoosePage(uint32_t page, RowSource source) {
  const PageHeader& header = parser_.page_headers[page - 1];
  // Only table leaves hold rows; a type byte that is no b-tree type may be a torn
  // leaf, which the cell checks sort out.
  if (header.page_type != kTableLeaf && IsBtreeType(header.page_type)) return;
  PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  if (bytes.data == nullptr) return;
  const auto header_start = static_cast<uint32_t>(geometry_.HeaderStart(page) - geometry_.PageStart(page));
  int32_t owner = kNoOwner;
  if (source == RowSource::OrphanPage)
    owner = SubtreeTable(subtrees_.SubtreeOf(page));
  else if (!schema_pass_)
    owner = DroppedTableRootedAt(page);
  ExamineLeaf(Leaf{bytes, header, header_start, page, source, PlaceOf(page, bytes)}, owner);
}

// A page image of a side file: a table leaf as some earlier or later write left it.
// The page it is an image of tells which table it belonged to where the shown
// database still gives that page to a table and the image's cells fit it.
void RecoveryScan::ExamineImage(const PageImage& image) {
  if (image.file == nullptr || image.page <= 1) return;  // page 1 holds the schema
  if (image.size != geometry_.page_size) {
    ++images_of_other_size_;
    return;
  }
  PageView view(*image.file, image.page, image.offset, geometry_.usable_size);
  if (view.data() == nullptr || view.size() < geometry_.usable_size) return;
  const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
  PageHeader header;
  if (!ReadPageHeader(view, 0, header) || header.page_type != kTableLeaf) return;
  const int32_t owner = census_.use(image.page) == PageUse::TableTree ? census_.owner(image.page) : kNoOwner;
  image_ = &image;
  ExamineLeaf(Leaf{bytes, header, 0, image.number, image.source}, owner);
  image_ = nullptr;
}

// A leaf's own cells first, then its free space.
void RecoveryScan::ExamineLeaf(const Leaf& leaf, int32_t owner) {
  const PageBytes& bytes = leaf.bytes;
  const PageHeader& header = leaf.header;
  const bool torn = header.page_type != kTableLeaf;
  std::vector<RecordCandidate> cells;
  if (!ReadLeafCells(leaf, cells)) return;
  // A torn type byte over anything but a leaf's cells: not a leaf after all.
  if (torn && cells.size() * 2 < header.cell_count) return;
  if (torn && cells.empty()) return;

  const int32_t table = FitsEvery(bytes, cells, owner) ? owner : Attribute(bytes, cells);
  for (const RecordCandidate& cell : cells) {
    const bool fits = table >= 0 && carver_.FitOf(bytes, cell, tables_[table].shape) != Fit::Contradicts;
    const TableShape any = AnyShape(cell.types.size());
    if (!fits && carver_.FitOf(bytes, cell, any) == Fit::Contradicts) continue;
    RecordLayout layout;
    layout.column_count = static_cast<int32_t>(cell.types.size());
    const PackedRows::Places* places = nullptr;
    if (!ReadCell(leaf, cell, fits ? tables_[table].shape : any, fits ? tables_[table].layout : layout, places))
      continue;
    row_.has_row_id = true;
    row_.row_id = cell.row_id;
    if (fits)
      Emit(row_, table, leaf.source, leaf.origin, cell.offset, places);
    else
      EmitLost(row_, leaf.source, leaf.origin, cell.offset, places);
  }

  if (torn) return;
  CarveFreeSpace(leaf, table >= 0 ? std::vector<int32_t>{table} : eligible_);
}

bool RecoveryScan::ReadLeafCells(const Leaf& leaf, std::vector<RecordCandidate>& cells) const {
  const PageBytes& bytes = leaf.bytes;
  const uint64_t array_end = leaf.header_start + 8 + 2 * uint64_t{leaf.header.cell_count};
  if (array_end > bytes.size) return false;
  for (uint32_t i = 0; i < leaf.header.cell_count; ++i) {
    const uint32_t pointer = ReadBigEndian16(bytes.data + leaf.header_start + 8 + 2 * i);
    if (pointer < array_end || pointer >= bytes.size) continue;
    RecordCandidate cell;
    if (carver_.ReadIntactCell(bytes, pointer, bytes.size, std::max<size_t>(max_columns_, 64), true, cell))
      cells.push_back(std::move(cell));
  }
  return true;
}

// The table the cells of a whole orphan subtree fit best: most cells that fit, then
// most that fit exactly; kNoOwner when none fits or two tables tie. Worked out once
// per subtree, when the scan meets its first leaf.
int32_t RecoveryScan::SubtreeTable(uint32_t subtree) {
  if (subtree == OrphanSubtrees::kNone) return kNoOwner;
  int32_t& table = subtree_tables_[subtree - 1];
  if (table != kNotYetAttributed) return table;
  struct Count {
    size_t fits = 0;
    size_t exact = 0;
    bool operator>(const Count& other) const {
      return fits != other.fits ? fits > other.fits : exact > other.exact;
    }
  };
  std::vector<Count> counts(eligible_.size());
  std::vector<RecordCandidate> cells;
  for (uint32_t page : subtrees_.LeavesOf(subtree)) {
    PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
    const PageBytes bytes{view.data(), static_cast<uint32_t>(view.size())};
    if (bytes.data == nullptr) continue;
    const auto header_start = static_cast<uint32_t>(geometry_.HeaderStart(page) - geometry_.PageStart(page));
    cells.clear();
    if (!ReadLeafCells(Leaf{bytes, parser_.page_headers[page - 1], header_start, page, RowSource::OrphanPage},
                       cells))
      continue;
    for (size_t i = 0; i < eligible_.size(); ++i) {
      for (const RecordCandidate& cell : cells) {
        const Fit fit = carver_.FitOf(bytes, cell, tables_[eligible_[i]].shape);
        counts[i].fits += fit != Fit::Contradicts ? 1 : 0;
        counts[i].exact += fit == Fit::Exact ? 1 : 0;
      }
    }
  }
  table = kNoOwner;
  Count best;
  bool tie = false;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] > best) {
      best = counts[i];
      table = eligible_[i];
      tie = false;
    } else if (best.fits > 0 && !(best > counts[i])) {
      tie = true;
    }
  }
  if (tie) table = kNoOwner;
  return table;
}

// A cell's values into row_. A cell that spills is read through its overflow chain
// in the file; one of a side-file image only up to its local end (the chain its
// pointer names may since have been freed and reused), the rest left absent.
bool RecoveryScan::ReadCell(const Leaf& leaf, const RecordCandidate& cell, const TableShape& shape,
                            const RecordLayout& layout, const PackedRows::Places*& places) {
  places = nullptr;
  if (!cell.spills) {
    places = BuildPlacedRow(leaf.bytes, leaf.place, cell, shape);
    return true;
  }
  if (image_ == nullptr) return DecodeSpilling(static_cast<uint32_t>(leaf.origin), cell.offset, layout, row_);
  RecordCandidate local = cell;
  local.end -= 4;  // the overflow page number
  carver_.BuildRow(leaf.bytes, local, shape, row_);
  row_.complete = false;
  return true;
}

bool RecoveryScan::FitsEvery(const PageBytes& bytes, const std::vector<RecordCandidate>& cells,
                             int32_t table) const {
  if (std::find(eligible_.begin(), eligible_.end(), table) == eligible_.end()) return false;
  for (const RecordCandidate& cell : cells) {
    if (carver_.FitOf(bytes, cell, tables_[table].shape) == Fit::Contradicts) return false;
  }
  return true;
}

int32_t RecoveryScan::BestFit(const PageBytes& bytes, const RecordCandidate& cell,
                              const std::vector<int32_t>& tables) const {
  if (preferred_ >= 0 && carver_.FitOf(bytes, cell, tables_[preferred_].shape) != Fit::Contradicts)
    return preferred_;
  int32_t best = -1;
  Fit best_fit = Fit::Contradicts;
  bool tie = false;
  for (int32_t table : tables) {
    if (table == preferred_) continue;
    const Fit fit = carver_.FitOf(bytes, cell, tables_[table].shape);
    if (fit == Fit::Contradicts) continue;
    if (fit > best_fit) {
      best = table;
      best_fit = fit;
      tie = false;
    } else if (fit == best_fit) {
      tie = true;
    }
  }
  return tie ? -1 : best;
}

bool RecoveryScan::RebuildAny(const PageBytes& bytes, uint32_t at, uint32_t end,
                              const std::vector<int32_t>& tables, RecordCarver::Ending ending,
                              RecordCandidate& out, int32_t& table) {
  table = -1;
  if (preferred_ >= 0 && rebuilds_left_ > 0) {
    --rebuilds_left_;
    if (carver_.RebuildFreedCell(bytes, at, end, tables_[preferred_].shape, ending, out)) {
      table = preferred_;
      return true;
    }
  }
  for (int32_t candidate : tables) {
    if (candidate == preferred_) continue;
    if (rebuilds_left_ == 0) return false;
    --rebuilds_left_;
    if (!carver_.RebuildFreedCell(bytes, at, end, tables_[candidate].shape, ending, attempt_)) continue;
    if (table >= 0) return false;  // two tables fit the same bytes: neither is sure
    table = candidate;
    out = attempt_;
  }
  return table >= 0;
}

void RecoveryScan::CarveRegion(const PageBytes& bytes, uint64_t page, uint64_t place, uint32_t begin, uint32_t end,
                               bool freed_start, const std::vector<int32_t>& tables,
                               RowSource source) {
  if (end > bytes.size || begin >= end) return;
  size_t max_types = 0;
  for (int32_t table : tables) max_types = std::max(max_types, tables_[table].shape.slots.size());
  const Region region{bytes, page, place, tables, source, max_types, end, ++regions_carved_};
  uint32_t next = 0;
  if (freed_start && CarveFreed(region, begin, end, next)) {
    CarveRecords(region, next, end, 0);
    return;
  }
  CarveRecords(region, freed_start ? begin + 4 : begin, end, 0);
}

bool RecoveryScan::IntactAt(const Region& region, uint32_t at, uint32_t end, RecordCandidate& out,
                            int32_t& table) const {
  if (!carver_.ReadIntactCell(region.bytes, at, end, region.max_types, true, out)) return false;
  table = BestFit(region.bytes, out, region.tables);
  return table >= 0;
}

// Cheap: an intact cell of one of the tables, or a free block header (perhaps a
// stale one, left inside a block that grew over it). Either may reach past the
// region: a live cell written since may have taken its tail.
bool RecoveryScan::RecordMayStartAt(const Region& region, uint32_t at, uint32_t end) {
  if (at == end) return true;
  uint32_t size = 0;
  if (carver_.LooksLikeFreeblock(region.bytes, at, region.bytes.size, size)) return true;
  if (!carver_.ReadIntactCell(region.bytes, at, region.bytes.size, region.max_types, false, probe_)) return false;
  // Only the values inside the region are the cell's for sure.
  probe_.end = std::min(probe_.end, end);
  return BestFit(region.bytes, probe_, region.tables) >= 0;
}

void RecoveryScan::EmitCarved(const Region& region, const RecordCandidate& found, int32_t table) {
  carved_print_ = PrintToCompare(table, region.bytes, found);
  const PackedRows::Places* places = nullptr;
  if (found.spills)
    BuildSpilled(region.bytes, found, tables_[table].shape);
  else
    places = BuildPlacedRow(region.bytes, region.place, found, tables_[table].shape);
  Emit(row_, table, region.source, region.page, found.offset, places);
  carved_print_ = 0;
}

uint64_t RecoveryScan::PlaceOf(uint32_t page, const PageBytes& bytes) const {
  if (places_.file == nullptr || image_ != nullptr || bytes.data == nullptr) return kNotInFile;
  const uint64_t start = geometry_.PageStart(page);
  return source_.MemoryAt(start, bytes.size) == bytes.data ? start : kNotInFile;
}

const PackedRows::Places* RecoveryScan::BuildPlacedRow(const PageBytes& bytes, uint64_t place,
                                                       const RecordCandidate& candidate, const TableShape& shape) {
  static_assert(PackedRows::Places::kCopied == RecordCarver::kNoPlace);
  if (place == kNotInFile) {
    carver_.BuildRow(bytes, candidate, shape, row_);
    return nullptr;
  }
  carver_.BuildRow(bytes, candidate, shape, row_, &places_.offsets, place);
  return &places_;
}

// Overflow page layout: next overflow page (4 bytes, 0 after the last), then the
// payload's next usable size - 4 bytes. A freed record's overflow pages went to the
// freelist with it; a freelist leaf keeps a freed page's bytes, while a trunk's
// first bytes (its next trunk, leaf count and leaf numbers), and a page in use
// again, are no longer the record's: the chain is followed over freelist leaves
// and ends at a trunk, whose other bytes are taken, the values holding its list's
// marked uncertain. Which page followed a trunk is not known (another chain's page
// whose own record is lost reads as plausibly): the row is given back incomplete
// (values cut short absent) where it ends before the payload does.
void RecoveryScan::BuildSpilled(const PageBytes& bytes, const RecordCandidate& found, const TableShape& shape) {
  const uint32_t usable = static_cast<uint32_t>(geometry_.usable_size);
  const uint32_t local = LocalPayloadSize(found.payload_length, usable);
  const uint32_t payload_start = found.end - 4 - local;
  spilled_.assign(bytes.data + payload_start, bytes.data + found.end - 4);
  chain_pages_.clear();
  uint32_t next = ReadBigEndian32(bytes.data + found.end - 4);
  const uint64_t pages = PagesExamined();
  // No record of the engine is longer than its largest string or blob.
  constexpr uint64_t kLongestRecord = uint64_t{1} << 30;
  const uint64_t wanted = std::min(found.payload_length, kLongestRecord);
  // The bytes of `spilled_` a freelist trunk wrote over (none: both 0).
  uint64_t lost_begin = 0, lost_end = 0;
  // A side-file image's chain names pages of its own time, not the file's now.
  while (image_ == nullptr && spilled_.size() < wanted && overflow_steps_left_ > 0) {
    --overflow_steps_left_;
    if (next == 0 || next > pages) break;
    const PageUse use = census_.use(next);
    if (use != PageUse::FreelistLeaf && use != PageUse::FreelistTrunk) break;
    if (!chain_pages_.insert(next).second) break;  // a loop: the chain is not the record's
    PageView view(source_, next, geometry_.PageStart(next), usable);
    if (view.data() == nullptr || view.size() < usable || usable < 8) break;
    const uint64_t take = std::min<uint64_t>(wanted - spilled_.size(), usable - 4);
    if (use == PageUse::FreelistTrunk) {
      // A page of the chain that became a trunk: its list wrote over the record's
      // bytes from offset 4, and its first word, the next page of the chain, now
      // names the next trunk. The chain is read to its end here or not at all.
      const uint32_t list_end = TrunkListEnd(PageBytes{view.data(), usable}, pages);
      lost_begin = spilled_.size();
      lost_end = lost_begin + std::min<uint64_t>(list_end - 4, take);
      spilled_.insert(spilled_.end(), view.data() + 4, view.data() + 4 + take);
      break;
    }
    spilled_.insert(spilled_.end(), view.data() + 4, view.data() + 4 + take);
    next = ReadBigEndian32(view.data());
  }
  RecordCandidate whole = found;
  whole.body = found.body - payload_start;
  whole.end = static_cast<uint32_t>(spilled_.size());
  whole.spills = false;
  PageBytes gathered{spilled_.data(), static_cast<uint32_t>(spilled_.size())};
  // The bytes a trunk wrote are no evidence either way: the fit is judged on the
  // others, with spaces in their stead.
  std::vector<uint8_t> judged;
  if (lost_end > lost_begin) {
    judged = spilled_;
    std::fill(judged.begin() + static_cast<ptrdiff_t>(lost_begin), judged.begin() + static_cast<ptrdiff_t>(lost_end),
              uint8_t{' '});
    gathered.data = judged.data();
  }
  // Bytes of a page reused since are no values of the record: then only its local part.
  if (carver_.FitOf(gathered, whole, shape) == Fit::Contradicts) {
    spilled_.resize(local);
    lost_begin = lost_end = 0;
  }
  whole.end = static_cast<uint32_t>(spilled_.size());
  carver_.BuildRow(PageBytes{spilled_.data(), whole.end}, whole, shape, row_);
  row_.complete = spilled_.size() == found.payload_length;
  // A value with bytes of the trunk among its own is given as read, marked.
  uint64_t at = whole.body;
  for (size_t i = 0; i < whole.types.size() && i < row_.values.size() && lost_end > lost_begin; ++i) {
    const uint64_t length = SerialTypeLength(whole.types[i]);
    if (at >= whole.end || length > whole.end - at) break;
    if (at < lost_end && at + length > lost_begin && row_.values[i].type != ValueType::Absent)
      row_.values[i].uncertain = true;
    at += length;
  }
}

// [at, end) starts with a freed cell whose first 4 bytes the free block header
// took. Neighbouring freed cells merge into one block, so the block may hold more
// records after it: the first record's reading is the one that fills the block,
// else one whose whole header ends it where another record starts, else one that
// fills the bytes up to the first place another record starts. `next`: where the
// first record ends, from where the caller carves the rest record by record. False
// when no reading of the first record was found.
bool RecoveryScan::CarveFreed(const Region& region, uint32_t at, uint32_t end, uint32_t& next) {
  RecordCandidate& found = carved_;
  int32_t table = -1;
  if (RebuildAny(region.bytes, at, end, region.tables, RecordCarver::Ending::Fill, found, table)) {
    next = end;
    EmitCarved(region, found, table);
    return true;
  }
  // Fewer than 4 bytes left over are a fragment the block took in when it grew.
  if (RebuildAny(region.bytes, at, end, region.tables, RecordCarver::Ending::Inside, found, table) &&
      (end - found.end < 4 || RecordMayStartAt(region, found.end, end))) {
    next = found.end;
    EmitCarved(region, found, table);
    return true;
  }
  // The last 3 bytes hold no record: one may end there, before the tail of a cell
  // that a live one cut short.
  constexpr uint32_t kSmallestFreedCell = 5;
  const uint32_t first = at + kSmallestFreedCell;
  if (first >= end) return false;
  auto fills_up_to = [&](uint32_t start) {
    --anchor_steps_left_;
    if (!RebuildAny(region.bytes, at, start, region.tables, RecordCarver::Ending::Fill, found, table)) return false;
    next = start;
    EmitCarved(region, found, table);
    return true;
  };
  // The record ends at the first place another one starts, or a little after
  // where its own values looked like one: a few places are tried, not every one
  // to the region's end (the stale pieces of a page rebuilt long ago would each try
  // them all, and use up the page's budgets before its later records were read).
  constexpr uint32_t kEndsTried = 16;
  const std::vector<uint32_t>& starts = StartsInRegion(region, first);
  uint32_t tried = 0;
  for (auto start = std::lower_bound(starts.begin(), starts.end(), first);
       start != starts.end() && *start + 4 <= end && tried < kEndsTried && anchor_steps_left_ > 0; ++start, ++tried) {
    if (fills_up_to(*start)) return true;
  }
  for (uint32_t start = std::max(first, end - std::min(end, 3u)); start < end && anchor_steps_left_ > 0; ++start) {
    if (fills_up_to(start)) return true;
  }
  return false;
}

// Each offset looked at costs an anchor step; the list stops where they run out.
const std::vector<uint32_t>& RecoveryScan::StartsInRegion(const Region& region, uint32_t from) {
  if (starts_.region == region.serial && starts_.from <= from) return starts_.starts;
  starts_.region = region.serial;
  starts_.from = from;
  starts_.starts.clear();
  for (uint32_t start = from; start + 4 <= region.end && anchor_steps_left_ > 0; ++start) {
    --anchor_steps_left_;
    if (RecordMayStartAt(region, start, region.end)) starts_.starts.push_back(start);
  }
  return starts_.starts;
}

// Records from `at` on, each an intact cell or a freed one under a (stale) free
// block header, whose size says where it ends; bytes that start neither are
// passed one at a time.
namespace {

// How many offsets from `at` on start four zero bytes before `end`: neither a cell
// (a payload length of 0) nor a free block (a size of 0) starts at one. Unused
// space is mostly zeros; stepping over it byte by byte was most of a scan's time.
uint32_t ZeroStartsAt(const PageBytes& bytes, uint32_t at, uint32_t end) {
  const uint8_t* from = bytes.data + at;
  const uint8_t* to = bytes.data + end;  // end <= bytes.size: CarveRegion's check
  const uint8_t* nonzero = std::find_if(from, to, [](uint8_t byte) { return byte != 0; });
  const auto zeros = static_cast<uint32_t>(nonzero - from);
  return zeros >= 4 ? zeros - 3 : 0;
}

}  // namespace

void RecoveryScan::CarveRecords(const Region& region, uint32_t at, uint32_t end, uint32_t depth) {
  constexpr uint32_t kMaxNesting = 8;
  RecordCandidate& found = carved_;
  int32_t table = -1;
  while (at + 4 <= end && anchor_steps_left_ > 0) {
    // Each offset stepped over counts as a step, as when each was tried.
    if (const uint32_t zeros = std::min(ZeroStartsAt(region.bytes, at, end), anchor_steps_left_); zeros > 0) {
      anchor_steps_left_ -= zeros;
      at += zeros;
      continue;
    }
    --anchor_steps_left_;
    // Told without decoding, as in zeroed bytes: no intact cell starts here (its
    // payload length is at least 2) and no free block header (its size is at least 4).
    if (region.bytes.data[at] < 2 && ReadBigEndian16(region.bytes.data + at + 2) < 4) {
      ++at;
      continue;
    }
    if (IntactAt(region, at, end, found, table)) {
      const uint32_t next = found.end;
      EmitCarved(region, found, table);
      at = next > at ? next : at + 1;
      continue;
    }
    uint32_t size = 0;
    // A freed cell's own block ends where the next record starts, or where the
    // region does: the engine takes new cells from a free block's end and moves
    // cells when it rebuilds a page, so a stale size may reach past the region.
    if (depth < kMaxNesting && carver_.LooksLikeFreeblock(region.bytes, at, region.bytes.size, size)) {
      const uint32_t block_end = std::min(at + size, end);
      uint32_t next = 0;
      if (RecordMayStartAt(region, block_end, end) && CarveFreed(region, at, block_end, next)) {
        // A block that ends with the region (the stale sizes of a run of cells
        // freed one after the other all reach its end) is carved on in this loop:
        // a large page holds hundreds of them, more than any nesting allows.
        if (block_end == end) {
          at = next > at ? next : at + 1;
        } else {
          CarveRecords(region, next, block_end, depth + 1);
          at = block_end;
        }
        continue;
      }
    }
    ++at;
  }
}

int32_t RecoveryScan::Attribute(const PageBytes& bytes, const std::vector<RecordCandidate>& cells) {
  if (cells.empty()) return -1;
  struct Score {
    int32_t table;
    size_t fits;
    size_t exact;
    int64_t evidence;
  };
  std::vector<Score> scores;
  for (int32_t table : eligible_) {
    Score score{table, 0, 0, 0};
    for (const RecordCandidate& cell : cells) {
      const Fit fit = carver_.FitOf(bytes, cell, tables_[table].shape);
      score.fits += fit != Fit::Contradicts ? 1 : 0;
      score.exact += fit == Fit::Exact ? 1 : 0;
    }
    if (score.fits > 0) scores.push_back(score);
  }
  if (scores.empty()) return -1;
  auto better = [](const Score& a, const Score& b) {
    if (a.fits != b.fits) return a.fits > b.fits;
    if (a.exact != b.exact) return a.exact > b.exact;
    return a.evidence > b.evidence;
  };
  std::sort(scores.begin(), scores.end(), better);
  size_t tied = 1;
  while (tied < scores.size() && !better(scores[0], scores[tied])) ++tied;
  if (tied == 1) return scores[0].table;
  // Equal fits: the live rows decide. A row id that is live with the same values
  // speaks for the table, one live with other values against it.
  scores.resize(tied);
  for (Score& score : scores) {
    for (const RecordCandidate& cell : cells) {
      if (cell.spills || carver_.FitOf(bytes, cell, tables_[score.table].shape) == Fit::Contradicts)
        continue;
      if (!FindLiveRow(score.table, cell.row_id, live_)) continue;
      carver_.BuildRow(bytes, cell, tables_[score.table].shape, row_);
      score.evidence += SameValues(row_, live_) ? 1 : -1;
    }
  }
  std::sort(scores.begin(), scores.end(), better);
  return better(scores[0], scores[1]) ? scores[0].table : -1;
}

void RecoveryScan::Emit(RecordRow& row, int32_t table, RowSource source, uint64_t page, uint32_t offset,
                        const PackedRows::Places* places) {
  if (schema_pass_) {
    if (table == schema_shape_) dropped_schema_.Add(row);
    return;
  }
  if (table > schema_shape_) {
    // A dropped table has no live rows to compare with.
    if (image_ != nullptr && !FirstSighting(table, row)) return;
    row.origin = RowOrigin{image_ != nullptr ? image_->source : source, StatusOf(source, row, nullptr), page,
                           offset, row.origin.certainty};
    found_.AddToDropped(table - schema_shape_ - 1, row, image_ == nullptr ? places : nullptr);
    return;
  }
  if (image_ != nullptr) {
    EmitFromImage(row, table, page, offset);
    return;
  }
  const bool live = row.has_row_id && FindLiveRow(table, row.row_id, live_);
  // A copy of the live row itself (the engine leaves them behind when it moves
  // cells between pages) tells nothing the live table does not.
  if (live && SameValues(row, live_)) {
    ++copies_of_live_rows_;
    return;
  }
  row.origin = RowOrigin{source, StatusOf(source, row, live ? &live_ : nullptr), page, offset,
                         row.origin.certainty};
  NoteCarvedRow(table);
  found_.AddToTable(table, row, places);
}

// A row of a side-file image. The live row itself, and a row an earlier image
// already gave, add nothing (a log holds a page's rows again in every frame of it).
void RecoveryScan::EmitFromImage(RecordRow& row, int32_t table, uint64_t number, uint32_t offset) {
  const bool live = row.has_row_id && FindLiveRow(table, row.row_id, live_);
  if (live && SameValues(row, live_)) return;
  if (!FirstSighting(table, row)) return;
  RowStatus status = RowStatus::Unknown;
  if (image_->older) status = live ? RowStatus::OlderCopy : RowStatus::Deleted;
  row.origin = RowOrigin{image_->source, status, number, offset, row.origin.certainty};
  NoteCarvedRow(table);
  found_.AddToTable(table, row);
}

bool RecoveryScan::FirstSighting(int32_t table, const RecordRow& row) {
  return seen_in_images_.insert(RowFingerprint(table, row)).second;
}

void RecoveryScan::EmitLost(RecordRow& row, RowSource source, uint64_t page, uint32_t offset,
                            const PackedRows::Places* places) {
  if (schema_pass_) return;
  if (image_ != nullptr && !FirstSighting(-1, row)) return;
  row.origin = RowOrigin{source, RowStatus::Unknown, page, offset, row.origin.certainty};
  found_.AddLost(row, image_ == nullptr ? places : nullptr);
}

bool RecoveryScan::DecodeSpilling(uint32_t page, uint32_t offset, const RecordLayout& layout,
                                  RecordRow& row) {
  CaptureSink sink(row);
  decoder_.Decode(page, offset, 0, layout, sink);
  return sink.got() && !row.values.empty();
}

// The descent by row id: an interior cell (4-byte child, key varint) leads to the
// rows with ids up to its key; ids above every key are under the right-most child.
bool RecoveryScan::FindLiveRow(int32_t table, int64_t row_id, RecordRow& live) {
  uint32_t page = tables_[static_cast<size_t>(table)].root;
  for (size_t depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (!geometry_.IsPage(page) || page > parser_.page_headers.size()) return false;
    if (census_.use(page) != PageUse::TableTree || census_.owner(page) != table) return false;
    const PageHeader& header = parser_.page_headers[page - 1];
    const bool leaf = header.page_type == kTableLeaf;
    if (!leaf && header.page_type != kTableInterior) return false;
    PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
    const uint8_t* bytes = view.data();
    const uint64_t size = view.size();
    const uint64_t array = geometry_.HeaderStart(page) - geometry_.PageStart(page) + header.Size();
    // Cell i's key (its row id); false when it cannot be read.
    auto key_of = [&](uint32_t i, uint32_t& cell, int64_t& key) {
      uint32_t pointer = 0;
      if (!view.BigEndian16(array + 2 * uint64_t{i}, pointer) || pointer >= size) return false;
      cell = pointer;
      uint64_t value = 0;
      size_t at = pointer + (leaf ? 0 : 4);
      if (leaf) {
        const size_t used = at < size ? DecodeVarint(bytes + at, size - at, value) : 0;
        if (used == 0) return false;
        at += used;
      }
      if (at >= size || DecodeVarint(bytes + at, size - at, value) == 0) return false;
      key = static_cast<int64_t>(value);
      return true;
    };
    uint32_t low = 0, high = header.cell_count;  // first cell whose key >= row_id
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      uint32_t cell = 0;
      int64_t key = 0;
      if (!key_of(middle, cell, key)) return false;
      if (key < row_id) low = middle + 1; else high = middle;
    }
    uint32_t cell = 0;
    int64_t key = 0;
    const bool has_cell = low < header.cell_count && key_of(low, cell, key);
    if (leaf) {
      if (!has_cell || key != row_id) return false;
      CaptureSink sink(live);
      decoder_.Decode(page, cell, 0, tables_[static_cast<size_t>(table)].layout, sink);
      return sink.got();
    }
    uint32_t child = header.right_most_pointer;
    if (has_cell && !view.BigEndian32(cell, child)) return false;
    page = child;
  }
  return false;
}

void RecoveryScan::ReserveLivePrints() {
  prints_.ReserveLive(LeafCells([](uint64_t) { return true; }), kMaxLivePrints);
}

void RecoveryScan::SettleLivePrints() {
  (void)prints_.SettleLive(LeafCells([this](uint64_t page) {
    return census_.use(page) == PageUse::TableTree && IsPrintedTable(census_.owner(page));
  }));
}

bool RecoveryScan::IsPrintedTable(int32_t table) const {
  return table >= 0 && static_cast<size_t>(table) < printed_tables_.size() && printed_tables_[table] != 0;
}

void RecoveryScan::LiveLeaf(const uint8_t* bytes, uint64_t size, uint32_t header_start, const PageHeader& header,
                            int32_t owner) {
  if (IsPrintedTable(owner))
    TakeLivePrints(PageBytes{bytes, static_cast<uint32_t>(size)}, header_start, header.cell_count, owner);
}

// Leaf layout: b-tree header (8 bytes), cell pointer array (2 bytes a cell). Cells
// that spill are left out: a copy of one is no whole record on its page.
void RecoveryScan::TakeLivePrints(const PageBytes& bytes, uint32_t header_start, uint32_t cell_count,
                                  int32_t owner) {
  const uint64_t array = header_start + 8;
  for (uint32_t i = 0; i < cell_count && array + 2 * uint64_t{i} + 2 <= bytes.size; ++i) {
    const uint32_t pointer = ReadBigEndian16(bytes.data + array + 2 * i);
    const uint64_t print = CellPrint(bytes, pointer, geometry_.usable_size);
    if (print != 0) prints_.AddLive(static_cast<uint32_t>(owner), print);
  }
}

uint64_t RecoveryScan::PrintToCompare(int32_t table, const PageBytes& bytes, const RecordCandidate& record) const {
  if (record.has_row_id || record.spills || schema_pass_ || table < 0 || table >= schema_shape_) return 0;
  return RecordPrint(bytes, record);
}

void RecoveryScan::NoteCarvedRow(int32_t table) {
  const size_t row = found_.TableRowCount(table);
  if (carved_print_ != 0 && row <= std::numeric_limits<uint32_t>::max())
    prints_.AddCarved(static_cast<uint32_t>(table), carved_print_, static_cast<uint32_t>(row));
}

void RecoveryScan::DropCopiesOfLiveRows() {
  const std::vector<std::vector<size_t>> copies = prints_.Match(static_cast<size_t>(schema_shape_));
  for (size_t table = 0; table < copies.size(); ++table) {
    copies_of_live_rows_ += copies[table].size();
    found_.RemoveFromTable(static_cast<int32_t>(table), copies[table]);
  }
}
