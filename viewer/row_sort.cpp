#include "viewer/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "export/display_text.h"
#include "viewer/row_store.h"

namespace {

// The ranks of the value classes, in ascending order.
enum Rank : uint8_t { kAbsent, kNull, kNumber, kText, kBlob };

// A cell's sort key, sorted by value: the keys are what moves, so a comparison
// reads one key and, for texts and blobs, rarely more than its first 16 bytes
// (held in the key, big-endian, so that integer order is byte order).
struct Key {
  uint64_t prefix[2] = {0, 0};
  int64_t integer = 0;  // numbers: the integer, or the real's bits when is_real
  uint32_t begin = 0;   // texts and blobs: where their bytes are in the buffer
  uint32_t length = 0;
  uint32_t row = 0;     // the delivered row
  Rank rank = kAbsent;
  bool is_real = false;

  double Real() const {
    double real;
    std::memcpy(&real, &integer, sizeof real);
    return real;
  }
};

constexpr size_t kPrefixBytes = sizeof(Key::prefix);

int Compare3(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int CompareNumbers(const Key& a, const Key& b) {
  if (!a.is_real && !b.is_real) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  const double a_real = a.Real(), b_real = b.Real();
  if (a.is_real && b.is_real && !std::isnan(a_real) && !std::isnan(b_real))
    return a_real < b_real ? -1 : a_real > b_real ? 1 : 0;
  const bool a_nan = a.is_real && std::isnan(a_real);
  const bool b_nan = b.is_real && std::isnan(b_real);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : a_nan ? -1 : 1;
  // Every int64 and every double is exact as a long double of 64 mantissa bits.
  const long double x = a.is_real ? static_cast<long double>(a_real) : static_cast<long double>(a.integer);
  const long double y = b.is_real ? static_cast<long double>(b_real) : static_cast<long double>(b.integer);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Appends the UTF-8 form of UTF-16 `text` (a lone surrogate as U+FFFD): UTF-8
// byte order is code point order.
void AppendUtf8(std::u16string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
}

// Makes the keys and holds the bytes they refer to.
class Keys {
 public:
  void Set(Key& key, const CellView& cell) {
    switch (cell.type) {
      case ValueType::Absent: key.rank = kAbsent; break;
      case ValueType::Null: key.rank = kNull; break;
      case ValueType::Integer:
        key.rank = kNumber;
        key.integer = cell.integer;
        break;
      case ValueType::Real:
        key.rank = kNumber;
        key.is_real = true;
        std::memcpy(&key.integer, &cell.real, sizeof cell.real);
        break;
      case ValueType::Text: key.rank = kText; TextBytes(key, cell); break;
      case ValueType::Blob: key.rank = kBlob; Bytes(key, cell.bytes); break;
    }
  }

  // Whether the buffer still fits the 32-bit offsets.
  bool Fits() const { return bytes_.size() < UINT32_MAX; }

  int Compare(const Key& a, const Key& b) const {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    if (a.rank == kNumber) return CompareNumbers(a, b);
    if (a.rank < kText) return 0;
    if (int order = Compare3(a.prefix[0], b.prefix[0])) return order;
    if (int order = Compare3(a.prefix[1], b.prefix[1])) return order;
    // The first 16 bytes (or all of the shorter) are equal.
    const uint32_t common = std::min(a.length, b.length);
    if (common > kPrefixBytes) {
      const int order = std::memcmp(bytes_.data() + a.begin + kPrefixBytes, bytes_.data() + b.begin + kPrefixBytes,
                                    common - kPrefixBytes);
      if (order != 0) return order;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
  }

 private:
  // A text's display text, as UTF-8 bytes.
  void TextBytes(Key& key, const CellView& cell) {
    std::string_view bytes = cell.bytes;
    if (cell.encoding == TextEncoding::Utf8) {
      // Text up to its first zero, when all ASCII, is its own display text.
      bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
      if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Bytes(key, bytes);
    }
    text_.clear();
    AppendValueText(ValueType::Text, 0, 0, cell.bytes, cell.encoding, text_);
    utf8_.clear();
    AppendUtf8(text_, utf8_);
    Bytes(key, utf8_);
  }

  void Bytes(Key& key, std::string_view bytes) {
    key.length = static_cast<uint32_t>(std::min<size_t>(bytes.size(), UINT32_MAX));
    for (size_t i = 0; i < kPrefixBytes && i < bytes.size(); ++i)
      key.prefix[i / 8] |= uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (7 - i % 8));
    // Only a longer value needs its bytes beyond the prefix.
    if (bytes.size() > kPrefixBytes) {
      key.begin = static_cast<uint32_t>(std::min<size_t>(bytes_.size(), UINT32_MAX));
      bytes_.append(bytes);
    }
  }

  std::string bytes_;
  CString text_;
  std::string utf8_;
};

}  // namespace

bool SortRows(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
              const std::atomic<bool>& cancel) {
  uint32_t highest = 0;
  for (const uint32_t row : rows) highest = std::max(highest, row);
  const size_t count = rows.empty() ? 0 : size_t{highest} + 1;
  // The keys in the order of `rows`, filled as the store is read (in delivery
  // order). Rows that never received the column stay Absent, as the list shows
  // them: empty.
  constexpr uint32_t kNotSorted = UINT32_MAX;
  std::vector<uint32_t> position(count, kNotSorted);
  std::vector<Key> ordered(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    position[rows[i]] = static_cast<uint32_t>(i);
    ordered[i].row = rows[i];
  }
  Keys keys;
  size_t seen = 0;
  const bool whole = store.Scan(0, count, column, [&](size_t delivered, uint32_t, const CellView& cell) {
    if (position[delivered] != kNotSorted) keys.Set(ordered[position[delivered]], cell);
    return (++seen & 0xFFF) != 0 || !cancel.load(std::memory_order_relaxed);
  });
  if (!whole || cancel.load() || !keys.Fits()) return false;
  std::vector<uint32_t>().swap(position);
  if (descending)
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Key& a, const Key& b) { return keys.Compare(b, a) < 0; });
  else
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Key& a, const Key& b) { return keys.Compare(a, b) < 0; });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = ordered[i].row;
  return !cancel.load();
}
