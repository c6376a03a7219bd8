#include "format3/free_space_map.h"

#include <algorithm>

#include "format3/cell_area_scan.h"
#include "format3/page_cells.h"

namespace {

// The engine never gives a cell fewer bytes: a freed one must hold a freeblock header.
constexpr uint32_t kSmallestCell = 4;
constexpr uint32_t kFreeblockHeader = 4;
// Bytes left over when a cell takes most of a freeblock; no freeblock is smaller.
constexpr uint32_t kLargestFragment = 3;

}  // namespace

void FreeSpaceMap::Build(const uint8_t* page, uint64_t available, uint64_t usable_size, uint64_t array_end,
                         uint32_t content_start, const std::vector<uint32_t>& cells,
                         const std::vector<uint32_t>& chain) {
  page_ = page;
  end_ = static_cast<uint32_t>(std::min<uint64_t>({available, usable_size, 65536}));
  if (page == nullptr) end_ = 0;
  cells_plausible_ = true;
  stray_ = 0;
  cells_.clear();
  trusted_.clear();

  for (uint32_t cell : cells) {
    const uint32_t size = cell < end_ ? TableCellSize(page, available, usable_size, cell) : 0;
    if (size == 0) {
      cells_plausible_ = false;
      continue;
    }
    const uint64_t cell_end = uint64_t{cell} + std::max(size, kSmallestCell);
    if (cell < array_end || cell_end > end_) cells_plausible_ = false;
    cells_.push_back({cell, static_cast<uint32_t>(std::min<uint64_t>(cell_end, end_))});
  }
  std::sort(cells_.begin(), cells_.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  reach_.resize(cells_.size());
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (i > 0 && cells_[i].begin < reach_[i - 1]) cells_plausible_ = false;
    reach_[i] = i > 0 ? std::max(reach_[i - 1], cells_[i].end) : cells_[i].end;
  }

  const uint32_t lowest = cells_.empty() ? end_ : cells_.front().begin;
  const uint64_t content = content_start == 0 ? 65536 : content_start;
  content_lo_ = content >= array_end && content <= lowest ? static_cast<uint32_t>(content) : lowest;

  uint64_t previous_end = content_lo_;
  for (uint32_t block : chain) {
    // A page cut short ends the chain where its bytes do; that is no stray link.
    if (uint64_t{block} + kFreeblockHeader > available || page == nullptr) break;
    const uint32_t size = ReadBigEndian16(page + block + 2);
    const uint64_t block_end = uint64_t{block} + size;
    if (block < previous_end || size < kFreeblockHeader || block_end > end_ || OverlapsCell(block, block_end)) {
      stray_ = block;
      break;
    }
    trusted_.push_back(block);
    previous_end = block_end;
  }
}

bool FreeSpaceMap::OverlapsCell(uint64_t begin, uint64_t end) const {
  // The cells that begin before `end`; one of them reaches past `begin` when the
  // furthest end among them does.
  const auto after = std::partition_point(cells_.begin(), cells_.end(),
                                          [end](const Extent& cell) { return cell.begin < end; });
  if (after == cells_.begin()) return false;
  return reach_[static_cast<size_t>(after - cells_.begin()) - 1] > begin;
}

void FreeSpaceMap::FreeRegions(std::vector<Region>& out) const {
  out.clear();
  if (!cells_plausible_) return;
  size_t next = 0;  // the first trusted block not yet given
  auto gap = [&](uint32_t from, uint32_t to) {
    uint32_t at = from;
    for (; next < trusted_.size() && trusted_[next] < to; ++next) {
      const uint32_t block = trusted_[next];
      const uint32_t block_end = block + ReadBigEndian16(page_ + block + 2);
      if (block - at > kLargestFragment) UncoveredRun(at, block, out);
      out.push_back({block, block_end, true});
      at = block_end;
    }
    if (to > at && to - at > kLargestFragment) UncoveredRun(at, to, out);
  };
  uint32_t cursor = content_lo_;
  for (const Extent& cell : cells_) {
    if (cell.begin > cursor) gap(cursor, cell.begin);
    cursor = std::max(cursor, cell.end);
  }
  if (end_ > cursor) gap(cursor, end_);
}

// A freed cell's space starts with a freeblock header, perhaps after a fragment
// left by an earlier allocation: the header whose size fills the run exactly marks
// where, else the run's start does.
void FreeSpaceMap::UncoveredRun(uint32_t begin, uint32_t end, std::vector<Region>& out) const {
  uint32_t start = begin;
  for (uint32_t skip = 0; skip <= kLargestFragment && begin + skip + kFreeblockHeader <= end; ++skip) {
    if (ReadBigEndian16(page_ + begin + skip + 2) == end - (begin + skip)) {
      start = begin + skip;
      break;
    }
  }
  out.push_back({start, end, true});
}
