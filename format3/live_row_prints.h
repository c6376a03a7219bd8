// Fingerprints of a table's live records, to tell a carved record that lost its
// row id (its cell's first bytes overwritten) and is a copy of a live row.
//
// The engine leaves copies of live cells behind when it moves cells between pages
// (a split or merge rebuilds a page and writes its cells elsewhere); without a row
// id such a copy cannot be matched to its live row by id, only by its values.
//
// A record's print covers what a rebuilt record still holds for sure, as stored:
// its serial types after the first (the first may be a guess from the value's
// length) and its whole local body, the bytes from the second serial type to the
// record's end. So two records that differ only in the type of an equally long
// first value (0 and 1 as constants, a text and a blob of the same bytes) share a
// print; so does a genuinely deleted row whose stored values equal a live row's:
// the bytes cannot tell it from a copy, and it is not offered.
//
// A record is taken for a copy when a live record of the same table has its 64-bit
// print: a chance of about n / 2^64 for a record of no live row, n the table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format3/record_carver.h"
#include "platform/large_block.h"

// The print of the `count` bytes at `bytes`: a record's, from its second serial
// type to its end.
uint64_t PrintOfBytes(const uint8_t* bytes, size_t count);

// The print of `record` (a cell or rebuilt freed cell of `page` that does not
// spill), or 0 when its bytes are not all in the page.
uint64_t RecordPrint(const PageBytes& page, const RecordCandidate& record);

// The print of the table leaf cell at `at` (layout in record_carver.h), or 0 when
// it spills or is not whole in `page`.
uint64_t CellPrint(const PageBytes& page, uint32_t at, uint64_t usable_size);

// Which carved records have the print of a live record of their table. Both sides
// are gathered as the scan goes and matched once, at its end: a hash table of every
// live print is far larger than the processor's caches, and each probe of it would
// wait for memory. Instead each print is written, as it comes, to its part: the
// prints' top bits split both sides into parts of about a thousand live prints (the
// number of parts is set by the live prints reserved); each part's live prints go
// into a small hash table, in which that part's carved prints are looked up. A print
// is compared with its table folded in, so a record matches only its own table's
// rows.
class PrintMatcher {
 public:
  // Room for `expected` live prints (an upper bound of their number), at most
  // `max`; comes before any print is added.
  void ReserveLive(size_t expected, size_t max);
  // A live record's print; beyond the room reserved, dropped.
  void AddLive(uint32_t table, uint64_t print);
  // Says how many live records were to be printed, once that is known and before
  // any carved print is added: more than the room, and none is kept and nothing
  // matched (the rows of such tables are not compared by their values). False
  // then, and when `count` is 0.
  bool SettleLive(size_t count);
  void AddCarved(uint32_t table, uint64_t print, uint32_t row);
  // Per table (< `tables`), the rows added with AddCarved whose print a live record
  // of that table has, ascending. Both sides are emptied.
  std::vector<std::vector<size_t>> Match(size_t tables);

 private:
  struct Carved {
    uint64_t key;
    uint32_t table;
    uint32_t row;
  };
  static uint64_t KeyOf(uint32_t table, uint64_t print);
  // No print kept, no room.
  void Clear();
  size_t PartOf(uint64_t key) const { return bits_ == 0 ? 0 : static_cast<size_t>(key >> (64 - bits_)); }

  // Items kept by part, each written once where it stays: per part a list of
  // fixed segments, taken in turn from blocks that grow to huge pages (where the
  // system has them, large_block.h). Neither side's count is known (or bounded usefully)
  // ahead, and a growing array would copy, and fault in, its items again at every
  // doubling.
  template <typename T>
  class Parts {
   public:
    void Reset(size_t parts);
    void Add(size_t part, const T& item);
    template <typename Visit>
    void ForEach(size_t part, Visit&& visit) const;
    size_t size(size_t part) const;

   private:
    static constexpr size_t kSegmentBytes = 4096 / sizeof(T) * sizeof(T);
    static constexpr size_t kSegmentsPerBlock = kHugePageSize / kSegmentBytes;
    void NewSegment(size_t part);

    std::vector<std::vector<uint8_t*>> segments_;  // per part
    // Per part: where its next item goes in its last segment, and that segment's
    // end (equal while it has no segment).
    std::vector<uint8_t*> next_;
    std::vector<uint8_t*> ends_;
    // The first block holds one segment, each next one twice as many up to a huge
    // page: a small file's scan costs no megabytes.
    std::vector<Block> blocks_;
    size_t block_segments_ = 0;  // segments the last block holds
    size_t segments_taken_ = 0;  // of the last block
  };

  unsigned bits_ = 0;
  Parts<uint64_t> live_;
  Parts<Carved> carved_;
  size_t live_count_ = 0;
  size_t room_ = 0;
};
