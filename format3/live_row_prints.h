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
// A record is taken for a copy when a live record of the same table has its print;
// the set compares 32 bits of the prints in the few slots it probes, so a record
// of no live row is taken for one by a chance of a few in 2^32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format3/record_carver.h"

// The print of the `count` bytes at `bytes`: a record's, from its second serial
// type to its end.
uint64_t PrintOfBytes(const uint8_t* bytes, size_t count);

// The print of `record` (a cell or rebuilt freed cell of `page` that does not
// spill), or 0 when its bytes are not all in the page.
uint64_t RecordPrint(const PageBytes& page, const RecordCandidate& record);

// The print of the table leaf cell at `at` (layout in record_carver.h), or 0 when
// it spills or is not whole in `page`.
uint64_t CellPrint(const PageBytes& page, uint32_t at, uint64_t usable_size);

// A set of prints: open addressing in a power-of-two table at most half full of
// 4-byte slots (the home slot taken from the print's low bits, a slot keeping its
// high 32 bits). A table of many rows is far larger than the processor's caches:
// each probe waits for memory unless its slot was asked for ahead (Prefetch), as
// InsertAll does for the prints after the one it inserts.
class PrintSet {
 public:
  // Room for `count` prints; false (and the set left empty) when that would take
  // more than `max_slots` slots.
  bool Reserve(size_t count, size_t max_slots);
  // Inserts `prints` (none 0) while the set is at most half full; the rest are dropped.
  void InsertAll(const std::vector<uint64_t>& prints);
  bool Holds(uint64_t print) const;
  // Asks the memory system for the slot Holds(print) reads first.
  void Prefetch(uint64_t print) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[SlotOf(print)]);
  }
  size_t slot_count() const { return slots_.size(); }

 private:
  size_t SlotOf(uint64_t print) const { return static_cast<size_t>(print) & (slots_.size() - 1); }
  static uint32_t TagOf(uint64_t print) {
    const auto tag = static_cast<uint32_t>(print >> 32);
    return tag == 0 ? 1 : tag;
  }
  void Insert(uint64_t print);

  std::vector<uint32_t> slots_;  // 0: empty
  size_t count_ = 0;
};
