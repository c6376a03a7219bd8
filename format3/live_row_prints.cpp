#include "format3/live_row_prints.h"

#include <cstring>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// Eight bytes at a time: prints are taken of every live record of a table, so
// the hash must cost little more than reading the bytes.
uint64_t MixBytes(uint64_t hash, const uint8_t* bytes, size_t count) {
  size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    hash = Mix(hash, word);
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes + at, count - at);
  return Mix(hash, tail ^ (uint64_t{count} << 56));
}

}  // namespace

uint64_t RecordPrint(const PageBytes& page, const RecordCandidate& record) {
  uint64_t hash = Mix(0, record.types.size());
  for (size_t i = 1; i < record.types.size(); ++i) hash = Mix(hash, record.types[i]);
  if (record.body < record.end && record.end <= page.size)
    hash = MixBytes(hash, page.data + record.body, record.end - record.body);
  return hash == 0 ? 1 : hash;
}

bool PrintSet::Reserve(size_t count, size_t max_slots) {
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  if (slots > max_slots) return false;
  slots_.assign(slots, 0);
  count_ = 0;
  return true;
}

size_t PrintSet::SlotOf(uint64_t print) const {
  return static_cast<size_t>((print * kMultiplier) >> 32) & (slots_.size() - 1);
}

void PrintSet::Insert(uint64_t print) {
  // Never more than half full: the probe below always meets an empty slot.
  if (slots_.empty() || 2 * (count_ + 1) > slots_.size()) return;
  for (size_t slot = SlotOf(print);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == print) return;
    if (slots_[slot] == 0) {
      slots_[slot] = print;
      ++count_;
      return;
    }
  }
}

bool PrintSet::Holds(uint64_t print) const {
  if (slots_.empty()) return false;
  for (size_t slot = SlotOf(print);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == print) return true;
    if (slots_[slot] == 0) return false;
  }
}
