// The record list's filter: which rows hold a text, as the list shows it.
//
// A cell matches when its display text (display_text.h: "NULL", "< Blob Data >",
// numbers as shown) contains the needle, ignoring case (Unicode simple case
// folding, as QString compares without case). May run on any thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

class RowStore;

// Marks in `matches` (one entry per delivered row, 1 = keep) the rows among the
// first `rows` delivered whose cell in `column` (-1: any cell) contains `needle`.
// With `candidates`, only those delivered rows are looked at; the others are 0.
// False when `cancel` became true meanwhile.
bool MatchRows(const RowStore& store, size_t rows, const QString& needle, int32_t column,
               const std::vector<uint32_t>* candidates, std::vector<uint8_t>& matches,
               const std::atomic<bool>& cancel);
