/*
 * Keeps the rows delivered to the record list in chunked native memory and answers reads by
 * display row or by delivery index. A row is held in one of four forms: a packed UTF-16 text
 * record, a typed record with value types, row id and origin, a place entry that a RowPlaceReader
 * reads again into a small cache of typed records, or the growing tail row. The tail row lives in
 * tail_text_ and tail_ends_ until another row starts. Display order stays implicit (row 0 first,
 * then newest first) until an insert at any other position builds display_order_ explicitly.
 * ShowRecoveredSet replaces all of this with a RecoveredSet whose rows gain an extra origin
 * column, and the writers do nothing while such a set is shown. Public methods take mutex_ through
 * Lock, or through BulkLock for writers, and the mutable scratch rows and cache written by the
 * const helpers are reached from those locked methods.
 */
#include "viewer/row_store.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "export/display_text.h"

// A packed row record (native memory, written and read only by this class):
//
//   offset  width           meaning
//   0       1               bit 0: text is UTF-16 (else one byte per character,
//                           U+0000..U+00FF); bits 1-2: end offset width, 1 << code
//                           bytes (1, 2 or 4)
//   1       1..5            cell count, 7 bits a byte, low bits first, bit 7 = more
//   .       cells x width   per cell: end of its text, in characters from the text start
//   .       units x 1 or 2  the texts, one after another
//
// Multi-byte fields are in the machine's byte order and unaligned (read by memcpy).
//
// A typed row record (bit 3 of the first byte set):
//
//   0       1               bit 3 set; bits 4-5: text encoding; bit 6: has a row id
//   1       varint          cell count
//   .       varint          row id, zigzag (only with bit 6)
//   .       1 + 1           origin: source, status
//   .       varint x 2      origin: page, cell offset
//   then per cell: a tag byte (bits 0-2 the value type, bit 3 cut short) and
//     Integer: zigzag varint; Real: 8 bytes; Text, Blob: varint size, the bytes.
//
// Varints are 7 bits a byte, low bits first, bit 7 = more.
namespace {

// Records are appended into chunks of this many bytes; a record larger than a
// quarter of that gets a chunk of its own, so little of a chunk goes unused.
constexpr size_t kChunkBytes = size_t{1} << 21;
// A row's end offsets are at most 32-bit.
constexpr size_t kMaxRowUnits = std::numeric_limits<uint32_t>::max();
// The growing row's buffers are given back after a row longer than this.
constexpr size_t kKeptTailUnits = size_t{1} << 16;
// Rows kept as their place are decoded again into a cache of this many rows, one
// slot per delivered row modulo the count: the rows a list shows are consecutive
// in delivery order, so they never push each other out. When the slots' records
// pass kCacheBytes together (rows of large values), the cache starts empty again.
constexpr size_t kCachedRows = 4096;
constexpr size_t kCacheBytes = size_t{16} << 20;

// These are flag bits. kWideText, kTypedRow and kHasRowId belong to a record's first byte, and
// kCutShort belongs to a typed cell's tag byte. kTypedRow and kCutShort are both 8 but sit in
// different bytes.
constexpr uint8_t kWideText = 1;
constexpr uint8_t kTypedRow = 8;
constexpr uint8_t kHasRowId = 0x40;
constexpr uint8_t kCutShort = 8;

// Gives the number of bytes PutVarint writes: one per started group of 7 bits. For example, 300
// takes 2 bytes, 0xAC then 0x02.
size_t VarintBytes(uint64_t value) {
  size_t bytes = 1;
  for (; value >= 0x80; value >>= 7) ++bytes;
  return bytes;
}

uint8_t* PutVarint(uint8_t* at, uint64_t value) {
  for (; value >= 0x80; value >>= 7) *at++ = static_cast<uint8_t>((value & 0x7F) | 0x80);
  *at++ = static_cast<uint8_t>(value);
  return at;
}

// Reads bytes until one has bit 7 clear. The records read here were written by PutVarint in
// WriteTypedRecord.
const uint8_t* GetVarint(const uint8_t* at, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return at;
  }
}

// Maps signed to unsigned so that small magnitudes stay short as varints: 0→0, -1→1, 1→2, -2→3.
uint64_t ZigZag(int64_t value) {
  return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
// This is the inverse of ZigZag. For example, 3 gives (3 >> 1) ^ -1 = 1 ^ -1 = -2.
int64_t UnZigZag(uint64_t value) { return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1); }

// The reading side of a typed row record.
struct TypedRow {
  StoredRowInfo info;
  const uint8_t* values = nullptr;

  // Parses the header in exactly the order WriteTypedRecord writes it: cell count, row id (only if
  // flagged), source, status, page, then cell offset. It leaves `values` at the first cell's tag
  // byte.
  explicit TypedRow(const uint8_t* record) {
    info.typed = true;
    info.encoding = static_cast<TextEncoding>((record[0] >> 4) & 3);
    info.has_row_id = (record[0] & kHasRowId) != 0;
    uint64_t number = 0;
    const uint8_t* at = GetVarint(record + 1, number);
    info.cells = static_cast<uint32_t>(number);
    if (info.has_row_id) {
      at = GetVarint(at, number);
      info.row_id = UnZigZag(number);
    }
    info.origin.source = static_cast<RowSource>(*at++);
    info.origin.status = static_cast<RowStatus>(*at++);
    at = GetVarint(at, number);
    info.origin.page = number;
    at = GetVarint(at, number);
    info.origin.cell_offset = static_cast<uint32_t>(number);
    values = at;
  }

  // Reads the cell at `at` into `cell`; returns where the next one starts.
  const uint8_t* Read(const uint8_t* at, CellView& cell, bool& cut_short) const {
    const uint8_t tag = *at++;
    // The cell is reset so that an Integer, Null or Absent cell carries no bytes, integer or real
    // left over from the previous cell read into the same view.
    cell = CellView{};
    cell.type = static_cast<ValueType>(tag & 7);
    cell.encoding = info.encoding;
    cut_short = (tag & kCutShort) != 0;
    uint64_t number = 0;
    switch (cell.type) {
      case ValueType::Integer:
        at = GetVarint(at, number);
        cell.integer = UnZigZag(number);
        break;
      case ValueType::Real:
        std::memcpy(&cell.real, at, sizeof cell.real);
        at += sizeof cell.real;
        break;
      case ValueType::Text:
      case ValueType::Blob:
        at = GetVarint(at, number);
        cell.bytes = std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(number));
        at += number;
        break;
      // Null and Absent cells are only their tag byte.
      default: break;
    }
    return at;
  }

  // The cell `column` (< info.cells).
  CellView Cell(uint32_t column, bool* cut_short = nullptr) const {
    CellView cell;
    bool cut = false;
    const uint8_t* at = values;
    // Cells have variable length, so reaching `column` means reading every cell before it; `cut`
    // ends up holding the requested cell's flag.
    for (uint32_t c = 0; c <= column; ++c) at = Read(at, cell, cut);
    if (cut_short != nullptr) *cut_short = cut;
    return cell;
  }
};

// A null record, which is what the tail row passes, counts as untyped.
bool IsTyped(const uint8_t* record) { return record != nullptr && (record[0] & kTypedRow) != 0; }

CString TextOf(const CellView& cell) {
  CString text;
  AppendValueText(cell.type, cell.integer, cell.real, cell.bytes, cell.encoding, text);
  return text;
}

struct PackedRow {
  uint32_t cells = 0;
  unsigned end_width = 1;
  bool wide = false;
  const uint8_t* ends = nullptr;
  const uint8_t* text = nullptr;

  // Reads the cell count varint inline. The end offsets follow it directly, and the text starts
  // after cells × end_width bytes of offsets.
  explicit PackedRow(const uint8_t* record) {
    wide = (record[0] & kWideText) != 0;
    end_width = 1u << ((record[0] >> 1) & 3);
    const uint8_t* at = record + 1;
    for (unsigned shift = 0;; shift += 7, ++at) {
      cells |= static_cast<uint32_t>(*at & 0x7F) << shift;
      if ((*at & 0x80) == 0) break;
    }
    ends = at + 1;
    text = ends + size_t{cells} * end_width;
  }

  uint32_t End(uint32_t column) const {
    const uint8_t* at = ends + size_t{column} * end_width;
    if (end_width == 1) return *at;
    if (end_width == 2) {
      uint16_t end;
      std::memcpy(&end, at, sizeof end);
      return end;
    }
    uint32_t end;
    std::memcpy(&end, at, sizeof end);
    return end;
  }

  CString Text(uint32_t column) const {
    // A cell runs from the previous cell's end to its own end. For example, with ends 3, 3, 8,
    // cell 1 is empty and cell 2 holds characters 3 to 7.
    const uint32_t begin = column == 0 ? 0 : End(column - 1);
    const size_t length = End(column) - begin;
    CString out(length, u'\0');
    if (wide) {
      std::memcpy(out.data(), text + size_t{begin} * 2, length * 2);
    } else {
      const uint8_t* from = text + begin;
      // In a narrow row each byte widens to one char16_t, which is the U+0000..U+00FF range
      // PackTail checked.
      std::copy(from, from + length, out.begin());
    }
    return out;
  }
};

// The bytes of `row`'s typed record with `count` cells.
size_t TypedRecordSize(const RecordRow& row, uint32_t count) {
  // This must match WriteTypedRecord byte for byte, because Allocate and the cache hand out
  // exactly this many bytes. It counts 1 flag byte, the count varint, 2 bytes for source and
  // status, and the page and offset varints; each cell adds a tag byte plus its payload.
  size_t size = 1 + VarintBytes(count) + 2 + VarintBytes(row.origin.page) + VarintBytes(row.origin.cell_offset);
  if (row.has_row_id) size += VarintBytes(ZigZag(row.row_id));
  for (uint32_t c = 0; c < count; ++c) {
    const Value& value = row.At(c);
    size += 1;
    switch (value.type) {
      case ValueType::Integer: size += VarintBytes(ZigZag(value.integer)); break;
      case ValueType::Real: size += sizeof(double); break;
      case ValueType::Text:
      case ValueType::Blob: {
        const size_t bytes = row.BytesOf(value).size();
        size += VarintBytes(bytes) + bytes;
        break;
      }
      default: break;
    }
  }
  return size;
}

// Writes `row`'s typed record into `record` (TypedRecordSize bytes).
void WriteTypedRecord(const RecordRow& row, uint32_t count, uint8_t* record) {
  record[0] = static_cast<uint8_t>(kTypedRow | (static_cast<uint8_t>(row.encoding) << 4) |
                                   (row.has_row_id ? kHasRowId : 0));
  uint8_t* at = PutVarint(record + 1, count);
  if (row.has_row_id) at = PutVarint(at, ZigZag(row.row_id));
  *at++ = static_cast<uint8_t>(row.origin.source);
  *at++ = static_cast<uint8_t>(row.origin.status);
  at = PutVarint(at, row.origin.page);
  at = PutVarint(at, row.origin.cell_offset);
  for (uint32_t c = 0; c < count; ++c) {
    const Value& value = row.At(c);
    *at++ = static_cast<uint8_t>(static_cast<uint8_t>(value.type) | (value.cut_short ? kCutShort : 0));
    switch (value.type) {
      case ValueType::Integer: at = PutVarint(at, ZigZag(value.integer)); break;
      case ValueType::Real:
        std::memcpy(at, &value.real, sizeof value.real);
        at += sizeof value.real;
        break;
      case ValueType::Text:
      case ValueType::Blob: {
        const std::string_view bytes = row.BytesOf(value);
        at = PutVarint(at, bytes.size());
        // An empty view may have a null data pointer, so memcpy is not called for it.
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
        break;
      }
      default: break;
    }
  }
}

// A row kept as its place (a "place entry" in rows_ instead of a record pointer):
// bit 0 set, which no record has (records start at even addresses, see
// Allocate), the cell offset in bits 1-16 and the page in bits 17-48.
static_assert(sizeof(uintptr_t) >= 8, "a place entry needs 49 bits");
constexpr uintptr_t kPlaceBit = 1;

// Only rows that can be read again live at their place qualify. The bounds match the bit fields of
// a place entry: page 1 to 2^32-1, and a cell offset of 16 bits.
bool IsPlaceable(const RecordRow& row) {
  return row.rereadable && row.origin.source == RowSource::LiveTree && row.origin.status == RowStatus::Live &&
         row.origin.page >= 1 && row.origin.page <= UINT32_MAX && row.origin.cell_offset <= 0xFFFF;
}

const uint8_t* PlaceEntry(const RowOrigin& origin) {
  // For example, page 5 at cell offset 0x120 gives 1 | 0x240 | 0xA0000 = 0xA0241.
  const uintptr_t entry = kPlaceBit | (uintptr_t{origin.cell_offset} << 1) | (uintptr_t{origin.page} << 17);
  return reinterpret_cast<const uint8_t*>(entry);
}

bool IsPlaceEntry(const uint8_t* entry) { return (reinterpret_cast<uintptr_t>(entry) & kPlaceBit) != 0; }
uint32_t PageOf(const uint8_t* entry) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry) >> 17); }
uint32_t CellOffsetOf(const uint8_t* entry) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(entry) >> 1) & 0xFFFF);
}

// This is the 32-bit form of VarintBytes, used for a packed row's cell count.
size_t CountBytes(uint32_t value) {
  size_t bytes = 1;
  for (; value >= 0x80; value >>= 7) ++bytes;
  return bytes;
}

}  // namespace

// In the implicit order, row 0 stays first and new rows enter at display row 1. So rows 10 → 13
// gives display rows 1 to 3, and a list that was empty gives rows 0 to after - 1.
std::pair<int64_t, int64_t> RowStore::InsertedDisplayRows(int64_t before, int64_t after) {
  if (before <= 0) return {0, after - 1};
  return {1, after - before};
}

// While a recovered set is shown, its rows replace rows_ entirely.
size_t RowStore::Count() const { return recovered_ ? recovered_->rows.size() : rows_.size(); }

// Maps a display row to its delivery index. In the implicit order with 5 rows, display 0→0, 1→4,
// 2→3 and 4→1.
size_t RowStore::Delivered(int64_t row) const {
  if (explicit_order_) return display_order_[static_cast<size_t>(row)];
  if (row == 0) return 0;
  return Count() - static_cast<size_t>(row);
}

// Fills the mutable recovered_row_ and recovered_origin_. Any CellView taken from them stays valid
// only until the next unpack.
void RowStore::UnpackRecovered(size_t delivered) const {
  recovered_->rows.Get(delivered, recovered_row_);
  recovered_origin_ = OriginBytes(recovered_row_);
}

CellView RowStore::RecoveredCell(uint32_t column) const {
  CellView cell;
  cell.encoding = recovered_row_.encoding;
  // A recovered row has recovered_columns_ + 1 cells; the last one is the row's origin shown as
  // text.
  if (column == recovered_columns_) {
    cell.type = ValueType::Text;
    cell.bytes = recovered_origin_;
    return cell;
  }
  const Value& value = recovered_row_.At(column);
  cell.type = value.type;
  cell.integer = value.integer;
  cell.real = value.real;
  if (value.type == ValueType::Text || value.type == ValueType::Blob) cell.bytes = recovered_row_.BytesOf(value);
  return cell;
}

void RowStore::ShowRecoveredSet(std::shared_ptr<const RecoveredSet> set, int32_t columns) {
  // Clear takes and releases its own lock before the lock below is taken.
  Clear();
  const auto lock = Lock();
  recovered_ = std::move(set);
  recovered_columns_ = static_cast<uint32_t>(std::max(columns, 0));
}

uint8_t* RowStore::Allocate(size_t bytes) {
  // Place entries are told apart from records by bit 0. Chunks come from operator new (aligned
  // past 2) and every size handed out is even, so every record address stays even.
  bytes += bytes & 1;  // every record at an even address: see PlaceEntry
  // A large record gets a chunk of its own and leaves chunk_ untouched, so small records keep
  // filling the current chunk.
  if (bytes > kChunkBytes / 4) {
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(bytes));
    return chunks_.back().get();
  }
  // When the current chunk lacks room, its remaining bytes are abandoned and a fresh chunk begins.
  if (chunk_ == nullptr || chunk_capacity_ - chunk_used_ < bytes) {
    chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
    chunk_ = chunks_.back().get();
    chunk_capacity_ = kChunkBytes;
    chunk_used_ = 0;
  }
  uint8_t* at = chunk_ + chunk_used_;
  chunk_used_ += bytes;
  return at;
}

std::unique_lock<std::mutex> RowStore::Lock() const {
  // urgent_ counts the callers waiting here. BulkLock yields until that count is zero, so short
  // lookups get mutex_ ahead of bulk writers that retake it again and again.
  urgent_.fetch_add(1, std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  urgent_.fetch_sub(1, std::memory_order_relaxed);
  return lock;
}

std::unique_lock<std::mutex> RowStore::BulkLock() const {
  while (urgent_.load(std::memory_order_relaxed) > 0) std::this_thread::yield();
  return std::unique_lock(mutex_);
}

void RowStore::ReadPlacesWith(std::shared_ptr<RowPlaceReader> reader, int32_t cells) {
  const auto lock = Lock();
  places_ = std::move(reader);
  // AppendRecord stores place entries only for rows whose cell count equals place_cells_, so every
  // placed row has this count.
  place_cells_ = static_cast<uint32_t>(std::max(cells, 0));
}

void RowStore::ReadPlaced(const uint8_t* entry) const {
  placed_row_.Clear();
  // Fills the mutable placed_row_; its byte views stay valid until the next ReadPlaced.
  if (places_ == nullptr || !places_->Read(PageOf(entry), CellOffsetOf(entry), placed_row_)) {
    // Not to be had again (never so for a row the reader's walk gave): its cells
    // read as values that could not be read, where the row lay.
    placed_row_.Clear();
    // The page and offset are kept so the row still shows where it lay.
    placed_row_.origin.page = PageOf(entry);
    placed_row_.origin.cell_offset = CellOffsetOf(entry);
  }
}

bool RowStore::IsCached(size_t delivered) const {
  return !cache_.empty() && cache_[delivered % kCachedRows].delivered == delivered;
}

// Reads the row straight from its place without filling the cache. Cells past place_cells_ are
// never visited, and asking for one returns true.
bool RowStore::VisitPlaced(const uint8_t* entry, int32_t column, const RowVisitor& visit) const {
  ReadPlaced(entry);
  const auto cell_of = [&](uint32_t c) {
    const Value& value = placed_row_.At(c);
    CellView cell;
    cell.type = value.type;
    cell.integer = value.integer;
    cell.real = value.real;
    cell.encoding = placed_row_.encoding;
    if (value.type == ValueType::Text || value.type == ValueType::Blob) cell.bytes = placed_row_.BytesOf(value);
    return cell;
  };
  if (column >= 0) {
    const auto only = static_cast<uint32_t>(column);
    return only >= place_cells_ || visit(only, cell_of(only));
  }
  for (uint32_t c = 0; c < place_cells_; ++c)
    if (!visit(c, cell_of(c))) return false;
  return true;
}

// Returns a record pointer. Place entries are decoded into cache slot delivered % kCachedRows, so
// the pointer holds only until that slot is refilled or the cache is reset. For example, delivered
// rows 5 and 4101 share slot 5.
const uint8_t* RowStore::Record(size_t delivered) const {
  const uint8_t* entry = rows_[delivered];
  if (!IsPlaceEntry(entry)) return entry;
  if (cache_.empty()) cache_.resize(kCachedRows);
  CachedRow& slot = cache_[delivered % kCachedRows];
  if (slot.delivered == delivered) return slot.record.data();
  // Passing kCacheBytes drops every slot at once, which also makes every earlier pointer from this
  // cache stale.
  if (cache_bytes_ > kCacheBytes) {
    std::vector<CachedRow>(kCachedRows).swap(cache_);
    cache_bytes_ = 0;
  }
  CachedRow& fresh = cache_[delivered % kCachedRows];
  ReadPlaced(entry);
  // cache_bytes_ sums slot capacities, so the old capacity is taken off before the resize and the
  // new one added after.
  cache_bytes_ -= fresh.record.capacity();
  fresh.record.resize(TypedRecordSize(placed_row_, place_cells_));
  WriteTypedRecord(placed_row_, place_cells_, fresh.record.data());
  cache_bytes_ += fresh.record.capacity();
  fresh.delivered = delivered;
  return fresh.record.data();
}

size_t RowStore::PlacedRows() const {
  const auto lock = Lock();
  return placed_rows_;
}

size_t RowStore::CachedBytes() const {
  const auto lock = Lock();
  return cache_bytes_;
}

// Turns the tail vectors into a packed record. The text is narrow when every unit is ≤ 0xFF, and
// the end width follows the total unit count. For example, 300 units gives 2-byte ends and 70000
// units gives 4-byte ends.
void RowStore::PackTail() {
  if (tail_row_ >= rows_.size()) return;
  const auto cells = static_cast<uint32_t>(tail_ends_.size());
  // The last end equals the total number of text units, since ends are cumulative.
  const uint32_t units = cells == 0 ? 0 : tail_ends_.back();
  const bool wide = std::any_of(tail_text_.begin(), tail_text_.end(),
                                [](char16_t unit) { return unit > 0xFF; });
  const uint8_t width_code = units <= 0xFF ? 0 : units <= 0xFFFF ? 1 : 2;
  const size_t end_width = size_t{1} << width_code;
  const size_t header = 1 + CountBytes(cells);
  uint8_t* record =
      Allocate(header + cells * end_width + size_t{units} * (wide ? 2 : 1));

  record[0] = static_cast<uint8_t>((wide ? kWideText : 0) | (width_code << 1));
  uint8_t* at = record + 1;
  uint32_t rest = cells;
  for (; rest >= 0x80; rest >>= 7) *at++ = static_cast<uint8_t>((rest & 0x7F) | 0x80);
  *at++ = static_cast<uint8_t>(rest);
  for (const uint32_t end : tail_ends_) {
    if (end_width == 1) {
      *at = static_cast<uint8_t>(end);
    } else if (end_width == 2) {
      const auto narrow = static_cast<uint16_t>(end);
      std::memcpy(at, &narrow, sizeof narrow);
    } else {
      std::memcpy(at, &end, sizeof end);
    }
    at += end_width;
  }
  if (wide)
    std::memcpy(at, tail_text_.data(), size_t{units} * 2);
  else
    std::copy(tail_text_.begin(), tail_text_.end(), at);  // every unit fits a byte

  // This fills the null slot that StartTail left. tail_row_ is then reset, so no row is the tail.
  rows_[tail_row_] = record;
  tail_row_ = SIZE_MAX;
  // Buffers grown by a long row are released instead of kept for the next tail.
  if (tail_text_.capacity() > kKeptTailUnits) CString().swap(tail_text_);
  if (tail_ends_.capacity() > kKeptTailUnits) std::vector<uint32_t>().swap(tail_ends_);
}

// Packs the growing row and makes `delivered` the new, empty, growing row.
void RowStore::StartTail(size_t delivered) {
  // The previous tail must be packed first, because only one row can be growing.
  PackTail();
  tail_row_ = delivered;
  // The row stops being a place entry, so the placed count drops.
  if (IsPlaceEntry(rows_[delivered])) --placed_rows_;
  // Readers check tail_row_ before looking in rows_, so this null is never read as a record.
  rows_[delivered] = nullptr;
  tail_text_.clear();
  tail_ends_.clear();
}

// Appends one cell to the tail row.
void RowStore::AppendCell(std::u16string_view text) {
  const size_t length = tail_text_.size();
  // Caps the row at 2^32-1 units so its ends fit 32 bits; any excess text is dropped.
  if (text.size() > kMaxRowUnits - length) text = text.substr(0, kMaxRowUnits - length);
  tail_text_.append(text);
  tail_ends_.push_back(static_cast<uint32_t>(tail_text_.size()));
}

// Makes the row the growing one again, with one cell changed.
void RowStore::Rewrite(size_t delivered, uint32_t column, std::u16string_view text) {
  // The cells are read before StartTail clears the slot. Every cell becomes plain text, so a typed
  // or placed row loses its value types, row id and origin.
  std::vector<CString> cells = Cells(delivered);
  if (cells.size() <= column) cells.resize(size_t{column} + 1);
  cells[column].assign(text);
  StartTail(delivered);
  for (const CString& cell : cells) AppendCell(cell);
}

// Returns the display row of the new row. The implicit order can only take a new row at display
// row 1 (or 0 when empty); any other position materializes display_order_. For example, 3 rows
// inserted at position 3 gives [0, 2, 1], then [0, 2, 1, 3].
int64_t RowStore::InsertRow(int64_t position, std::u16string_view first_cell) {
  const auto lock = BulkLock();
  if (recovered_) return 0;
  const auto before = static_cast<int64_t>(rows_.size());
  const int64_t index = std::clamp<int64_t>(position, 0, before);
  if (!explicit_order_ && index != std::min<int64_t>(1, before)) {
    std::vector<uint32_t> order(rows_.size());
    for (int64_t p = 0; p < before; ++p)
      order[static_cast<size_t>(p)] = static_cast<uint32_t>(Delivered(p));
    display_order_ = std::move(order);
    explicit_order_ = true;
  }
  rows_.push_back(nullptr);
  // The new row stays unpacked as the tail so that SetCell can extend it cheaply.
  StartTail(rows_.size() - 1);
  AppendCell(first_cell);
  if (explicit_order_)
    display_order_.insert(display_order_.begin() + index, static_cast<uint32_t>(tail_row_));
  return index;
}

int64_t RowStore::AppendRecord(const RecordRow& row, int32_t cells) {
  const auto count = static_cast<uint32_t>(std::max(cells, 0));
  const bool placed = IsPlaceable(row);
  // The record size is computed before the lock to keep the locked span short. A placed row leaves
  // it 0, and it is computed later only if the row falls back to a record.
  const size_t size = placed ? 0 : TypedRecordSize(row, count);

  const auto lock = BulkLock();
  if (recovered_) return 0;
  // Packs any growing row. A later SetCell on that row then rewrites it instead of extending it.
  PackTail();
  const auto before = static_cast<int64_t>(rows_.size());
  const int64_t index = std::min<int64_t>(1, before);
  // A place entry is used only when a reader is set and the cell counts agree; otherwise the whole
  // typed record is copied in.
  if (placed && places_ != nullptr && count == place_cells_) {
    rows_.push_back(PlaceEntry(row.origin));
    ++placed_rows_;
  } else {
    uint8_t* record = Allocate(size != 0 ? size : TypedRecordSize(row, count));
    WriteTypedRecord(row, count, record);
    rows_.push_back(record);
  }
  if (explicit_order_)
    display_order_.insert(display_order_.begin() + index, static_cast<uint32_t>(rows_.size() - 1));
  return index;
}

void RowStore::SetCell(int64_t row, int32_t column, std::u16string_view text) {
  const auto lock = BulkLock();
  // A recovered set is read-only here, and out-of-range rows or columns are ignored.
  if (recovered_ || row < 0 || row >= static_cast<int64_t>(Count()) || column < 0) return;
  const size_t delivered = Delivered(row);
  const auto cell = static_cast<uint32_t>(column);
  // Only the tail row can grow in place, and only by cells past its last one. Anything else is
  // rebuilt by Rewrite.
  if (delivered != tail_row_ || cell < tail_ends_.size()) {
    Rewrite(delivered, cell, text);
    return;
  }
  while (tail_ends_.size() < cell) AppendCell({});
  AppendCell(text);
}

void RowStore::Clear() {
  const auto lock = Lock();
  chunks_.clear();
  chunk_ = nullptr;
  chunk_capacity_ = 0;
  chunk_used_ = 0;
  rows_.clear();
  tail_row_ = SIZE_MAX;
  CString().swap(tail_text_);
  std::vector<uint32_t>().swap(tail_ends_);
  explicit_order_ = false;
  display_order_.clear();
  recovered_.reset();
  recovered_columns_ = 0;
  places_.reset();
  place_cells_ = 0;
  placed_rows_ = 0;
  std::vector<CachedRow>().swap(cache_);
  cache_bytes_ = 0;
  // generation_ changes on every Clear, so a holder of delivery indexes can tell that they no
  // longer refer to the same rows.
  ++generation_;
}

int64_t RowStore::RowCount() const {
  const auto lock = Lock();
  return static_cast<int64_t>(Count());
}

CString RowStore::CellText(size_t delivered, uint32_t column) const {
  if (recovered_) {
    // A column equal to recovered_columns_ is still valid here: it is the origin column.
    if (column > recovered_columns_) return {};
    UnpackRecovered(delivered);
    return TextOf(RecoveredCell(column));
  }
  if (delivered == tail_row_) {
    if (column >= tail_ends_.size()) return {};
    const uint32_t begin = column == 0 ? 0 : tail_ends_[column - 1];
    return tail_text_.substr(begin, tail_ends_[column] - begin);
  }
  // May decode a placed row into its cache slot.
  const uint8_t* record = Record(delivered);
  if (IsTyped(record)) {
    const TypedRow row(record);
    return column < row.info.cells ? TextOf(row.Cell(column)) : CString();
  }
  const PackedRow row(record);
  return column < row.cells ? row.Text(column) : CString();
}

std::vector<CString> RowStore::Cells(size_t delivered) const {
  if (delivered == tail_row_) {
    std::vector<CString> cells;
    cells.reserve(tail_ends_.size());
    for (uint32_t c = 0; c < tail_ends_.size(); ++c) cells.push_back(CellText(delivered, c));
    return cells;
  }
  std::vector<CString> cells;
  // A placed row that is not yet cached is decoded by Record here, so VisitRow then finds it in
  // the cache and reads the typed record.
  if (recovered_ || IsTyped(Record(delivered))) {
    if (!recovered_) cells.reserve(TypedRow(Record(delivered)).info.cells);
    CString unused;
    VisitRow(delivered, -1, unused, [&](uint32_t, const CellView& cell) {
      cells.push_back(TextOf(cell));
      return true;
    });
    return cells;
  }
  const PackedRow row(Record(delivered));
  cells.reserve(row.cells);
  for (uint32_t c = 0; c < row.cells; ++c) cells.push_back(row.Text(c));
  return cells;
}

CString RowStore::Cell(int64_t row, int32_t column) const {
  const auto lock = Lock();
  if (row < 0 || row >= static_cast<int64_t>(Count()) || column < 0) return {};
  return CellText(Delivered(row), static_cast<uint32_t>(column));
}

std::vector<CString> RowStore::Row(int64_t row) const {
  const auto lock = Lock();
  if (row < 0 || row >= static_cast<int64_t>(Count())) return {};
  return Cells(Delivered(row));
}

std::vector<CString> RowStore::DeliveredRow(int64_t delivered) const {
  const auto lock = Lock();
  if (delivered < 0 || delivered >= static_cast<int64_t>(Count())) return {};
  return Cells(static_cast<size_t>(delivered));
}

int64_t RowStore::DeliveredIndex(int64_t row) const {
  const auto lock = Lock();
  if (row < 0 || row >= static_cast<int64_t>(Count())) return -1;
  return static_cast<int64_t>(Delivered(row));
}

int64_t RowStore::NewestDisplayRow() const {
  const auto lock = Lock();
  const size_t newest = Count() == 0 ? 0 : Count() - 1;
  // Without an explicit order the newest row is at display row 1, or at 0 when at most one row
  // exists.
  if (!explicit_order_) return newest == 0 ? 0 : 1;
  // With an explicit order, the newest row is found by a linear search of display_order_.
  const auto at = std::find(display_order_.begin(), display_order_.end(), newest);
  return at == display_order_.end() ? 0 : at - display_order_.begin();
}

uint64_t RowStore::Generation() const {
  const auto lock = Lock();
  return generation_;
}

void RowStore::DeliveredCells(int64_t delivered, std::vector<CString>& texts,
                              std::vector<ValueType>& types) const {
  texts.clear();
  types.clear();
  const auto lock = Lock();
  if (delivered < 0 || delivered >= static_cast<int64_t>(Count())) return;
  const auto at = static_cast<size_t>(delivered);
  // Packed and tail rows hold only text, so every cell is reported as Text.
  if (!recovered_ && !IsTyped(Record(at))) {
    texts = Cells(at);
    types.assign(texts.size(), ValueType::Text);
    return;
  }
  CString scratch;
  VisitRow(at, -1, scratch, [&](uint32_t, const CellView& cell) {
    texts.push_back(TextOf(cell));
    types.push_back(cell.type);
    return true;
  });
}

// Calls `visit` for one column, or for every cell when column < 0, and returns false as soon as
// the visitor does. Placed rows that are not cached are read directly; typed records are decoded
// in place; packed and tail rows are handed over as UTF-16 text in `scratch`.
bool RowStore::VisitRow(size_t delivered, int32_t column, CString& scratch, const RowVisitor& visit) const {
  if (recovered_) {
    UnpackRecovered(delivered);
    // A recovered row includes its origin as the extra last cell.
    const uint32_t cells = recovered_columns_ + 1;
    if (column >= 0) {
      const auto only = static_cast<uint32_t>(column);
      return only >= cells || visit(only, RecoveredCell(only));
    }
    for (uint32_t c = 0; c < cells; ++c)
      if (!visit(c, RecoveredCell(c))) return false;
    return true;
  }
  // The tail row has no entry, and a null entry is neither a place entry nor typed.
  const uint8_t* entry = delivered == tail_row_ ? nullptr : rows_[delivered];
  if (IsPlaceEntry(entry) && !IsCached(delivered)) return VisitPlaced(entry, column, visit);
  const uint8_t* record = delivered == tail_row_ ? nullptr : Record(delivered);
  if (IsTyped(record)) {
    const TypedRow row(record);
    // Cells must be read in order up to the requested one, since their lengths vary.
    const uint32_t last = column < 0 ? row.info.cells : std::min<uint32_t>(row.info.cells, column + 1u);
    const uint8_t* at = row.values;
    CellView cell;
    bool cut = false;
    for (uint32_t c = 0; c < last; ++c) {
      at = row.Read(at, cell, cut);
      if ((column < 0 || c == static_cast<uint32_t>(column)) && !visit(c, cell)) return false;
    }
    return true;
  }
  // A row given as texts: each cell a text in UTF-16, in the machine's order.
  const auto text_cell = [&](uint32_t c) {
    // The cell's bytes point into `scratch` and change with the next cell.
    scratch = CellText(delivered, c);
    CellView cell;
    cell.type = ValueType::Text;
    cell.encoding = TextEncoding::Utf16LittleEndian;
    cell.bytes = std::string_view(reinterpret_cast<const char*>(scratch.data()), scratch.size() * 2);
    return visit(c, cell);
  };
  const uint32_t count = delivered == tail_row_ ? static_cast<uint32_t>(tail_ends_.size()) : PackedRow(record).cells;
  if (column >= 0) return static_cast<uint32_t>(column) >= count || text_cell(static_cast<uint32_t>(column));
  for (uint32_t c = 0; c < count; ++c)
    if (!text_cell(c)) return false;
  return true;
}

StoredValue RowStore::DeliveredValue(int64_t delivered, int32_t column) const {
  StoredValue value;
  const auto lock = Lock();
  if (delivered < 0 || delivered >= static_cast<int64_t>(Count()) || column < 0) return value;
  const auto at = static_cast<size_t>(delivered);
  if (recovered_) {
    if (static_cast<uint32_t>(column) > recovered_columns_) return value;
    UnpackRecovered(at);
    const CellView cell = RecoveredCell(static_cast<uint32_t>(column));
    value.type = cell.type;
    // The origin column is not a value of recovered_row_, so its cut-short flag stays false.
    value.cut_short = static_cast<uint32_t>(column) < recovered_columns_ && recovered_row_.At(column).cut_short;
    value.integer = cell.integer;
    value.real = cell.real;
    value.bytes.assign(cell.bytes);
    value.encoding = cell.encoding;
    return value;
  }
  const uint8_t* record = at == tail_row_ ? nullptr : Record(at);
  if (IsTyped(record)) {
    const TypedRow row(record);
    if (static_cast<uint32_t>(column) >= row.info.cells) return value;
    const CellView cell = row.Cell(static_cast<uint32_t>(column), &value.cut_short);
    value.type = cell.type;
    value.integer = cell.integer;
    value.real = cell.real;
    value.bytes.assign(cell.bytes);
    value.encoding = cell.encoding;
    return value;
  }
  // Packed and tail rows set only type, bytes and encoding; integer and real keep their defaults.
  CString scratch;
  VisitRow(at, column, scratch, [&](uint32_t, const CellView& cell) {
    value.type = cell.type;
    value.bytes.assign(cell.bytes);
    value.encoding = cell.encoding;
    return true;
  });
  return value;
}

StoredRowInfo RowStore::DeliveredInfo(int64_t delivered) const {
  const auto lock = Lock();
  if (delivered < 0 || delivered >= static_cast<int64_t>(Count())) return {};
  const auto at = static_cast<size_t>(delivered);
  if (recovered_) {
    UnpackRecovered(at);
    StoredRowInfo info;
    info.typed = true;
    info.has_row_id = recovered_row_.has_row_id;
    info.row_id = recovered_row_.row_id;
    info.origin = recovered_row_.origin;
    info.encoding = recovered_row_.encoding;
    info.cells = recovered_columns_ + 1;
    return info;
  }
  const uint8_t* record = at == tail_row_ ? nullptr : Record(at);
  if (IsTyped(record)) return TypedRow(record).info;
  // Packed and tail rows report an untyped row with no row id or origin.
  StoredRowInfo info;
  info.encoding = TextEncoding::Utf16LittleEndian;
  info.cells = record == nullptr ? static_cast<uint32_t>(tail_ends_.size()) : PackedRow(record).cells;
  return info;
}

// Rebuilds the row as a RecordRow, with packed rows giving Text cells of UTF-16 bytes. Returns
// true whenever the index is in range.
bool RowStore::DeliveredRecord(int64_t delivered, RecordRow& out) const {
  out.Clear();
  const auto lock = Lock();
  if (delivered < 0 || delivered >= static_cast<int64_t>(Count())) return false;
  const auto at = static_cast<size_t>(delivered);
  const uint8_t* record = recovered_ || at == tail_row_ ? nullptr : Record(at);
  if (recovered_) {
    UnpackRecovered(at);
    out.row_id = recovered_row_.row_id;
    out.has_row_id = recovered_row_.has_row_id;
    out.origin = recovered_row_.origin;
    out.encoding = recovered_row_.encoding;
  } else if (IsTyped(record)) {
    const TypedRow row(record);
    out.row_id = row.info.row_id;
    out.has_row_id = row.info.has_row_id;
    out.origin = row.info.origin;
    out.encoding = row.info.encoding;
  } else {
    out.encoding = TextEncoding::Utf16LittleEndian;
  }
  CString scratch;
  VisitRow(at, -1, scratch, [&](uint32_t, const CellView& cell) {
    switch (cell.type) {
      case ValueType::Null: out.AddNull(); break;
      case ValueType::Integer: out.AddInteger(cell.integer); break;
      case ValueType::Real: out.AddReal(cell.real); break;
      case ValueType::Text:
      case ValueType::Blob: out.AddBytes(cell.type, cell.bytes); break;
      case ValueType::Absent: out.AddAbsent(); break;
    }
    return true;
  });
  return true;
}

std::vector<uint32_t> RowStore::DisplayOrder() const {
  // Made outside the lock, or copied a slice at a time under it: at tens of
  // millions of rows, one lock held for the whole order kept the window's thread
  // waiting for most of a second.
  constexpr size_t kSlice = size_t{1} << 16;
  for (;;) {
    size_t count = 0;
    bool listed = false;
    {
      const auto lock = Lock();
      count = Count();
      listed = explicit_order_;
    }
    std::vector<uint32_t> order(count);
    // The implicit order needs no copy of shared data, so it is built outside the lock.
    if (!listed) {
      // The list's own order of `count` rows: 0, count - 1, ..., 1.
      for (size_t p = 0; p < count; ++p) order[p] = static_cast<uint32_t>(p == 0 ? 0 : count - p);
      return order;
    }
    bool changed = false;
    for (size_t at = 0; at < count && !changed;) {
      // BulkLock lets waiting Lock callers go first between slices.
      const auto lock = BulkLock();
      // A writer changed the order meanwhile: it is taken again.
      changed = !explicit_order_ || display_order_.size() != count;
      const size_t end = std::min(count, at + kSlice);
      if (!changed)
        std::copy(display_order_.begin() + static_cast<ptrdiff_t>(at),
                  display_order_.begin() + static_cast<ptrdiff_t>(end), order.begin() + static_cast<ptrdiff_t>(at));
      at = end;
    }
    if (!changed) return order;
  }
}
