/*
 * Decides, for a record whose serial types do not sum to its cell's payload length, whether the
 * header or the length was altered. RecordLengthOf gives the saturating sum that detects the
 * disagreement. ChooseLengthReading then builds candidates: the header as read, and, per slot, a
 * type of the same kind resized so the record totals P. Score weighs each candidate against the
 * cell's bytes through AffinityScore, TextScore and IsSmallestWidth. The highest score wins, and a
 * tie widens the span of slots marked uncertain.
 */
#include "format3/record_lengths.h"

#include <algorithm>
#include <limits>

#include "format3/record_decoder.h"

namespace {

// RecordLengthOf returns it when the sum would overflow; ChooseLengthReading also stores it when P
// < H, which makes its payload_values <= room test fail.
constexpr uint64_t kNoLength = std::numeric_limits<uint64_t>::max();

bool IsNumberType(uint64_t type) { return type >= 1 && type <= 9; }
// Odd types from 13 up are texts and even ones from 12 up are blobs, which is why the mending
// below picks its base by parity.
bool IsTextType(uint64_t type) { return type >= 13 && type % 2 == 1; }

// The integer serial type of `width` bytes; 0 for a width no integer has.
uint64_t IntegerTypeOfWidth(uint64_t width) {
  // Widths 5 and 7 have no integer type, so a mend needing them gets 0 and is skipped.
  switch (width) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 6: return 5;
    case 8: return 6;
    default: return 0;
  }
}

int64_t SignedBigEndian(const uint8_t* bytes, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  // Shifting the top byte up to bit 63 and back sign-extends: width 3 with bytes FF FF FE reads
  // 0xFFFFFE, shifted left and back by 40, which gives -2.
  const unsigned shift = static_cast<unsigned>(64 - 8 * width);
  return static_cast<int64_t>(value << shift) >> shift;
}

// Whether integer `value` stored in `width` bytes would have fit a narrower type.
bool IsSmallestWidth(int64_t value, size_t width) {
  static constexpr size_t kWidths[] = {1, 2, 3, 4, 6, 8};
  for (size_t narrower : kWidths) {
    if (narrower >= width) break;
    // A value in [-limit, limit) fits `narrower` bytes: value 100 stored in width 2 already fits
    // width 1 (limit 128), so this returns false and Score gives -2.
    const int64_t limit = int64_t{1} << (8 * narrower - 1);
    if (value >= -limit && value < limit) return false;
  }
  return true;
}

}  // namespace

// Returns -3 for odd-length UTF-16 and -2 for a bad unit or sequence. An empty text scores 1 in
// every encoding.
int TextScore(std::string_view bytes, TextEncoding encoding) {
  if (encoding != TextEncoding::Utf8) {
    if (bytes.size() % 2 != 0) return -3;
    const bool little = encoding == TextEncoding::Utf16LittleEndian;
    for (size_t i = 0; i < bytes.size(); i += 2) {
      // The two bytes of a unit are taken from swapped offsets per byte order, so one loop serves
      // both orders.
      const auto lo = static_cast<uint8_t>(bytes[i + (little ? 0 : 1)]);
      const auto hi = static_cast<uint8_t>(bytes[i + (little ? 1 : 0)]);
      const uint32_t unit = (uint32_t{hi} << 8) | lo;
      if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return -2;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return -2;  // a low surrogate alone
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The pair needs bytes i to i + 3; fewer than two bytes after the high surrogate fails.
        if (i + 3 >= bytes.size()) return -2;
        const auto lo2 = static_cast<uint8_t>(bytes[i + 2 + (little ? 0 : 1)]);
        const auto hi2 = static_cast<uint8_t>(bytes[i + 2 + (little ? 1 : 0)]);
        const uint32_t next = (uint32_t{hi2} << 8) | lo2;
        if (next < 0xDC00 || next > 0xDFFF) return -2;
        // Passes the low surrogate just checked; the loop's own step passes the high one.
        i += 2;
      }
    }
    return 1;
  }
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t length = 1;
    if (lead < 0x80) {
      if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r') return -2;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      return -2;
    }
    // Continuation bytes are checked only for the 10xxxxxx pattern; a sequence cut off by the end
    // of the bytes fails.
    if (i + length > bytes.size()) return -2;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return -2;
    }
    i += length;
  }
  return 1;
}

namespace {

// A row-key slot must be NULL (+1, else -3) whatever its affinity. Otherwise types 10 and 11 score
// -5 and NULL scores 0. A number in a TEXT column scores -2, and a text or blob in a numeric
// column -1. A value that suits its column scores +1, and BLOB affinity gives 0.
int AffinityScore(uint64_t type, ColumnAffinity affinity, bool row_key) {
  if (row_key) return type == 0 ? 1 : -3;
  if (type == 10 || type == 11) return -5;
  if (type == 0) return 0;
  const bool number = IsNumberType(type);
  switch (affinity) {
    case ColumnAffinity::Text: return number ? -2 : 1;
    case ColumnAffinity::Integer:
    case ColumnAffinity::Real:
    case ColumnAffinity::Numeric: return number ? 1 : -1;
    case ColumnAffinity::Blob: break;
  }
  return 0;
}

// The score of reading the values with `types`, or INT_MIN when they do not fit.
int Score(const RecordLengths& record, const std::vector<uint64_t>& types) {
  // Values are read back to back from offset 0 of `values`, in slot order.
  int score = 0;
  uint64_t at = 0;
  for (size_t slot = 0; slot < types.size(); ++slot) {
    const uint64_t type = types[slot];
    const uint64_t length = SerialTypeLength(type);
    // Written as two tests so that at + length cannot wrap; a value that runs past the room
    // rejects the reading.
    if (length > record.values.size() || at > record.values.size() - length)
      return std::numeric_limits<int>::min();
    const std::string_view bytes = record.values.substr(static_cast<size_t>(at), static_cast<size_t>(length));
    // Slots past the known columns score as BLOB affinity and never as the row key.
    const ColumnAffinity affinity = slot < record.affinity.size() ? record.affinity[slot] : ColumnAffinity::Blob;
    score += AffinityScore(type, affinity, slot < record.row_key.size() && record.row_key[slot] != 0);
    if (IsTextType(type)) score += TextScore(bytes, record.encoding);
    if (type >= 1 && type <= 6) {
      const int64_t value = SignedBigEndian(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      score += IsSmallestWidth(value, bytes.size()) ? 1 : -2;
    }
    at += length;
  }
  return score;
}

// Slot -1 with type 0 is the header as read, with record_length H + sum; a mend carries P.
struct Candidate {
  int32_t slot;  // -1: the header as read
  uint64_t type;
  uint64_t record_length;
  int score;
};

}  // namespace

// The first addition that would overflow returns kNoLength at once.
uint64_t RecordLengthOf(uint64_t header_size, const std::vector<uint64_t>& serial_types) {
  uint64_t sum = header_size;
  for (uint64_t type : serial_types) {
    const uint64_t length = SerialTypeLength(type);
    if (sum > kNoLength - length) return kNoLength;
    sum += length;
  }
  return sum;
}

LengthReading ChooseLengthReading(const RecordLengths& record) {
  const std::vector<uint64_t>& types = *record.serial_types;
  const uint64_t as_read = RecordLengthOf(record.header_size, types);
  LengthReading reading;
  reading.record_length = as_read;
  // Agreement needs no choice: kind stays Agrees, with no uncertain slots.
  if (as_read == record.payload_length) return reading;

  std::vector<Candidate> candidates;
  const uint64_t room = record.values.size();
  const uint64_t payload_values =
      record.payload_length >= record.header_size ? record.payload_length - record.header_size : kNoLength;
  // A record that ends exactly where its cell's room does: the next cell follows it.
  auto ends_at_room = [&](uint64_t length) { return length - record.header_size == room ? 2 : 0; };
  // The header as read competes only when its values fit the room, and gains the +2 bonus when
  // they end exactly there.
  if (as_read != kNoLength && as_read - record.header_size <= room) {
    const int score = Score(record, types);
    if (score != std::numeric_limits<int>::min())
      candidates.push_back({-1, 0, as_read, score + ends_at_room(as_read)});
  }
  // Score must read the mended values, so P's whole record has to lie in `values`.
  if (record.payload_is_local && payload_values <= room && as_read != kNoLength) {
    std::vector<uint64_t> mended = types;
    for (size_t slot = 0; slot < types.size(); ++slot) {
      const uint64_t type = types[slot];
      const uint64_t length = SerialTypeLength(type);
      // The length this slot must have for the record to be P bytes long.
      const uint64_t others = as_read - record.header_size - length;
      // Example: H=3, types 1 and 19 (lengths 1 and 3), P=10. Then as_read=7; for slot 1, others=1
      // and wanted=6, giving 13+12=25, a 6-byte text, and 3+1+6=10. A slot whose others already
      // exceed P's values cannot be mended.
      if (payload_values < others) continue;
      const uint64_t wanted = payload_values - others;
      uint64_t new_type = 0;
      // NULL, floats and types 8 to 11 are never mended.
      if (type >= 12)
        new_type = (type % 2 == 0 ? 12 : 13) + 2 * wanted;
      else if (type >= 1 && type <= 6)
        new_type = IntegerTypeOfWidth(wanted);
      if (new_type == 0 || new_type == type) continue;
      mended[slot] = new_type;
      const int score = Score(record, mended);
      if (score != std::numeric_limits<int>::min())
        candidates.push_back({static_cast<int32_t>(slot), new_type, record.payload_length,
                              score + ends_at_room(record.payload_length)});
      // Restored so each candidate changes one slot only.
      mended[slot] = type;
    }
  }
  // Nothing fits: every slot is uncertain, and record_length stays the header-as-read sum.
  if (candidates.empty()) {
    reading.kind = LengthReading::Kind::NoReading;
    reading.uncertain_begin = 0;
    reading.uncertain_end = static_cast<int32_t>(types.size());
    return reading;
  }
  int best = std::numeric_limits<int>::min();
  for (const Candidate& candidate : candidates) best = std::max(best, candidate.score);
  const Candidate* chosen = nullptr;
  int32_t first = std::numeric_limits<int32_t>::max();
  int32_t last = -1;
  size_t tied = 0;
  const auto last_slot = static_cast<int32_t>(types.size()) - 1;
  for (const Candidate& candidate : candidates) {
    if (candidate.score != best) continue;
    // Candidates are pushed with the header as read first, then slots ascending; the first best
    // one wins.
    if (chosen == nullptr) chosen = &candidate;
    ++tied;
    // The header as read moves no value: were it wrong, the last value would be.
    const int32_t slot = candidate.slot < 0 ? last_slot : candidate.slot;
    first = std::min(first, slot);
    last = std::max(last, slot);
  }
  reading.kind = chosen->slot < 0 ? LengthReading::Kind::HeaderAsRead : LengthReading::Kind::SlotMended;
  reading.slot = chosen->slot;
  reading.serial_type = chosen->type;
  reading.record_length = chosen->record_length;
  // Example: four slots, with the header as read tied with slot 1. The header counts as slot 3, so
  // slots [1, 4) are uncertain.
  if (tied > 1) {
    reading.uncertain_begin = std::max(first, 0);
    reading.uncertain_end = last + 1;
  } else if (chosen->slot >= 0) {
    reading.uncertain_begin = chosen->slot;
    reading.uncertain_end = chosen->slot + 1;
  }
  return reading;
}
