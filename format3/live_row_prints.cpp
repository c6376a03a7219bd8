#include "format3/live_row_prints.h"

#include <cstring>

#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/varint.h"

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

}  // namespace

// Sixteen bytes a step, into two lanes that do not wait for each other: prints
// are taken of every live record of a table, so the hash must cost little more
// than reading the bytes.
uint64_t PrintOfBytes(const uint8_t* bytes, size_t count) {
  uint64_t hash = 0, other = kMultiplier;
  size_t at = 0;
  for (; at + 16 <= count; at += 16) {
    uint64_t first, second;
    std::memcpy(&first, bytes + at, sizeof first);
    std::memcpy(&second, bytes + at + 8, sizeof second);
    hash = Mix(hash, first);
    other = Mix(other, second);
  }
  uint64_t tail = 0, last = 0;
  if (at + 8 <= count) {
    std::memcpy(&tail, bytes + at, sizeof tail);
    at += 8;
  }
  for (unsigned shift = 0; at < count; ++at, shift += 8) last |= uint64_t{bytes[at]} << shift;
  const uint64_t print = Mix(Mix(hash, tail), last ^ (uint64_t{count} << 56) ^ other);
  return print == 0 ? 1 : print;
}

uint64_t RecordPrint(const PageBytes& page, const RecordCandidate& record) {
  uint64_t types = 0;
  for (size_t i = 1; i < record.types.size(); ++i) types += VarintLength(record.types[i]);
  if (record.spills || record.end > page.size || record.body > record.end || types > record.body) return 0;
  const uint32_t start = record.body - static_cast<uint32_t>(types);
  return PrintOfBytes(page.data + start, record.end - start);
}

uint64_t CellPrint(const PageBytes& page, uint32_t at, uint64_t usable_size) {
  if (at >= page.size) return 0;
  const uint8_t* bytes = page.data;
  uint64_t payload = 0, row_id = 0, header_size = 0, first_type = 0;
  uint64_t position = at;
  for (uint64_t* field : {&payload, &row_id}) {
    const size_t used = DecodeVarint(bytes + position, page.size - position, *field);
    if (used == 0) return 0;
    position += used;
    if (position >= page.size) return 0;
  }
  const uint64_t header = position;
  if (LocalPayloadSize(payload, usable_size) < payload || payload > page.size - header) return 0;
  const uint64_t end = header + payload;
  const size_t size_bytes = DecodeVarint(bytes + header, end - header, header_size);
  if (size_bytes == 0 || header_size > payload || header + size_bytes >= end) return 0;
  const size_t type_bytes = DecodeVarint(bytes + header + size_bytes, end - header - size_bytes, first_type);
  const uint64_t start = header + size_bytes + type_bytes;
  if (type_bytes == 0 || start > header + header_size) return 0;
  return PrintOfBytes(bytes + start, end - start);
}

bool PrintSet::Reserve(size_t count, size_t max_slots) {
  size_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  if (slots > max_slots) return false;
  slots_.assign(slots, 0);
  count_ = 0;
  return true;
}

void PrintSet::InsertAll(const std::vector<uint64_t>& prints) {
  if (slots_.empty()) return;
  // A few slots ahead: enough to overlap the waits, few enough that the requests
  // do not queue behind each other.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < prints.size() && i < kAhead; ++i) __builtin_prefetch(&slots_[SlotOf(prints[i])], 1);
  for (size_t i = 0; i < prints.size(); ++i) {
    if (i + kAhead < prints.size()) __builtin_prefetch(&slots_[SlotOf(prints[i + kAhead])], 1);
    Insert(prints[i]);
  }
}

void PrintSet::Insert(uint64_t print) {
  // Never more than half full: the probe below always meets an empty slot.
  if (2 * (count_ + 1) > slots_.size()) return;
  const uint32_t tag = TagOf(print);
  for (size_t slot = SlotOf(print);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == tag) return;
    if (slots_[slot] == 0) {
      slots_[slot] = tag;
      ++count_;
      return;
    }
  }
}

bool PrintSet::Holds(uint64_t print) const {
  if (slots_.empty()) return false;
  const uint32_t tag = TagOf(print);
  for (size_t slot = SlotOf(print);; slot = (slot + 1) & (slots_.size() - 1)) {
    if (slots_[slot] == tag) return true;
    if (slots_[slot] == 0) return false;
  }
}
