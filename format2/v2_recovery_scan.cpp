#include "format2/v2_recovery_scan.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "format2/v2_record.h"

namespace {

constexpr int kMaxTreeDepth = 64;

bool Eligible(const CatalogTable& table) { return !table.is_virtual && !table.columns.empty(); }

}  // namespace

V2RecoveryScan::V2RecoveryScan(const sqlite_base& parser, const V2File& file, ReadMonitor& monitor)
    : parser_(parser), file_(file), monitor_(monitor), found_(parser.catalog) {}

std::unique_ptr<RecoveredData> V2RecoveryScan::Run() {
  census_.Take(file_, parser_.catalog);
  const uint64_t pages = file_.page_count();
  claimed_.assign(pages, false);
  overflow_reads_left_ = kOverflowReadsPerPage * pages;
  const bool complete = RecoveryPageLoop(monitor_, pages).Run(pages, *this);
  auto data = found_.Finish(complete);
  NoteRowsFound(monitor_, *data);
  return data;
}

// A page an earlier record took as its overflow page holds no rows of its own. A
// freelist trunk keeps nothing: the engine rewrites it when it frees the page.
PageTask V2RecoveryScan::TaskOf(uint64_t page) const {
  if (census_.use(page) == V2PageUse::Unreached && claimed_[page - 1]) return {};
  return CensusTask(census_, page);
}

// Freed cells of the owner's page; its live cells are what LoadRows gives.
void V2RecoveryScan::ExamineLivePage(uint32_t page, int32_t owner) {
  const CatalogTable& table = parser_.catalog.tables[static_cast<size_t>(owner)];
  if (!Eligible(table)) return;
  const PageBytes bytes = file_.ReadPage(page);
  std::vector<Found> chain, freed;
  Covered covered;
  ReadChain(bytes, chain, covered);
  CarveGaps(bytes, covered, freed);
  for (const Found& found : freed) {
    if (found.offsets.size() == table.columns.size() + 1) Emit(found, owner, RowSource::FreeBlock, page);
  }
}

void V2RecoveryScan::ExamineLoosePage(uint32_t page, RowSource source) {
  const PageBytes bytes = file_.ReadPage(page);
  std::vector<Found> found;
  Covered covered;
  ReadChain(bytes, found, covered);
  CarveGaps(bytes, covered, found);
  std::vector<std::pair<uint64_t, int32_t>> tables;  // column count, its table
  for (const Found& record : found) {
    const uint64_t columns = record.offsets.size() - 1;
    auto known = std::find_if(tables.begin(), tables.end(),
                              [&](const auto& entry) { return entry.first == columns; });
    if (known == tables.end()) known = tables.insert(tables.end(), {columns, Attribute(columns, found)});
    Emit(record, known->second, source, page);
  }
}

void V2RecoveryScan::ReadChain(const PageBytes& bytes, std::vector<Found>& found, Covered& covered) {
  for (uint32_t i = 0; i < v2::kPageHeaderSize; ++i) covered.set(i);
  const V2PageHeader header = v2::DecodePageHeader(bytes.data(), file_.byte_order());
  if (header.first_cell == 0) return;
  for (const V2Cell& cell : file_.CellChain(bytes.data(), header.first_cell)) {
    const int64_t data = v2::DataSize(cell.header);
    const uint64_t payload = cell.header.key_size + (uint64_t{cell.header.key_size_high} << 16) +
                             static_cast<uint64_t>(data > 0 ? data : 0);
    const uint32_t end = std::min<uint32_t>(cell.offset + V2CellExtent(payload), v2::kPageSize);
    for (uint32_t i = cell.offset; i < end; ++i) covered.set(i);
    Found record;
    if (ReadRowCell(bytes.data(), cell.offset, v2::kPageSize, file_.byte_order(), record.cell) &&
        ReadRecord(bytes, record.cell, false, record))
      found.push_back(std::move(record));
  }
}

void V2RecoveryScan::CarveGaps(const PageBytes& bytes, const Covered& covered,
                               std::vector<Found>& found) {
  uint32_t at = v2::kPageHeaderSize;
  // The end of the uncovered run `at` lies in, found once per run: every start
  // inside a run shares it, and looking for it from each start again costs the
  // square of the run's length on every page.
  uint32_t gap_end = at;
  while (at + v2::kRowDataOffset <= v2::kPageSize) {
    if (covered.test(at)) {
      at += 4;
      continue;
    }
    if (gap_end <= at) {
      gap_end = at;
      while (gap_end < v2::kPageSize && !covered.test(gap_end)) ++gap_end;
    }
    Found record;
    if (ReadRowCell(bytes.data(), at, gap_end, file_.byte_order(), record.cell) &&
        ReadRecord(bytes, record.cell, true, record)) {
      at += record.cell.extent;
      found.push_back(std::move(record));
    } else {
      at += 4;
    }
  }
}

bool V2RecoveryScan::ReadRecord(const PageBytes& bytes, const V2RowCell& cell, bool freed,
                                Found& found) {
  found.freed = freed;
  const uint64_t local = std::min<uint64_t>(cell.data_size, v2::kLocalRowData);
  // Most places a carve tries hold no record: the bytes are copied only for one that does.
  const std::string_view data(reinterpret_cast<const char*>(bytes.data() + cell.offset + v2::kRowDataOffset), local);
  if (!ReadFieldOffsets(data, cell.data_size, freed, found.offsets)) return false;
  found.data.assign(data);
  if (cell.overflow_page == 0) return true;

  // The chain, through pages no live structure reaches and no other record took.
  std::vector<uint32_t> chain;
  std::unordered_set<uint32_t> seen;
  uint8_t chunk[v2::kPageSize];
  for (uint32_t page = cell.overflow_page; page != 0 && found.data.size() < cell.data_size;) {
    const V2PageUse use = census_.use(page);
    if (!file_.IsPage(page) || claimed_[page - 1] || overflow_reads_left_ == 0 ||
        (use != V2PageUse::Unreached && use != V2PageUse::FreelistLeaf) || !seen.insert(page).second)
      break;
    --overflow_reads_left_;
    const auto take = static_cast<uint32_t>(
        std::min<uint64_t>(cell.data_size - found.data.size(), v2::kOverflowPayload));
    if (!file_.Read((page - 1ull) * v2::kPageSize, chunk, v2::kOverflowHeaderSize + take)) break;
    found.data.append(reinterpret_cast<const char*>(chunk + v2::kOverflowHeaderSize), take);
    chain.push_back(page);
    page = v2::Get32(chunk, file_.byte_order());
  }
  // Pages taken over since the record was written make it fail its checks: then
  // only the local bytes are kept.
  std::vector<uint64_t> offsets;
  if (found.data.size() == cell.data_size && ReadFieldOffsets(found.data, cell.data_size, freed, offsets)) {
    for (uint32_t page : chain) claimed_[page - 1] = true;
    found.offsets = std::move(offsets);
  } else {
    found.data.resize(local);
  }
  return true;
}

int32_t V2RecoveryScan::Attribute(uint64_t column_count, const std::vector<Found>& found) {
  struct Score {
    int32_t table;
    int64_t evidence;
  };
  std::vector<Score> scores;
  const std::vector<CatalogTable>& tables = parser_.catalog.tables;
  for (size_t table = 0; table < tables.size(); ++table) {
    if (Eligible(tables[table]) && tables[table].columns.size() == column_count)
      scores.push_back({static_cast<int32_t>(table), 0});
  }
  if (scores.size() <= 1) return scores.empty() ? -1 : scores[0].table;
  // Equal fits: the live rows decide. A row number that is live with the same values
  // speaks for the table, one live with other values against it.
  for (Score& score : scores) {
    for (const Found& record : found) {
      if (record.offsets.size() != column_count + 1) continue;
      if (!FindLiveRow(score.table, record.cell.row_number, live_)) continue;
      const CatalogTable& table = tables[static_cast<size_t>(score.table)];
      BuildRow(record, static_cast<uint32_t>(column_count), table.key_column, row_);
      score.evidence += SameValues(row_, live_) ? 1 : -1;
    }
  }
  std::sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.evidence > b.evidence; });
  return scores[0].evidence > scores[1].evidence ? scores[0].table : -1;
}

// As LoadRows builds a row; a field that ends past the bytes read is cut short, one
// that begins past them could not be read.
void V2RecoveryScan::BuildRow(const Found& found, uint32_t column_count, int64_t key_column,
                              RecordRow& row) const {
  FillV2Row(V2Record(found.data, found.cell.data_size), found.cell.row_number, column_count,
            key_column, row);
  if (found.data.size() >= found.cell.data_size) return;
  for (size_t i = 0; i + 1 < found.offsets.size() && i < row.values.size(); ++i) {
    const uint64_t begin = found.offsets[i], end = found.offsets[i + 1];
    if (end <= found.data.size() || begin == end) continue;
    if (begin < found.data.size()) {
      row.values[i].cut_short = true;
    } else {
      row.values[i] = Value{};
    }
    row.complete = false;
  }
}

void V2RecoveryScan::Emit(const Found& found, int32_t table, RowSource source, uint32_t page) {
  if (table < 0) {
    BuildRow(found, static_cast<uint32_t>(found.offsets.size() - 1), -1, row_);
    row_.origin = RowOrigin{source, RowStatus::Unknown, page, found.cell.offset};
    found_.AddLost(row_);
    return;
  }
  const CatalogTable& entry = parser_.catalog.tables[static_cast<size_t>(table)];
  BuildRow(found, static_cast<uint32_t>(entry.columns.size()), entry.key_column, row_);
  const bool live = FindLiveRow(table, found.cell.row_number, live_);
  row_.origin = RowOrigin{source, StatusOf(source, row_, live ? &live_ : nullptr), page, found.cell.offset};
  found_.AddToTable(table, row_);
}

// The descent by row number: a page's cells hold rows in key order; the rows with
// numbers below a cell's lie under its left child, those above every cell's under
// the page's right child. Only pages of the table's live tree are entered.
bool V2RecoveryScan::FindLiveRow(int32_t table, int32_t row_number, RecordRow& live) {
  const CatalogTable& entry = parser_.catalog.tables[static_cast<size_t>(table)];
  uint32_t page = entry.root_page;
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    if (census_.use(page) != V2PageUse::TableTree || census_.owner(page) != table) return false;
    const PageBytes bytes = file_.ReadPage(page);
    const V2PageHeader header = v2::DecodePageHeader(bytes.data(), file_.byte_order());
    if (header.first_cell == 0) return false;
    uint32_t child = header.right_child;
    for (const V2Cell& cell : file_.CellChain(bytes.data(), header.first_cell)) {
      if (cell.header.key_size != v2::kRowKeySize || cell.offset + v2::kRowDataOffset > v2::kPageSize)
        return false;
      const int32_t key = v2::RowNumberOfKey(bytes.data() + cell.offset + v2::kCellHeaderSize);
      if (key == row_number) {
        const int64_t declared = std::max<int64_t>(v2::DataSize(cell.header), 0);
        const V2Payload payload = file_.ReadPayload(bytes.data(), cell);
        FillV2Row(V2Record(payload.data, static_cast<uint64_t>(declared)), key,
                  static_cast<uint32_t>(entry.columns.size()), entry.key_column, live);
        return true;
      }
      if (row_number < key) {
        child = cell.header.left_child;
        break;
      }
    }
    if (child == 0) return false;
    page = child;
  }
  return false;
}
