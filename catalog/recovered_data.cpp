/*
 * Packs recovered rows into a compact byte form and serves them back, and describes where a row
 * came from. Add measures an upper bound with MaxPackedSize, has Reserve find room and record the
 * row's start, writes the fields, and then Commit keeps only the bytes it wrote. Get reads the
 * same fields in the same order. Erase moves row starts only. RecoveredData's lookups scan their
 * lists, and the text functions build the origin words that OriginBytes encodes.
 */
#include "catalog/recovered_data.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <string_view>

namespace {

// Chunks and blocks of starts grow geometrically from small first ones to their
// full size: most sets (lost and found above all) hold a few rows, and a scan may
// make thousands of them, so a set pays for what it holds rather than a fixed
// megabyte and a half; a large set still ends in large chunks.
constexpr size_t kFirstChunkSize = size_t{16} << 10;
// Chunk capacities double from 16 KiB up to this size, since Reserve takes the smaller of this and
// twice the last chunk: 16 KiB, 32 KiB, 64 KiB and so on.
constexpr size_t kChunkSize = 4 * kHugePageSize;
// Blocks of starts: 512 starts first, doubling up to 64 Ki starts (512 KiB) a
// block; a block is filled once and never moved.
constexpr size_t kFirstStarts = 512;
// Blocks 0 to 7 hold 512, 1024, ... 65536 starts, which is 512 × 255 = 130560 starts in all; every
// later block holds 65536.
constexpr unsigned kGrowingStartBlocks = 8;  // 512 << 7 = kStartsPerBlock
constexpr size_t kStartsPerBlock = kFirstStarts << (kGrowingStartBlocks - 1);
constexpr size_t kStartsInGrowingBlocks = kFirstStarts * ((size_t{1} << kGrowingStartBlocks) - 1);

// Which block holds start `index`, and where in it.
std::pair<size_t, size_t> StartBlockOf(size_t index) {
  if (index < kStartsInGrowingBlocks) {
    // Example: index 600 gives 600 / 512 + 1 = 2, whose bit width is 2, so block 1; block 1 begins
    // at 512, so the slot is 88. Index 1536 gives block 2, slot 0.
    const auto block = static_cast<size_t>(std::bit_width(index / kFirstStarts + 1) - 1);
    return {block, index - kFirstStarts * ((size_t{1} << block) - 1)};
  }
  const size_t past = index - kStartsInGrowingBlocks;
  // Past the growing blocks every block has the same size, so plain division finds it.
  return {kGrowingStartBlocks + past / kStartsPerBlock, past % kStartsPerBlock};
}

size_t StartBlockSize(size_t block) {
  return block < kGrowingStartBlocks ? kFirstStarts << block : kStartsPerBlock;
}
// The most bytes a number takes: 64 bits in groups of 7.
constexpr size_t kMaxNumberBytes = 10;
// Bytes of a packed row before its values, and of a value besides its text or
// blob bytes, at most.
constexpr size_t kMaxRowFixed = 2 + 4 * kMaxNumberBytes;
// A value's head byte and its byte count; MaxPackedSize adds one more number for the file offset
// or an integer, and an 8-byte real also fits in it.
constexpr size_t kMaxValueFixed = 1 + kMaxNumberBytes;

// Row flag bits; encoding takes bits 2 and 3, and certainty takes bits 4 and 5 (see
// kCertaintyShift).
constexpr uint8_t kHasRowId = 1;
constexpr uint8_t kComplete = 2;
constexpr unsigned kCertaintyShift = 4;
// Value head bits; the type takes bits 0 to 3, so these never overlap it.
constexpr uint8_t kCutShort = 16;
constexpr uint8_t kUncertain = 32;
constexpr uint8_t kInFile = 64;

void PutNumber(uint8_t*& at, uint64_t value) {
  // Seven bits per byte, low group first, high bit set on every byte but the last: 300 is written
  // as 0xAC 0x02.
  while (value >= 0x80) {
    *at++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *at++ = static_cast<uint8_t>(value);
}

// Reads what PutNumber wrote: the bytes are the program's own.
uint64_t TakeNumber(const uint8_t*& at) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

void PutSigned(uint8_t*& at, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  // Zigzag mapping makes small values of either sign short: 0, -1, 1, -2 become 0, 1, 2, 3, one
  // byte each.
  PutNumber(at, (bits << 1) ^ (value < 0 ? ~uint64_t{0} : 0));
}

int64_t TakeSigned(const uint8_t*& at) {
  const uint64_t zigzag = TakeNumber(at);
  // Adding 1 to ~(low bit) gives all ones when the low bit is set, so 3 gives 1 XOR all ones,
  // which is -2.
  return static_cast<int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
}

void PutReal(uint8_t*& at, double value) {
  // The byte copy is needed because `at` has no alignment; the bits stay in native order.
  std::memcpy(at, &value, sizeof value);
  at += sizeof value;
}

double TakeReal(const uint8_t*& at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

// The offset in the file of value `index`'s bytes, or kCopied.
uint64_t PlaceOf(const PackedRows::Places* places, size_t index) {
  // A null `places`, or an offsets list shorter than the row, means the value is copied.
  if (places == nullptr || index >= places->offsets.size()) return PackedRows::Places::kCopied;
  return places->offsets[index];
}

// An upper bound of the row's packed size.
size_t MaxPackedSize(const RecordRow& row, const PackedRows::Places* places) {
  // Every value is counted at its largest fixed size, and only copied texts and blobs add their
  // bytes.
  size_t size = kMaxRowFixed + row.values.size() * (kMaxValueFixed + kMaxNumberBytes);
  for (size_t i = 0; i < row.values.size(); ++i) {
    const Value& value = row.values[i];
    if ((value.type == ValueType::Text || value.type == ValueType::Blob) &&
        PlaceOf(places, i) == PackedRows::Places::kCopied)
      size += row.BytesOf(value).size();
  }
  return size;
}

}  // namespace

uint8_t* PackedRows::Reserve(size_t size) {
  // The upper bound, not the bytes actually written, must fit in the last chunk.
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
    Chunk chunk;
    const size_t usual =
        chunks_.empty() ? kFirstChunkSize : std::min(kChunkSize, 2 * chunks_.back().capacity);
    // A row larger than the usual size gets a chunk of exactly its size: with no chunks yet, a 40
    // KiB row gets a 40 KiB chunk, and the next usual size is then the smaller of 80 KiB and the
    // full size.
    chunk.capacity = size > usual ? size : usual;
    chunk.bytes = AllocateBlock(chunk.capacity);  // not zeroed: every byte read was written
    chunks_.push_back(std::move(chunk));
  }
  Chunk& last = chunks_.back();
  // The start is recorded here, before the bytes are written, so count_ already includes the row
  // that is being packed.
  AddStart({static_cast<uint32_t>(chunks_.size() - 1), static_cast<uint32_t>(last.used)});
  return last.bytes.get() + last.used;
}

void PackedRows::Commit(const uint8_t* end) {
  Chunk& last = chunks_.back();
  // The part of the reservation that was not written is given back, and the next row begins right
  // after this one.
  last.used = static_cast<size_t>(end - last.bytes.get());
}

void PackedRows::AddStart(Start start) {
  const size_t block = StartBlockOf(count_).first;
  // After an Erase the blocks past the rows kept are there already.
  if (block == start_blocks_.size())
    start_blocks_.push_back(std::make_unique_for_overwrite<Start[]>(StartBlockSize(block)));
  StartAt(count_) = start;
  ++count_;
}

// A const method can return a writable Start because the vector's constness does not reach the
// arrays its pointers own.
PackedRows::Start& PackedRows::StartAt(size_t index) const {
  const auto [block, slot] = StartBlockOf(index);
  return start_blocks_[block][slot];
}

PackedRows::Start PackedRows::StartOf(size_t index) const { return StartAt(index); }

// The erased rows' bytes stay in their chunks, unreferenced: a few rows are taken
// out of many, and moving the others would cost more than the bytes left.
void PackedRows::Erase(const std::vector<size_t>& rows) {
  auto removed = rows.begin();
  size_t kept = 0;
  // `rows` must be ascending, each index once. Example: with 5 rows, erasing {1, 3} moves the
  // starts of rows 0, 2 and 4 into slots 0 to 2, and count_ becomes 3.
  for (size_t i = 0; i < count_; ++i) {
    if (removed != rows.end() && *removed == i) {
      ++removed;
      continue;
    }
    StartAt(kept++) = StartAt(i);
  }
  count_ = kept;
}

void PackedRows::Add(const RecordRow& row, const Places* places) {
  // The first file given with places is kept for the whole set.
  if (places != nullptr && places->file != nullptr && file_ == nullptr) file_ = places->file;
  // A row that names another file is copied whole, so a set only ever reads one file.
  if (places != nullptr && places->file != file_) places = nullptr;
  // The bound uses the adjusted `places`, so values kept as places do not count their bytes.
  uint8_t* at = Reserve(MaxPackedSize(row, places));
  // Only two bits hold the encoding, so it is masked to fit bits 2 and 3.
  const auto encoding = static_cast<uint8_t>(static_cast<uint8_t>(row.encoding) & 3);
  *at++ = static_cast<uint8_t>((row.has_row_id ? kHasRowId : 0) | (row.complete ? kComplete : 0) |
                               (encoding << 2) |
                               ((static_cast<uint8_t>(row.origin.certainty) & 3) << kCertaintyShift));
  *at++ = static_cast<uint8_t>((static_cast<uint8_t>(row.origin.source) & 0x0F) |
                               (static_cast<uint8_t>(row.origin.status) << 4));
  if (row.has_row_id) PutSigned(at, row.row_id);
  PutNumber(at, row.origin.page);
  PutNumber(at, row.origin.cell_offset);
  PutNumber(at, row.values.size());
  for (size_t i = 0; i < row.values.size(); ++i) {
    const Value& value = row.values[i];
    const bool bytes = value.type == ValueType::Text || value.type == ValueType::Blob;
    // Non-text values always count as copied, so the in-file bit is set only on texts and blobs.
    const uint64_t place = bytes ? PlaceOf(places, i) : Places::kCopied;
    *at++ = static_cast<uint8_t>(static_cast<uint8_t>(value.type) | (value.cut_short ? kCutShort : 0) |
                                 (value.uncertain ? kUncertain : 0) |
                                 (place != Places::kCopied ? kInFile : 0));
    switch (value.type) {
      case ValueType::Integer: PutSigned(at, value.integer); break;
      case ValueType::Real: PutReal(at, value.real); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const std::string_view data = row.BytesOf(value);
        PutNumber(at, data.size());
        // A value in the file stores its byte count and its offset, not its bytes.
        if (place != Places::kCopied) {
          PutNumber(at, place);
          break;
        }
        std::memcpy(at, data.data(), data.size());
        at += data.size();
        break;
      }
      case ValueType::Null:
      case ValueType::Absent: break;
    }
  }
  Commit(at);
}

void PackedRows::Get(size_t index, RecordRow& row) const {
  row.Clear();
  // An index out of range leaves `row` cleared, with no values.
  if (index >= count_) return;
  const Start start = StartOf(index);
  const uint8_t* at = chunks_[start.chunk].bytes.get() + start.offset;
  const uint8_t flags = *at++;
  const uint8_t origin = *at++;
  row.has_row_id = (flags & kHasRowId) != 0;
  row.complete = (flags & kComplete) != 0;
  row.encoding = static_cast<TextEncoding>((flags >> 2) & 3);
  row.origin.certainty = static_cast<RowCertainty>((flags >> kCertaintyShift) & 3);
  row.origin.source = static_cast<RowSource>(origin & 0x0F);
  row.origin.status = static_cast<RowStatus>(origin >> 4);
  row.row_id = row.has_row_id ? TakeSigned(at) : 0;
  row.origin.page = TakeNumber(at);
  row.origin.cell_offset = static_cast<uint32_t>(TakeNumber(at));
  const uint64_t count = TakeNumber(at);
  row.values.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t head = *at++;
    // The low four bits hold the type; the flag bits above them are read separately below.
    const auto type = static_cast<ValueType>(head & 0x0F);
    switch (type) {
      case ValueType::Integer: row.AddInteger(TakeSigned(at)); break;
      case ValueType::Real: row.AddReal(TakeReal(at)); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const auto size = static_cast<size_t>(TakeNumber(at));
        if ((head & kInFile) == 0) {
          row.AddBytes(type, std::string_view(reinterpret_cast<const char*>(at), size));
          at += size;
          break;
        }
        // Served at Add time, so served now; a source that no longer holds them
        // gives the value empty and cut short rather than other bytes.
        const uint64_t place = TakeNumber(at);
        const uint8_t* bytes = file_ != nullptr ? file_->MemoryAt(place, size) : nullptr;
        if (bytes == nullptr)
          row.AddBytes(type, {}, true);
        else
          row.AddBytes(type, std::string_view(reinterpret_cast<const char*>(bytes), size));
        break;
      }
      case ValueType::Null: row.AddNull(); break;
      case ValueType::Absent: row.AddAbsent(); break;
    }
    // The OR keeps the cut-short mark that AddBytes set when the file no longer served the bytes.
    row.values.back().cut_short = row.values.back().cut_short || (head & kCutShort) != 0;
    row.values.back().uncertain = (head & kUncertain) != 0;
  }
}

std::vector<RecordRow> PackedRows::All() const {
  std::vector<RecordRow> rows(size());
  for (size_t i = 0; i < rows.size(); ++i) Get(i, rows[i]);
  return rows;
}

const RecoveredSet* RecoveredData::ForTable(size_t table) const {
  for (const RecoveredSet& set : tables) {
    // Sets with table -1 are skipped before the cast; the first set naming the table is returned.
    if (set.table >= 0 && static_cast<size_t>(set.table) == table) return &set;
  }
  return nullptr;
}

const RecoveredSet* RecoveredData::ForDroppedTable(size_t table) const {
  for (const RecoveredSet& set : dropped_tables) {
    if (set.table >= 0 && static_cast<size_t>(set.table) == table) return &set;
  }
  return nullptr;
}

size_t RecoveredData::RowCount() const {
  size_t count = 0;
  // Counts the rows of attributed, lost-and-found and dropped-table sets together.
  for (const RecoveredSet& set : tables) count += set.rows.size();
  for (const RecoveredSet& set : lost_and_found) count += set.rows.size();
  for (const RecoveredSet& set : dropped_tables) count += set.rows.size();
  return count;
}

void SendRecoveredRows(const RecoveredSet& set, RowSink& sink) {
  RecordRow row;
  // One RecordRow is reused for every row, so the sink sees the same object with new contents each
  // time.
  for (size_t i = 0; i < set.rows.size(); ++i) {
    set.rows.Get(i, row);
    sink.Accept(row);
  }
}

CString OriginKindText(RowSource source) {
  switch (source) {
    case RowSource::LiveTree: return u"live tree";
    case RowSource::OrphanPage: return u"orphan page";
    case RowSource::FreelistPage: return u"freelist page";
    case RowSource::FreeBlock: return u"free block";
    case RowSource::LogFrame: return u"log frame";
    case RowSource::RollbackJournal: return u"rollback journal";
    case RowSource::FileUnderLog: return u"database file";
  }
  // Reached only for a source value outside the listed ones.
  return u"unknown";
}

CString StatusText(RowStatus status) {
  switch (status) {
    case RowStatus::Live: return u"live";
    case RowStatus::Deleted: return u"deleted";
    case RowStatus::OlderCopy: return u"older copy";
    case RowStatus::Unknown: break;
  }
  return u"unknown";
}

CString CertaintyText(RowCertainty certainty) {
  switch (certainty) {
    case RowCertainty::WholeRecord: return u"whole record";
    case RowCertainty::HeaderRebuilt: return u"header rebuilt";
    case RowCertainty::ValuesGuessed: break;
  }
  return u"values guessed";
}

CString DescribeOrigin(const RecordRow& row) {
  const RowOrigin& origin = row.origin;
  CString text = OriginKindText(origin.source);
  // A journal page reads as "rollback journal, page 9", a free block as "free block at page 3
  // offset 812", and any other source as "orphan page 12".
  if (origin.source == RowSource::RollbackJournal || origin.source == RowSource::FileUnderLog) {
    text += u", page " + platform::ToDecimalU(origin.page);
  } else if (origin.source == RowSource::FreeBlock) {
    text += u" at page " + platform::ToDecimalU(origin.page) + u" offset " +
            platform::ToDecimalU(origin.cell_offset);
  } else {
    text += u" " + platform::ToDecimalU(origin.page);
  }
  text += u", " + StatusText(origin.status) + u", " + CertaintyText(origin.certainty);
  for (size_t column = 0; column < row.values.size(); ++column) {
    // Columns are counted from 0.
    if (row.values[column].uncertain) text += u"; column " + platform::ToDecimalU(column) + u" uncertain";
  }
  return text;
}

std::string OriginBytes(const RecordRow& row) {
  const CString text = DescribeOrigin(row);
  if (row.encoding == TextEncoding::Utf8) return platform::Utf16ToUtf8(text);
  // Any encoding other than UTF-8 and UTF-16 big-endian is written little-endian.
  const bool big_endian = row.encoding == TextEncoding::Utf16BigEndian;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    // Each UTF-16 unit becomes two bytes: 'A' (0x0041) gives 00 41 big-endian and 41 00
    // little-endian.
    const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? high : low;
    bytes += big_endian ? low : high;
  }
  return bytes;
}
