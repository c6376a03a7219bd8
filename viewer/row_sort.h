// Sorting the record list by the values of one column.
//
// The order, ascending:
//   1. cells the row does not hold (shown empty), then NULL;
//   2. numbers, integers and reals together by their value (an integer and a real
//      compare exactly, not through a rounded double; NaN before every number);
//   3. texts, by their display text, case-sensitive, in Unicode code point order
//      (the order of their UTF-8 bytes; no locale's collation, so the order is the
//      same on every machine and the same as a byte compare of UTF-8);
//   4. blobs, by their bytes (memcmp, a shorter prefix first).
// Descending is the reverse of that. Equal values keep the order they had in the
// input (a stable sort), so the list's own order decides between them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class RowStore;

// Sorts `rows` (delivered row indexes, in the order to keep among equals) by
// their values in `column`. False, with `rows` unspecified, when `cancel` became
// true meanwhile.
bool SortRows(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
              const std::atomic<bool>& cancel);

// The same, with the bytes up to which texts and blobs that tie in their first
// bytes are read whole to order them (SortRows: 64 MiB); past that, such ties are
// ordered 8 bytes at a time, each round reading only the rows still tied. Memory:
// 16 bytes a row to sort and 4 a delivered row, plus the ties read whole.
bool SortRowsWithin(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
                    const std::atomic<bool>& cancel, size_t whole_bytes);
