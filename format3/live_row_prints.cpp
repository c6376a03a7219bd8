#include "format3/live_row_prints.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
  TableLeafCellStart start_of;
  if (!ReadTableLeafCellStart(page.data, page.size, at, start_of) || start_of.record >= page.size) return 0;
  const uint8_t* bytes = page.data;
  const uint64_t payload = start_of.payload;
  uint64_t header_size = 0, first_type = 0;
  const uint64_t header = start_of.record;
  if (LocalPayloadSize(payload, usable_size) < payload || payload > page.size - header) return 0;
  const uint64_t end = header + payload;
  const size_t size_bytes = DecodeVarint(bytes + header, end - header, header_size);
  if (size_bytes == 0 || header_size > payload || header + size_bytes >= end) return 0;
  const size_t type_bytes = DecodeVarint(bytes + header + size_bytes, end - header - size_bytes, first_type);
  const uint64_t start = header + size_bytes + type_bytes;
  if (type_bytes == 0 || start > header + header_size) return 0;
  return PrintOfBytes(bytes + start, end - start);
}

namespace {

// Splits `items` in place into 2^bits parts by the top bits of their keys (an
// American flag sort's one pass: each item moves once, straight to its part);
// `starts` then holds each part's first index, and one past the last at the end.
template <typename T, typename Key>
void SplitByTopBits(T* items, size_t count, unsigned bits, Key key, std::vector<size_t>& starts) {
  const size_t parts = size_t{1} << bits;
  auto part = [&](const T& item) { return bits == 0 ? size_t{0} : static_cast<size_t>(key(item) >> (64 - bits)); };
  starts.assign(parts + 1, 0);
  for (size_t i = 0; i < count; ++i) ++starts[part(items[i]) + 1];
  for (size_t p = 0; p < parts; ++p) starts[p + 1] += starts[p];
  std::vector<size_t> heads(starts.begin(), starts.end() - 1);
  for (size_t p = 0; p < parts; ++p) {
    while (heads[p] < starts[p + 1]) {
      T item = items[heads[p]];
      for (size_t q = part(item); q != p; q = part(item)) std::swap(item, items[heads[q]++]);
      items[heads[p]++] = item;
    }
  }
}

}  // namespace

// The table goes in through a mix of its own: XORed in plainly, table t's print p
// and table t ^ 1's print p ^ 1 would meet.
uint64_t PrintMatcher::KeyOf(uint32_t table, uint64_t print) {
  const uint64_t key = Mix(Mix(kMultiplier, table), print);
  return key == 0 ? 1 : key;
}

bool PrintMatcher::ReserveLive(size_t count, size_t max) {
  live_.reset();
  live_count_ = 0;
  room_ = 0;
  if (count == 0 || count > max) return false;
  live_ = AllocateBlock(count * sizeof(uint64_t));
  room_ = count;
  return true;
}

void PrintMatcher::AddLive(uint32_t table, uint64_t print) {
  if (live_count_ == room_) return;
  const uint64_t key = KeyOf(table, print);
  std::memcpy(live_.get() + live_count_ * sizeof key, &key, sizeof key);
  ++live_count_;
}

void PrintMatcher::AddCarved(uint32_t table, uint64_t print, uint32_t row) {
  carved_.push_back(Carved{KeyOf(table, print), table, row});
}

std::vector<std::vector<size_t>> PrintMatcher::Match(size_t tables) {
  std::vector<std::vector<size_t>> matches(tables);
  // The block holds live_count_ keys written as uint64_t and read only as such.
  auto* live = reinterpret_cast<uint64_t*>(live_.get());
  if (live_count_ > 0 && !carved_.empty()) {
    // At most 256 parts: the split writes to one place per part, and those stay in
    // the fastest cache. A part of a large table's prints then fills one of the
    // slower ones (32K prints in 512 KiB of slots), still far from main memory.
    constexpr size_t kLivePerPart = 1024;
    constexpr unsigned kMaxBits = 8;
    unsigned bits = 0;
    while (bits < kMaxBits && (live_count_ >> bits) > kLivePerPart) ++bits;
    std::vector<size_t> live_starts, carved_starts;
    SplitByTopBits(live, live_count_, bits, [](uint64_t key) { return key; }, live_starts);
    SplitByTopBits(carved_.data(), carved_.size(), bits, [](const Carved& carved) { return carved.key; },
                   carved_starts);
    std::vector<uint64_t> slots;  // one part's live keys; 0: empty
    for (size_t part = 0; part + 1 < live_starts.size(); ++part) {
      if (carved_starts[part] == carved_starts[part + 1]) continue;
      size_t size = 16;
      while (size < 2 * (live_starts[part + 1] - live_starts[part])) size *= 2;
      slots.assign(size, 0);
      const size_t mask = size - 1;
      for (size_t i = live_starts[part]; i < live_starts[part + 1]; ++i) {
        size_t slot = static_cast<size_t>(live[i]) & mask;
        while (slots[slot] != 0 && slots[slot] != live[i]) slot = (slot + 1) & mask;
        slots[slot] = live[i];
      }
      for (size_t i = carved_starts[part]; i < carved_starts[part + 1]; ++i) {
        const Carved& carved = carved_[i];
        size_t slot = static_cast<size_t>(carved.key) & mask;
        while (slots[slot] != 0 && slots[slot] != carved.key) slot = (slot + 1) & mask;
        if (slots[slot] == carved.key && carved.table < tables) matches[carved.table].push_back(carved.row);
      }
    }
    for (std::vector<size_t>& rows : matches) std::sort(rows.begin(), rows.end());
  }
  live_.reset();
  live_count_ = 0;
  room_ = 0;
  carved_ = {};
  return matches;
}
