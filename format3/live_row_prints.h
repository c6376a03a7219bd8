// Fingerprints of a table's live records, to tell a carved record that lost its
// row id (its cell's first bytes overwritten) and is a copy of a live row.
//
// The engine leaves copies of live cells behind when it moves cells between pages
// (a split or merge rebuilds a page and writes its cells elsewhere); without a row
// id such a copy cannot be matched to its live row by id, only by its values.
//
// A record's print covers what a rebuilt record still holds for sure: its serial
// types after the first (the first may be a guess from the value's length) and its
// whole local body. So two records that differ only in the type of an equally long
// first value (0 and 1 as constants, a text and a blob of the same bytes) share a
// print; so does a genuinely deleted row whose stored values equal a live row's:
// the bytes cannot tell it from a copy, and it is not offered.
//
// Prints are 64-bit; a record is taken for a copy when a live record of the same
// table has its print (a chance of about n / 2^64 per record, n the table's rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format3/record_carver.h"

// The print of `record` (a cell or rebuilt freed cell whose local bytes, from its
// body to its end, lie in `page`; not one that spills).
uint64_t RecordPrint(const PageBytes& page, const RecordCandidate& record);

// A set of prints: open addressing in a power-of-two table at most half full.
class PrintSet {
 public:
  // Room for `count` prints; false (and the set left empty) when that would take
  // more than `max_slots` slots.
  bool Reserve(size_t count, size_t max_slots);
  void Insert(uint64_t print);
  bool Holds(uint64_t print) const;
  size_t slot_count() const { return slots_.size(); }

 private:
  size_t SlotOf(uint64_t print) const;

  std::vector<uint64_t> slots_;  // 0: empty (a print of 0 is kept as 1)
  size_t count_ = 0;
};
