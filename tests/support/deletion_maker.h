// Files with deleted and changed rows, and what each row was, for measuring what
// the recovery scan gives back.
//
// One table, items(code INTEGER, name TEXT, qty INTEGER, note TEXT), with no
// INTEGER PRIMARY KEY: every value is stored, so a freed record whose header start
// is overwritten has its first serial type (code's) to rebuild. Row i (its row id)
// holds code 20000 + i (two bytes), name 'item-i', qty (i * 37) % 1000 - 300 (zero
// or one bytes to two), note NULL for every seventh row, else 'note i' and the
// first i % 26 letters of the alphabet. An update changes the note alone.
//
// A scenario's writes run after the table is filled, with secure_delete as asked;
// the count of what is still in the file is made over the raw bytes (the record's
// tail, byte for byte), independently of the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

constexpr int64_t kItemRows = 3000;

struct ItemValues {
  int64_t code = 0;
  std::string name;
  int64_t qty = 0;
  std::optional<std::string> note;
};

// Row `id` as inserted.
ItemValues ItemOf(int64_t id);
// Row `id` with its note replaced by `note`, as an update leaves it.
ItemValues UpdatedItemOf(int64_t id, const std::string& note);

// What a freed record of `values` keeps whatever its first bytes lost: the serial
// types after code's (a free block header overwrites at most the cell's first 4
// bytes: payload length, row id, header size, code's type) and the whole body. What
// a search of the raw file looks for; the body alone would be found where it is the
// start of another record's (a NULL note's row inside the row updated to a note).
std::vector<uint8_t> RecordTail(const ItemValues& values);

struct DeletionScenario {
  std::string name;
  std::string writes;  // SQL run after the fill
  std::function<bool(int64_t)> deleted;
  // For updated rows, the note after the update; nullopt when the row is unchanged.
  std::function<std::optional<std::string>(int64_t)> new_note;
  uint32_t page_size = 1024;
};

// Single rows, neighbours (whose freed cells merge into one free block), a range
// (that frees and merges whole pages; then again with the freed pages taken by
// another table), updates to longer and to shorter notes; a range and updates on
// the largest pages, where one free block holds hundreds of freed cells and a page
// rebuilt to make room leaves the old ones below its new content.
std::vector<DeletionScenario> DeletionScenarios();

// Makes `file` (pages of `scenario.page_size`): the filled table, then `scenario.writes`.
void MakeDeletionFile(const std::filesystem::path& file, const DeletionScenario& scenario,
                      bool secure_delete);

// A dropped table beside items: gone(id INTEGER PRIMARY KEY, word TEXT, amount
// REAL) with kGoneRows rows, row i holding word 'word-i' and amount i / 4.0, an
// index and a trigger on it and a view of it, all dropped after items is filled.
// Its rows fill over a hundred leaves: its root was an interior page, its tree
// two levels deep, all of it on the freelist after the drop.
constexpr int64_t kGoneRows = 5000;
void MakeDroppedTableFile(const std::filesystem::path& file, bool secure_delete);

// True when `needle` occurs in `haystack`.
bool BytesHold(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle);

}  // namespace testing_support
