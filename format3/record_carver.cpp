#include "format3/record_carver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/varint.h"

namespace {

// No value of a page's record is longer than the largest page.
constexpr uint64_t kMaxLocalValue = 65536;
// Header bytes a freed cell's payload length and row id varints may take before
// the record header: 2 to 18; a whole header starts 4 bytes in at the earliest.
constexpr uint32_t kFirstWholeHeaderGap = 4;
constexpr uint32_t kLastWholeHeaderGap = 18;

bool IsIntegerType(uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }
bool IsTextType(uint64_t type) { return type >= 13 && type % 2 == 1; }
bool IsBlobType(uint64_t type) { return type >= 12 && type % 2 == 0; }

// True when each of the 8 bytes at `bytes` is ASCII and no control character
// (0x20 to 0x7F; DEL is allowed, as the byte-wise check allows it). Tab and line
// ends are control characters here: the caller's byte-wise check decides them.
bool IsPrintableAscii8(const uint8_t* bytes) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  // A byte below 0x20 borrows in word - kSpaces and shows its high bit there
  // while its own high bit is clear; bytes of 0x80 and above are excluded first,
  // so no byte borrows from its neighbour unless one below it already failed.
  return (word & kHigh) == 0 && ((word - kSpaces) & kHigh) == 0;
}

StrictType StrictTypeOf(const CString& declared) {
  CString upper;
  for (char16_t c : declared) upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (upper == u"INT" || upper == u"INTEGER") return StrictType::Integer;
  if (upper == u"REAL") return StrictType::Real;
  if (upper == u"TEXT") return StrictType::Text;
  if (upper == u"BLOB") return StrictType::Blob;
  return StrictType::Any;
}

// The serial type a value of `length` bytes has in a column of `rule`, for a
// rebuilt first serial type; false when no type of that length fits the column.
bool TypeForLength(const SlotRule& rule, uint64_t length, uint64_t& type) {
  if (rule.key) {
    type = 0;
    return length == 0;
  }
  static constexpr uint64_t kIntegerType[9] = {0, 1, 2, 3, 4, 0, 5, 0, 6};
  const bool numeric = rule.affinity == ColumnAffinity::Integer ||
                       rule.affinity == ColumnAffinity::Numeric ||
                       rule.affinity == ColumnAffinity::Real;
  if (numeric || rule.strict == StrictType::Integer || rule.strict == StrictType::Real) {
    if (length == 0) {
      type = 0;
      return true;
    }
    if (length == 8 && rule.affinity == ColumnAffinity::Real) {
      type = 7;
      return true;
    }
    if (length > 8 || (length != 0 && kIntegerType[length] == 0)) return false;
    type = kIntegerType[length];
    return true;
  }
  if (rule.strict == StrictType::Blob) {
    type = 12 + 2 * length;
    return true;
  }
  type = 13 + 2 * length;  // TEXT and untyped columns: text is what rows mostly hold
  return true;
}

}  // namespace

TableShape ShapeOfTable(const CatalogTable& table, int32_t index) {
  TableShape shape;
  shape.table = index;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const CatalogColumn& column = table.columns[i];
    SlotRule rule;
    rule.affinity = column.affinity;
    rule.key = static_cast<int32_t>(i) == table.key_column;
    if (table.strict) rule.strict = StrictTypeOf(column.declared_type);
    shape.slots.push_back(rule);
  }
  return shape;
}

TableShape AnyShape(size_t columns) {
  TableShape shape;
  shape.slots.resize(columns);
  return shape;
}

bool RecordCarver::ReadHeader(const PageBytes& page, uint32_t at, uint32_t limit, size_t max_types,
                              std::vector<uint64_t>& types, uint32_t& header_size) const {
  types.clear();
  if (at >= limit || limit > page.size) return false;
  uint64_t size = 0;
  const size_t used = DecodeVarint(page.data + at, limit - at, size);
  if (used == 0 || size < used + 1 || size > used + 9 * uint64_t{max_types} ||
      size > limit - at)
    return false;
  const uint32_t end = at + static_cast<uint32_t>(size);
  uint32_t position = at + static_cast<uint32_t>(used);
  while (position < end) {
    uint64_t type = 0;
    const size_t length = DecodeVarint(page.data + position, end - position, type);
    if (length == 0 || types.size() == max_types) return false;
    types.push_back(type);
    position += static_cast<uint32_t>(length);
  }
  header_size = static_cast<uint32_t>(size);
  return true;
}

// The body's length; false when it could not fit in a page.
static bool BodyLength(const std::vector<uint64_t>& types, size_t from, uint64_t& length) {
  length = 0;
  for (size_t i = from; i < types.size(); ++i) {
    const uint64_t one = SerialTypeLength(types[i]);
    if (one > kMaxLocalValue * 64) return false;  // longer than any chain the file could hold
    length += one;
  }
  return true;
}

bool RecordCarver::ReadIntactCell(const PageBytes& page, uint32_t at, uint32_t limit,
                                  size_t max_types, bool allow_spill, RecordCandidate& out) const {
  if (limit > page.size || at >= limit) return false;
  uint64_t payload = 0, row_id = 0;
  const size_t first = DecodeVarint(page.data + at, limit - at, payload);
  if (first == 0 || payload < 2) return false;
  const size_t second = DecodeVarint(page.data + at + first, limit - at - first, row_id);
  if (second == 0) return false;
  const uint32_t header = at + static_cast<uint32_t>(first + second);
  const uint64_t local = LocalPayloadSize(payload, usable_size_);
  const bool spills = local < payload;
  if (spills && !allow_spill) return false;
  const uint64_t occupied = local + (spills ? 4 : 0);
  if (occupied > limit - header) return false;
  uint32_t header_size = 0;
  if (!ReadHeader(page, header, header + static_cast<uint32_t>(local), max_types, out.types,
                  header_size))
    return false;
  uint64_t body = 0;
  if (!BodyLength(out.types, 0, body) || header_size + body != payload) return false;
  out.offset = at;
  out.end = header + static_cast<uint32_t>(occupied);
  out.body = header + header_size;
  out.has_row_id = true;
  out.row_id = static_cast<int64_t>(row_id);
  out.first_type_rebuilt = false;
  out.certainty = RowCertainty::WholeRecord;
  out.spills = spills;
  out.payload_length = payload;
  return true;
}

// The row id varint's bytes that survive the free block header, [at + 4, at +
// gap): every one but its last has its high bit set, the last has it clear (a
// 9-byte row id aside, whose last byte may be anything).
static bool RowIdTailFits(const PageBytes& page, uint32_t at, uint32_t gap, size_t length_bytes) {
  if (gap <= kFirstWholeHeaderGap) return true;
  const bool nine_bytes = gap - length_bytes == 9;
  for (uint32_t i = kFirstWholeHeaderGap; i + 1 < gap; ++i) {
    if ((page.data[at + i] & 0x80) == 0) return false;
  }
  return nine_bytes || (page.data[at + gap - 1] & 0x80) == 0;
}

// Inlined into the rebuilds: the whole header's is tried at every gap of every
// candidate free block.
[[gnu::always_inline]] inline bool RecordCarver::SettleRebuilt(const PageBytes& page, const TableShape& shape, uint32_t at, uint32_t end,
                                 uint32_t gap, uint64_t header_size, bool fill, RowCertainty certainty,
                                 RecordCandidate& out, bool first_type_rebuilt) const {
  uint64_t body = 0;
  if (!BodyLength(out.types, 0, body)) return false;
  // A guessed first type over fewer than two bytes of values reads as a record
  // almost anywhere (the 2-byte offsets of an old cell pointer array do): no
  // evidence of a row.
  constexpr uint64_t kLeastGuessedBody = 2;
  if (certainty == RowCertainty::ValuesGuessed && body < kLeastGuessedBody) return false;
  const uint64_t header = uint64_t{at} + gap;
  // A record longer than its block filled it with its local part and the first
  // overflow page number, as the page size's rule for that payload length says.
  const uint64_t payload = header_size + body;
  const uint64_t local = LocalPayloadSize(payload, usable_size_);
  const bool spills = fill && local < payload && header + local + 4 == end;
  if (!spills && body > end - header - header_size) return false;
  const uint64_t record_end = spills ? end : header + header_size + body;
  if ((record_end == end) != fill) return false;
  // The two varints before the header must fit in the gap.
  const size_t length_bytes = VarintLength(payload);
  if (gap < length_bytes + 1 || gap > length_bytes + 9) return false;
  if (!RowIdTailFits(page, at, gap, length_bytes)) return false;
  out.offset = at;
  out.end = static_cast<uint32_t>(record_end);
  out.body = static_cast<uint32_t>(header + header_size);
  out.first_type_rebuilt = first_type_rebuilt;
  out.certainty = certainty;
  out.spills = spills;
  out.payload_length = spills ? payload : 0;
  if (FitOf(page, out, shape) != Fit::Contradicts) return true;
  out.spills = false;
  out.payload_length = 0;
  return false;
}

bool RecordCarver::RebuildWholeHeader(const PageBytes& page, uint32_t at, uint32_t end,
                                      const TableShape& shape, bool fill, RecordCandidate& out) const {
  for (uint32_t gap = kFirstWholeHeaderGap; gap <= kLastWholeHeaderGap && at + gap < end; ++gap) {
    uint32_t header_size = 0;
    if (!ReadHeader(page, at + gap, end, shape.slots.size(), out.types, header_size)) continue;
    if (SettleRebuilt(page, shape, at, end, gap, header_size, fill, RowCertainty::WholeRecord, out)) return true;
  }
  return false;
}

// `count` serial types read from `position` (moved past them) before `end`.
static bool AppendTypes(const PageBytes& page, uint32_t end, size_t count, uint32_t& position,
                        std::vector<uint64_t>& types) {
  for (size_t i = 0; i < count; ++i) {
    uint64_t type = 0;
    const size_t used = position < end ? DecodeVarint(page.data + position, end - position, type) : 0;
    if (used == 0) return false;
    types.push_back(type);
    position += static_cast<uint32_t>(used);
  }
  return true;
}

bool RecordCarver::RebuildLostStart(const PageBytes& page, uint32_t at, uint32_t end, const TableShape& shape,
                                    uint32_t lost, RecordCandidate& out) const {
  // As many serial types as the table has columns: with the header size gone,
  // fewer would also read the start of a record whose tail a newer cell took. At
  // least one serial type must have survived.
  const size_t count = shape.slots.size();
  if (count < lost) return false;
  out.types.assign(lost - 1, 0);
  uint32_t position = at + 4;
  if (!AppendTypes(page, end, count - (lost - 1), position, out.types)) return false;
  const uint64_t header_size = lost + (position - (at + 4));
  bool guessed = false;
  if (lost == 1) {
    if (header_size > 0x7F) return false;  // its size took one byte
  } else {
    // The first value is what the others leave of the block.
    uint64_t rest = 0;
    if (!BodyLength(out.types, 1, rest) || rest > end - position) return false;
    const uint64_t first_length = end - position - rest;
    if (!TypeForLength(shape.slots[0], first_length, out.types[0])) return false;
    // Payload length and row id took one byte each: the payload is under 128.
    if (header_size + first_length + rest > 0x7F) return false;
    guessed = !shape.slots[0].key;
  }
  return SettleRebuilt(page, shape, at, end, 4 - lost, header_size, true,
                       guessed ? RowCertainty::ValuesGuessed : RowCertainty::HeaderRebuilt, out, guessed);
}

bool RecordCarver::RebuildFreedCell(const PageBytes& page, uint32_t at, uint32_t end,
                                    const TableShape& shape, Ending ending, RecordCandidate& out) const {
  if (shape.slots.empty() || end > page.size || at + 4 >= end) return false;
  out.has_row_id = false;
  out.row_id = 0;
  out.spills = false;
  out.payload_length = 0;
  if (ending == Ending::Inside) return RebuildWholeHeader(page, at, end, shape, false, out);
  return RebuildWholeHeader(page, at, end, shape, true, out) || RebuildLostStart(page, at, end, shape, 1, out) ||
         RebuildLostStart(page, at, end, shape, 2, out);
}

bool RecordCarver::TextIsPlausible(const uint8_t* bytes, size_t count, bool may_be_cut) const {
  auto control = [](uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
  if (encoding_ == TextEncoding::Utf8) {
    size_t i = 0;
    while (i < count) {
      // Most texts are plain ASCII: eight such bytes are passed at once.
      if (count - i >= 8 && IsPrintableAscii8(bytes + i)) {
        i += 8;
        continue;
      }
      const uint8_t lead = bytes[i];
      if (lead < 0x80) {
        if (control(lead)) return false;
        ++i;
        continue;
      }
      const size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
      if (length == 0 || (lead >= 0xF0 && length != 4)) return false;
      if (i + length > count) return may_be_cut;
      for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return false;
      }
      i += length;
    }
    return true;
  }
  if (count % 2 != 0 && !may_be_cut) return false;
  const bool big = encoding_ == TextEncoding::Utf16BigEndian;
  bool pending_high = false;
  for (size_t i = 0; i + 1 < count; i += 2) {
    const uint32_t unit = big ? (uint32_t{bytes[i]} << 8) | bytes[i + 1]
                              : (uint32_t{bytes[i + 1]} << 8) | bytes[i];
    if (pending_high) {
      if (unit < 0xDC00 || unit > 0xDFFF) return false;
      pending_high = false;
      continue;
    }
    if (control(unit) || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    pending_high = unit >= 0xD800 && unit <= 0xDBFF;
  }
  return !pending_high || may_be_cut;
}

bool RecordCarver::ValueFits(const PageBytes& page, uint64_t type, uint32_t at, uint32_t local_end,
                             const SlotRule& rule) const {
  const uint64_t length = SerialTypeLength(type);
  const bool whole = at <= local_end && length <= local_end - at;
  const bool integer = IsIntegerType(type);
  const bool real = type == 7;
  const bool text = IsTextType(type);
  const bool blob = IsBlobType(type);
  switch (rule.strict) {
    case StrictType::Integer: if (!integer) return false; break;
    case StrictType::Real: if (!integer && !real) return false; break;
    case StrictType::Text: if (!text) return false; break;
    case StrictType::Blob: if (!blob) return false; break;
    case StrictType::None: case StrictType::Any: break;
  }
  switch (rule.affinity) {
    case ColumnAffinity::Integer:
    case ColumnAffinity::Numeric:
    case ColumnAffinity::Real:
      if (text || blob) return false;
      break;
    case ColumnAffinity::Text:
      if (integer || real) return false;
      break;
    case ColumnAffinity::Blob:
      break;
  }
  if (real) {
    if (!whole) return true;
    const double value = StoredReal(page.data + at);
    if (std::isnan(value)) return false;
    // The engine keeps an integral real of an INTEGER or NUMERIC column as an
    // integer.
    const bool integral_affinity = rule.affinity == ColumnAffinity::Integer ||
                                   rule.affinity == ColumnAffinity::Numeric;
    if (integral_affinity && std::fabs(value) < 9.2e18 && value == std::trunc(value)) return false;
    return true;
  }
  if (text) {
    const uint64_t available = at < local_end ? local_end - at : 0;
    const size_t count = static_cast<size_t>(length < available ? length : available);
    return TextIsPlausible(page.data + at, count, !whole);
  }
  return true;
}

// True when the value's bytes inside the page (up to `local_end`) are not all zero.
static bool HoldsNonZero(const PageBytes& page, uint32_t at, uint64_t length, uint32_t local_end) {
  const uint64_t stop = std::min<uint64_t>(uint64_t{at} + length, local_end);
  for (uint64_t i = at; i < stop; ++i) {
    if (page.data[i] != 0) return true;
  }
  return false;
}

Fit RecordCarver::FitOf(const PageBytes& page, const RecordCandidate& candidate,
                        const TableShape& shape) const {
  const std::vector<uint64_t>& types = candidate.types;
  if (types.empty() || types.size() > shape.slots.size()) return Fit::Contradicts;
  const uint32_t local_end =
      candidate.spills ? (candidate.end >= 4 ? candidate.end - 4 : 0) : candidate.end;
  uint32_t at = candidate.body;
  size_t certain_values = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    const uint64_t type = types[i];
    const SlotRule& rule = shape.slots[i];
    if (type == 10 || type == 11) return Fit::Contradicts;
    if (rule.key && type != 0) return Fit::Contradicts;
    const uint64_t length = SerialTypeLength(type);
    if (type != 0) {
      if (!ValueFits(page, type, at, local_end, rule)) return Fit::Contradicts;
      // Zeroed bytes read as NULLs, empty texts, zero-filled blobs and zeros: no
      // evidence of a record.
      if (!(i == 0 && candidate.first_type_rebuilt) && HoldsNonZero(page, at, length, local_end))
        ++certain_values;
    }
    if (length > uint64_t{UINT32_MAX} - at) return Fit::Contradicts;
    at += static_cast<uint32_t>(length);
  }
  if (certain_values == 0) return Fit::Contradicts;
  return types.size() == shape.slots.size() ? Fit::Exact : Fit::Fewer;
}

void RecordCarver::BuildRow(const PageBytes& page, const RecordCandidate& candidate,
                            const TableShape& shape, RecordRow& row, std::vector<uint64_t>* value_places,
                            uint64_t page_place) const {
  row.Clear();
  if (value_places != nullptr) value_places->clear();
  row.encoding = encoding_;
  row.has_row_id = candidate.has_row_id;
  row.row_id = candidate.row_id;
  row.origin.certainty = candidate.certainty;
  uint32_t at = candidate.body;
  for (size_t i = 0; i < candidate.types.size(); ++i) {
    const uint64_t type = candidate.types[i];
    const uint64_t length = SerialTypeLength(type);
    const bool key = i < shape.slots.size() && shape.slots[i].key;
    const bool real_column = i < shape.slots.size() && shape.slots[i].affinity == ColumnAffinity::Real;
    if (at > candidate.end || length > candidate.end - at) {
      row.AddAbsent();
      row.complete = false;
    } else if (type == 0 && key) {
      if (candidate.has_row_id) {
        row.AddInteger(candidate.row_id);
      } else {
        row.AddAbsent();
        row.values.back().uncertain = true;
      }
    } else {
      AddStoredValue(row, type, page.data + at, length, real_column);
    }
    if (i == 0 && candidate.first_type_rebuilt) row.values.back().uncertain = true;
    if (value_places != nullptr) {
      const ValueType kind = row.values.back().type;
      value_places->push_back(kind == ValueType::Text || kind == ValueType::Blob ? page_place + at : kNoPlace);
    }
    if (at <= candidate.end && length <= candidate.end - at) at += static_cast<uint32_t>(length);
  }
}

bool RecordCarver::LooksLikeFreeblock(const PageBytes& page, uint32_t at, uint32_t limit,
                                      uint32_t& size) const {
  if (limit > page.size || at + 4 > limit) return false;
  const uint32_t next = ReadBigEndian16(page.data + at);
  size = ReadBigEndian16(page.data + at + 2);
  if (size < 4 || size > limit - at) return false;
  return next == 0 || (next >= at + size && uint64_t{next} + 4 <= page.size);
}
