#include "viewer/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "viewer/display_text.h"
#include "viewer/row_store.h"

namespace {

// The ranks of the value classes, in ascending order.
enum Rank : uint8_t { kAbsent, kNull, kNumber, kText, kBlob };

// A cell's sort key. Texts and blobs refer to their bytes in one shared buffer: a
// million small allocations would cost more than the sort.
struct Key {
  Rank rank = kAbsent;
  bool is_real = false;
  int64_t integer = 0;
  double real = 0;
  uint32_t begin = 0;  // texts: UTF-16 units in `texts`; blobs: bytes in `blobs`
  uint32_t length = 0;
};

// Code point order of two UTF-16 texts: units below the surrogates and above them
// compare as code points once the surrogates (U+D800..U+DFFF, which stand for code
// points above U+FFFF) are moved above U+FFFF.
int CompareCodePoints(const char16_t* a, size_t a_length, const char16_t* b, size_t b_length) {
  const size_t common = std::min(a_length, b_length);
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const auto lift = [](char16_t unit) -> uint32_t {
      return unit >= 0xD800 && unit <= 0xDFFF ? uint32_t{unit} + 0x10000 : uint32_t{unit};
    };
    return lift(a[i]) < lift(b[i]) ? -1 : 1;
  }
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

int CompareNumbers(const Key& a, const Key& b) {
  if (!a.is_real && !b.is_real) return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
  const bool a_nan = a.is_real && std::isnan(a.real);
  const bool b_nan = b.is_real && std::isnan(b.real);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : a_nan ? -1 : 1;
  // Every int64 and every double is exact as a long double of 64 mantissa bits.
  const long double x = a.is_real ? static_cast<long double>(a.real) : static_cast<long double>(a.integer);
  const long double y = b.is_real ? static_cast<long double>(b.real) : static_cast<long double>(b.integer);
  return x < y ? -1 : x > y ? 1 : 0;
}

class Keys {
 public:
  void Reserve(size_t rows) { keys_.resize(rows); }

  void Set(size_t delivered, const CellView& cell) {
    Key& key = keys_[delivered];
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
        key.real = cell.real;
        break;
      case ValueType::Text: {
        key.rank = kText;
        key.begin = static_cast<uint32_t>(texts_.size());
        AppendValueText(cell.type, 0, 0, cell.bytes, cell.encoding, texts_);
        key.length = static_cast<uint32_t>(texts_.size() - key.begin);
        break;
      }
      case ValueType::Blob:
        key.rank = kBlob;
        key.begin = static_cast<uint32_t>(blobs_.size());
        blobs_.append(cell.bytes);
        key.length = static_cast<uint32_t>(cell.bytes.size());
        break;
    }
  }

  // Whether the buffers still fit the 32-bit offsets.
  bool Fits() const { return texts_.size() < UINT32_MAX && blobs_.size() < UINT32_MAX; }

  int Compare(uint32_t a_row, uint32_t b_row) const {
    const Key& a = keys_[a_row];
    const Key& b = keys_[b_row];
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    switch (a.rank) {
      case kNumber: return CompareNumbers(a, b);
      case kText:
        return CompareCodePoints(texts_.data() + a.begin, a.length, texts_.data() + b.begin, b.length);
      case kBlob: {
        const int order = std::memcmp(blobs_.data() + a.begin, blobs_.data() + b.begin, std::min(a.length, b.length));
        if (order != 0) return order;
        return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
      }
      default: return 0;
    }
  }

 private:
  std::vector<Key> keys_;
  CString texts_;
  std::string blobs_;
};

}  // namespace

bool SortRows(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
              const std::atomic<bool>& cancel) {
  uint32_t highest = 0;
  for (const uint32_t row : rows) highest = std::max(highest, row);
  Keys keys;
  keys.Reserve(rows.empty() ? 0 : size_t{highest} + 1);
  size_t seen = 0;
  // Cells a row never received stay Absent, as the list shows them: empty.
  const bool whole = store.Scan(0, rows.empty() ? 0 : size_t{highest} + 1, column,
                                [&](size_t delivered, uint32_t, const CellView& cell) {
                                  keys.Set(delivered, cell);
                                  return (++seen & 0xFFF) != 0 || !cancel.load(std::memory_order_relaxed);
                                });
  if (!whole || cancel.load() || !keys.Fits()) return false;
  if (descending)
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return keys.Compare(b, a) < 0; });
  else
    std::stable_sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) { return keys.Compare(a, b) < 0; });
  return !cancel.load();
}
