// The page size a format 3 file's pages agree on, for a header whose page size
// field cannot be trusted.
//
// For each candidate size S (512, 1024, ..., 65536) the b-tree page headers at the
// starts of pages 2 .. 65 (those the file holds) are read as S places them, and
// each is judged plausible or not:
//
//   offset  width  field               plausible when
//   0       1      page type           2, 5, 10 or 13
//   1       2      first free block    0, or inside [content start, S)
//   3       2      cell count C        header (8, or 12 for 2 and 5) + 2C <= S
//   5       2      cell content start  0 (65536) or in [header + 2C, S]
//   7       1      fragmented bytes    at most 60
//
// Pages of type byte 0 (zeroed, overflow and freelist trunk pages) count neither
// way. The size kept is the smallest whose share of plausible pages is at least nine
// tenths of the best share: twice the right size also lands on page starts (every
// other one), half of it does not. A valid header size gives way to a smaller size
// whose pages (at least three judged) are plausible as often (nine tenths) and
// mostly (three quarters): the header's page starts are among that size's. It gives
// way to a larger size only when fewer than half of its pages are plausible and the
// larger size has three quarters or more.
#pragma once

#include <cstdint>
#include <functional>

// The page sizes of a format 3 database (and of its log and journal): a power of
// two from 512 to 65536.
constexpr uint64_t kSmallestPageSize = 512;
constexpr uint64_t kLargestPageSize = 65536;
constexpr bool IsDatabasePageSize(uint64_t size) {
  return size >= kSmallestPageSize && size <= kLargestPageSize && (size & (size - 1)) == 0;
}

// Reads `count` bytes at `offset` of the file into `out`; false when they cannot be
// read whole.
using ReadBytesAt = std::function<bool(uint64_t offset, uint8_t* out, uint32_t count)>;

struct PageShare {
  uint64_t judged = 0;     // sampled pages of a type other than 0
  uint64_t plausible = 0;  // of them, those that read as b-tree pages
  // plausible / judged; -1 when no page could be judged.
  double share() const { return judged == 0 ? -1 : static_cast<double>(plausible) / static_cast<double>(judged); }
};

// How the sampled pages read with pages of `page_size` bytes starting at `base`.
PageShare PlausiblePageShare(const ReadBytesAt& read, uint64_t base, uint64_t file_size,
                             uint64_t page_size);

// `header_size` when it is a valid size the pages agree with (or nothing can be
// judged), else the size they agree on; 0 when none can be found.
uint64_t PageSizeThePagesAgreeOn(const ReadBytesAt& read, uint64_t base, uint64_t file_size,
                                 uint64_t header_size);

// For a file with no header at all (none found, or its first page lost): the page
// size its pages agree on when they convincingly read as b-tree pages (at least
// three judged, three quarters of them plausible); 0 when they do not, as for
// text, random bytes or zeros.
uint64_t PageSizeOfHeaderlessFile(const ReadBytesAt& read, uint64_t file_size);
