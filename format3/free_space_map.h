// The free space of a table leaf, told by its live cells rather than by its
// freeblock chain alone.
//
// Table leaf page (offsets from the page start; the b-tree header at H, 100 on
// page 1, else 0):
//   offset   width   field
//   H + 1    2       first freeblock, 0 if none
//   H + 3    2       cell count n
//   H + 5    2       cell content start (0: 65536)
//   H + 8    2 * n   cell pointer array
// Freeblock: next freeblock (2 bytes, 0 after the last), size (2 bytes, this
// header included); the chain runs in ascending offset order.
//
// On a healthy page the cell content area, from the content start to the end of
// the usable area, holds cells, freeblocks and fragments of at most 3 bytes: every
// run of 4 or more bytes that no cell covers is a freeblock on the chain, and no
// freeblock lies below the content start. A chain link altered to point into a live
// cell reads that cell's bytes as freeblock headers, and the real freeblocks after
// it drop out of the chain.
//
// Live cells win. The chain is followed only while its blocks lie in free space:
// each block at least 4 bytes, inside the content area and clear of every cell the
// pointers name (their extents by the format's rule, at least 4 bytes as the engine
// allocates them); the first block that is not ends the trust in it and in all the
// links after it, which were read from bytes that are no freeblock header.
//
// Where every cell pointer lands on a plausible cell (past the pointer array, its
// extent inside the usable area) and no two cells overlap, the gaps between the
// cells are the free space. A gap is given as the trusted blocks inside it; what
// of it no trusted block covers, 4 bytes or more, is given too, split where the
// freeblock headers found in it say (a freed cell's space starts with one). On a
// healthy page that adds nothing: the regions are the chain's blocks.
//
// Bounds: Build sorts the cells once and judges each chain block by a binary
// search, O((n + m) log n) for n cells and m blocks; regions are produced by one
// sweep over the gaps.
#pragma once

#include <cstdint>
#include <vector>

class FreeSpaceMap {
 public:
  // Bytes of the page that may be free, to be carved for freed records.
  struct Region {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool freed_start = false;  // a freeblock header (perhaps a stale one) begins it
    bool operator==(const Region&) const = default;
  };

  // The page's first `available` bytes at `page` (usable area `usable_size`),
  // its pointer array ending at `array_end`, its header's content start
  // (`content_start`, 0 read as 65536), the offsets its cell pointers give
  // (`cells`) and its freeblock chain as read (`chain`, ascending). Keeps room
  // between calls.
  void Build(const uint8_t* page, uint64_t available, uint64_t usable_size, uint64_t array_end,
             uint32_t content_start, const std::vector<uint32_t>& cells, const std::vector<uint32_t>& chain);

  // Every pointer lands on a plausible cell and no two cells overlap: the gaps
  // between them are the page's free space.
  bool cells_plausible() const { return cells_plausible_; }
  // The chain's blocks that lie in free space: its leading blocks up to the first
  // that does not.
  const std::vector<uint32_t>& trusted_blocks() const { return trusted_; }
  // Whether a chain block runs into a live cell or out of the free space: the
  // chain was altered. stray_block() is its offset.
  bool chain_strays() const { return stray_ != 0; }
  uint32_t stray_block() const { return stray_; }

  // The free regions of the content area in offset order, when cells_plausible().
  void FreeRegions(std::vector<Region>& out) const;

 private:
  struct Extent {
    uint32_t begin;
    uint32_t end;
  };
  bool OverlapsCell(uint64_t begin, uint64_t end) const;
  // [begin, end), no trusted block in it: split where freeblock headers say.
  void UncoveredRun(uint32_t begin, uint32_t end, std::vector<Region>& out) const;

  const uint8_t* page_ = nullptr;
  uint32_t end_ = 0;         // end of the readable usable area
  uint32_t content_lo_ = 0;  // where the content area begins
  bool cells_plausible_ = false;
  uint32_t stray_ = 0;
  std::vector<Extent> cells_;     // sorted by begin
  std::vector<uint32_t> reach_;   // reach_[i]: the furthest end of cells_[0..i]
  std::vector<uint32_t> trusted_;
};
