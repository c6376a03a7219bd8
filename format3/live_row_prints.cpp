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

// Sixteen bytes a step, into two lanes that do not wait for each other, and the
// last bytes as one word read over the bytes before them: prints are taken of
// every live record of a table, so the hash must cost little more than reading
// the bytes.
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
  if (at < count && count >= sizeof last) {
    std::memcpy(&last, bytes + count - sizeof last, sizeof last);
  } else {
    for (unsigned shift = 0; at < count; ++at, shift += 8) last |= uint64_t{bytes[at]} << shift;
  }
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

template <typename T>
void PrintMatcher::Parts<T>::Reset(size_t parts) {
  segments_.assign(parts, {});
  next_.assign(parts, nullptr);
  ends_.assign(parts, nullptr);
  blocks_.clear();
  block_segments_ = 0;
  segments_taken_ = 0;
}

template <typename T>
void PrintMatcher::Parts<T>::NewSegment(size_t part) {
  if (segments_taken_ == block_segments_) {
    block_segments_ = block_segments_ == 0 ? 1 : std::min(2 * block_segments_, kSegmentsPerBlock);
    blocks_.push_back(AllocateBlock(block_segments_ * kSegmentBytes));
    segments_taken_ = 0;
  }
  uint8_t* segment = blocks_.back().get() + segments_taken_++ * kSegmentBytes;
  segments_[part].push_back(segment);
  next_[part] = segment;
  ends_[part] = segment + kSegmentBytes;
}

// Called for every live record of the file: a load and a store besides the item's.
template <typename T>
inline void PrintMatcher::Parts<T>::Add(size_t part, const T& item) {
  if (next_[part] == ends_[part]) NewSegment(part);
  std::memcpy(next_[part], &item, sizeof(T));
  next_[part] += sizeof(T);
}

template <typename T>
template <typename Visit>
void PrintMatcher::Parts<T>::ForEach(size_t part, Visit&& visit) const {
  const std::vector<uint8_t*>& segments = segments_[part];
  for (size_t s = 0; s < segments.size(); ++s) {
    const uint8_t* end = s + 1 == segments.size() ? next_[part] : segments[s] + kSegmentBytes;
    for (const uint8_t* at = segments[s]; at < end; at += sizeof(T)) {
      T item;
      std::memcpy(&item, at, sizeof(T));
      visit(item);
    }
  }
}

template <typename T>
size_t PrintMatcher::Parts<T>::size(size_t part) const {
  const size_t segments = segments_[part].size();
  if (segments == 0) return 0;
  return ((segments - 1) * kSegmentBytes + static_cast<size_t>(next_[part] - segments_[part].back())) / sizeof(T);
}

// The table goes in through a mix of its own: XORed in plainly, table t's print p
// and table t ^ 1's print p ^ 1 would meet.
uint64_t PrintMatcher::KeyOf(uint32_t table, uint64_t print) {
  const uint64_t key = Mix(Mix(kMultiplier, table), print);
  return key == 0 ? 1 : key;
}

void PrintMatcher::ReserveLive(size_t expected, size_t max) {
  live_count_ = 0;
  room_ = std::min(expected, max);
  // At most 256 parts: the prints are written to one place per part, and those
  // stay in the fastest cache. A part of a large table's prints then fills one of
  // the slower ones (32K prints in 512 KiB of slots), still far from main memory.
  constexpr size_t kLivePerPart = 1024;
  constexpr unsigned kMaxBits = 8;
  bits_ = 0;
  while (bits_ < kMaxBits && (room_ >> bits_) > kLivePerPart) ++bits_;
  live_.Reset(size_t{1} << bits_);
  carved_.Reset(size_t{1} << bits_);
}

bool PrintMatcher::SettleLive(size_t count) {
  if (count > 0 && count <= room_) return true;
  Clear();
  return false;
}

void PrintMatcher::Clear() {
  live_.Reset(0);
  carved_.Reset(0);
  live_count_ = 0;
  room_ = 0;
  bits_ = 0;
}

void PrintMatcher::AddLive(uint32_t table, uint64_t print) {
  if (live_count_ == room_) return;
  const uint64_t key = KeyOf(table, print);
  live_.Add(PartOf(key), key);
  ++live_count_;
}

// With no live print kept, no carved one can match: none is kept either.
void PrintMatcher::AddCarved(uint32_t table, uint64_t print, uint32_t row) {
  if (room_ == 0) return;
  const uint64_t key = KeyOf(table, print);
  carved_.Add(PartOf(key), Carved{key, table, row});
}

std::vector<std::vector<size_t>> PrintMatcher::Match(size_t tables) {
  std::vector<std::vector<size_t>> matches(tables);
  const size_t parts = room_ == 0 ? 0 : size_t{1} << bits_;
  std::vector<uint64_t> slots;  // one part's live keys; 0: empty
  for (size_t part = 0; part < parts && live_count_ > 0; ++part) {
    if (carved_.size(part) == 0) continue;
    size_t size = 16;
    while (size < 2 * live_.size(part)) size *= 2;
    slots.assign(size, 0);
    const size_t mask = size - 1;
    live_.ForEach(part, [&](uint64_t key) {
      size_t slot = static_cast<size_t>(key) & mask;
      while (slots[slot] != 0 && slots[slot] != key) slot = (slot + 1) & mask;
      slots[slot] = key;
    });
    carved_.ForEach(part, [&](const Carved& carved) {
      size_t slot = static_cast<size_t>(carved.key) & mask;
      while (slots[slot] != 0 && slots[slot] != carved.key) slot = (slot + 1) & mask;
      if (slots[slot] == carved.key && carved.table < tables) matches[carved.table].push_back(carved.row);
    });
  }
  for (std::vector<size_t>& rows : matches) std::sort(rows.begin(), rows.end());
  Clear();
  return matches;
}
