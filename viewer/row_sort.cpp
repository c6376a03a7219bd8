#include "viewer/row_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "export/display_text.h"
#include "platform/cstring.h"
#include "viewer/row_store.h"

namespace {

// The ranks of the value classes, in ascending order.
enum Rank : uint8_t { kAbsent, kNull, kNumber, kText, kBlob };

// A cell's sort key, 16 bytes, so that the keys of a table of any size are small
// beside the table: numbers whole, texts and blobs by 8 bytes of their (display)
// bytes at a time. A sort orders the keys by their first 8 bytes; keys that tie
// there and both go on are ordered again by their next 8 bytes, read from the
// store for those rows only, and so on until no two tie (see SortRows).
struct Key {
  uint64_t value = 0;  // numbers: the integer or the real's bits; else 8 bytes of the value, big-endian
  uint32_t index = 0;  // where the row is in the list to sort: the order among equals
  uint32_t meta = 0;   // bits 0-2 the rank, bit 3 a real, bits 4-31 the length (capped)

  Rank rank() const { return static_cast<Rank>(meta & 7); }
  bool is_real() const { return (meta & 8) != 0; }
  uint32_t length() const { return meta >> 4; }
  double Real() const {
    double real;
    std::memcpy(&real, &value, sizeof real);
    return real;
  }
};
static_assert(sizeof(Key) == 16);

constexpr size_t kWindowBytes = sizeof(Key::value);
// Lengths from here on are kept as this: such values always go on past any window
// a sort reads before they differ.
constexpr uint32_t kLongest = (uint32_t{1} << 28) - 1;

uint32_t Meta(Rank rank, bool is_real, size_t length) {
  return static_cast<uint32_t>(rank) | (is_real ? 8u : 0u) |
         (static_cast<uint32_t>(std::min<size_t>(length, kLongest)) << 4);
}

int Compare3(uint64_t a, uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

int CompareNumbers(const Key& a, const Key& b) {
  const bool a_is_real = a.is_real(), b_is_real = b.is_real();
  const auto a_integer = static_cast<int64_t>(a.value), b_integer = static_cast<int64_t>(b.value);
  if (!a_is_real && !b_is_real) return a_integer < b_integer ? -1 : a_integer > b_integer ? 1 : 0;
  const double a_real = a.Real(), b_real = b.Real();
  if (a_is_real && b_is_real && !std::isnan(a_real) && !std::isnan(b_real))
    return a_real < b_real ? -1 : a_real > b_real ? 1 : 0;
  const bool a_nan = a_is_real && std::isnan(a_real);
  const bool b_nan = b_is_real && std::isnan(b_real);
  if (a_nan || b_nan) return a_nan == b_nan ? 0 : a_nan ? -1 : 1;
  // Every int64 and every double is exact as a long double of 64 mantissa bits.
  const long double x = a_is_real ? static_cast<long double>(a_real) : static_cast<long double>(a_integer);
  const long double y = b_is_real ? static_cast<long double>(b_real) : static_cast<long double>(b_integer);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Whether a text or blob goes on past a window that ends at `window_end`.
bool GoesOn(const Key& key, size_t window_end) { return key.length() > window_end; }

// The order of two keys whose windows end at `window_end`; 0 for keys of equal
// values, and for texts or blobs that tie in the window and both go on past it.
int Compare(const Key& a, const Key& b, size_t window_end) {
  if (a.rank() != b.rank()) return a.rank() < b.rank() ? -1 : 1;
  if (a.rank() == kNumber) return CompareNumbers(a, b);
  if (a.rank() < kText) return 0;
  if (int order = Compare3(a.value, b.value)) return order;
  // Equal bytes in the window (zeros past a value's end): a value that ends in it
  // is a prefix of the other, so the shorter comes first.
  const size_t a_length = std::min<size_t>(a.length(), window_end + 1);
  const size_t b_length = std::min<size_t>(b.length(), window_end + 1);
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Whether keys [first, last) all compare equal in the window that ends at
// `window_end` and all go on past it.
bool AllTieAndGoOn(const std::vector<Key>& keys, size_t first, size_t last, size_t window_end) {
  for (size_t at = first; at < last; ++at)
    if (!GoesOn(keys[at], window_end) || Compare(keys[first], keys[at], window_end) != 0) return false;
  return true;
}

// Makes keys from cells: the window of their bytes that starts at `from`.
class KeyMaker {
 public:
  explicit KeyMaker(size_t from) : from_(from) {}

  void Set(Key& key, const CellView& cell) {
    key.value = 0;
    switch (cell.type) {
      case ValueType::Absent: key.meta = Meta(kAbsent, false, 0); break;
      case ValueType::Null: key.meta = Meta(kNull, false, 0); break;
      case ValueType::Integer:
        key.meta = Meta(kNumber, false, 0);
        key.value = static_cast<uint64_t>(cell.integer);
        break;
      case ValueType::Real:
        key.meta = Meta(kNumber, true, 0);
        std::memcpy(&key.value, &cell.real, sizeof cell.real);
        break;
      case ValueType::Text:
      case ValueType::Blob: {
        const std::string_view bytes = Bytes(cell);
        key.meta = Meta(cell.type == ValueType::Text ? kText : kBlob, false, bytes.size());
        for (size_t i = 0; i < kWindowBytes && from_ + i < bytes.size(); ++i)
          key.value |= uint64_t{static_cast<unsigned char>(bytes[from_ + i])} << (8 * (7 - i));
        break;
      }
    }
  }

  // The bytes a text or blob sorts by: a blob's own, a text's display text as UTF-8.
  // Valid until the next call.
  std::string_view Bytes(const CellView& cell) {
    std::string_view bytes = cell.bytes;
    if (cell.type == ValueType::Blob) return bytes;
    if (cell.encoding == TextEncoding::Utf8) {
      // Text up to its first zero, when all ASCII, is its own display text.
      bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
      if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    }
    text_.clear();
    AppendValueText(ValueType::Text, 0, 0, cell.bytes, cell.encoding, text_);
    utf8_.clear();
    // UTF-8 byte order is code point order (a lone surrogate becomes U+FFFD).
    platform::AppendUtf16ToUtf8(text_, utf8_);
    return utf8_;
  }

 private:
  size_t from_;
  CString text_;
  std::string utf8_;
};

// Calls `visit(delivered, cell)` for column `column` of the delivered rows whose
// entry in `wanted` is not `none`, reading runs of such rows together. False
// when `cancel` became true.
template <typename Visit>
bool ScanMarked(const RowStore& store, int32_t column, const std::vector<uint32_t>& wanted, uint32_t none,
                const std::atomic<bool>& cancel, Visit&& visit) {
  size_t seen = 0;
  for (size_t first = 0; first < wanted.size();) {
    if (wanted[first] == none) {
      ++first;
      continue;
    }
    size_t last = first + 1;
    while (last < wanted.size() && wanted[last] != none) ++last;
    const bool whole = store.Scan(first, last, column, [&](size_t delivered, uint32_t, const CellView& cell) {
      if (wanted[delivered] != none) visit(delivered, cell);
      return (++seen & 0xFFF) != 0 || !cancel.load(std::memory_order_relaxed);
    });
    if (!whole) return false;
    first = last;
  }
  return !cancel.load();
}

// Thrown out of a comparison when the sort is to stop; std::sort leaves a
// permutation behind, which the caller drops.
struct Stopped {};

// `before`, looking at `cancel` every 64K comparisons (`calls` counts them across
// the copies std::sort makes): a sort of tens of millions of keys makes some 25
// comparisons a key, and must give up within milliseconds, not seconds.
template <typename Before>
auto StopWhen(const std::atomic<bool>& cancel, uint32_t& calls, Before before) {
  return [&cancel, &calls, before](const auto& a, const auto& b) {
    if ((++calls & 0xFFFF) == 0 && cancel.load(std::memory_order_relaxed)) throw Stopped{};
    return before(a, b);
  };
}

using Ranges = std::vector<std::pair<size_t, size_t>>;

// Where a tied value read whole lies in the bytes read.
struct Span {
  size_t begin = 0;
  size_t length = 0;
};

// Values of tied keys together up to this many bytes (with 16 bytes a value to find
// them) are read whole and ordered in one step; larger ties are ordered window by
// window.
constexpr size_t kWholeBytes = size_t{64} << 20;

}  // namespace

bool SortRows(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
              const std::atomic<bool>& cancel) {
  return SortRowsWithin(store, column, descending, rows, cancel, kWholeBytes);
}

bool SortRowsWithin(const RowStore& store, int32_t column, bool descending, std::vector<uint32_t>& rows,
                    const std::atomic<bool>& cancel, size_t whole_bytes) {
  uint32_t highest = 0;
  for (const uint32_t row : rows) highest = std::max(highest, row);
  const size_t count = rows.empty() ? 0 : size_t{highest} + 1;
  // Which key a delivered row fills in the round that reads it; rows that never
  // received the column stay Absent, as the list shows them: empty. When `rows`
  // holds every delivered row up to the highest once (the list's own order, as the
  // window sorts it), the first round lays the keys out in delivery order and needs
  // no such list; later rounds need it for the rows that tie.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> slot;
  std::vector<Key> keys(rows.size());
  bool every_row = rows.size() == count;
  // The list's own order (0, n-1, n-2, ..., 1) is not held through the rounds but
  // made again at the end: at tens of millions of rows its 4 bytes a row count.
  const auto own_row = [count](size_t at) { return static_cast<uint32_t>(at == 0 ? 0 : count - at); };
  bool own_order = every_row;
  for (size_t i = 0; own_order && i < rows.size(); ++i) own_order = rows[i] == own_row(i);
  if (every_row && !own_order) {
    std::vector<bool> seen(count);
    for (const uint32_t row : rows) {
      if (seen[row]) every_row = false;
      seen[row] = true;
    }
  }
  if (every_row) {
    for (size_t i = 0; i < rows.size(); ++i) keys[rows[i]].index = static_cast<uint32_t>(i);
    if (own_order) std::vector<uint32_t>().swap(rows);
  } else {
    slot.assign(count, kNone);
    for (size_t i = 0; i < rows.size(); ++i) {
      slot[rows[i]] = static_cast<uint32_t>(i);
      keys[i].index = static_cast<uint32_t>(i);
    }
  }
  const auto read = [&](size_t from) {
    KeyMaker maker(from);
    if (!slot.empty())
      return ScanMarked(store, column, slot, kNone, cancel,
                        [&](size_t delivered, const CellView& cell) { maker.Set(keys[slot[delivered]], cell); });
    size_t seen = 0;
    return store.Scan(0, count, column, [&](size_t delivered, uint32_t, const CellView& cell) {
      maker.Set(keys[delivered], cell);
      return (++seen & 0xFFF) != 0 || !cancel.load(std::memory_order_relaxed);
    }) && !cancel.load();
  };
  // The delivered row at position `at` of the list to sort.
  const auto row_of = [&](uint32_t at) { return own_order ? own_row(at) : rows[at]; };
  const auto mark = [&](const Ranges& ranges, uint32_t (*value)(size_t at, size_t ordinal)) {
    if (slot.empty()) slot.assign(count, kNone);
    size_t ordinal = 0;
    for (const auto& [first, last] : ranges)
      for (size_t at = first; at < last; ++at) slot[row_of(keys[at].index)] = value(at, ordinal++);
  };

  // Round r reads the window [8r, 8r + 8) of the values in `ranges` (the whole list
  // first; then each run of keys that tied in the window and go on past it) and
  // sorts each range by it, the rows' own order deciding among equals.
  Ranges ranges{{0, keys.size()}};
  uint32_t comparisons = 0;
  for (size_t from = 0;; from += kWindowBytes) {
    if (!read(from)) return false;
    const size_t window_end = from + kWindowBytes;
    const auto before = [&](const Key& a, const Key& b) {
      const int order = descending ? Compare(b, a, window_end) : Compare(a, b, window_end);
      return order < 0 || (order == 0 && a.index < b.index);
    };
    Ranges ties;
    size_t tied_bytes = 0;
    for (const auto& [first, last] : ranges) {
      // Keys that all tie in this window and all go on past it (texts that share
      // a prefix, "customer 1", "customer 2", ...) are one tie whatever their
      // order: the next round sorts them, so this one does not.
      if (AllTieAndGoOn(keys, first, last, window_end)) {
        if (last - first > 1) {
          ties.emplace_back(first, last);
          for (size_t k = first; k < last; ++k) tied_bytes += keys[k].length() + sizeof(Span);
        }
        continue;
      }
      try {
        std::sort(keys.begin() + static_cast<ptrdiff_t>(first), keys.begin() + static_cast<ptrdiff_t>(last),
                  StopWhen(cancel, comparisons, before));
      } catch (const Stopped&) {
        return false;
      }
      if (cancel.load()) return false;
      for (size_t at = first; at < last;) {
        size_t end = at + 1;
        while (end < last && GoesOn(keys[at], window_end) && GoesOn(keys[end], window_end) &&
               Compare(keys[at], keys[end], window_end) == 0)
          ++end;
        if (end - at > 1) {
          ties.emplace_back(at, end);
          for (size_t k = at; k < end; ++k) tied_bytes += keys[k].length() + sizeof(Span);
        }
        at = end;
      }
    }
    if (!slot.empty()) mark(ranges, [](size_t, size_t) { return kNone; });
    ranges = std::move(ties);
    if (ranges.empty()) break;
    if (tied_bytes > whole_bytes) {
      mark(ranges, [](size_t at, size_t) { return static_cast<uint32_t>(at); });
      continue;
    }
    // The ties are small: their values whole, each range ordered by them at once.
    mark(ranges, [](size_t, size_t ordinal) { return static_cast<uint32_t>(ordinal); });
    size_t tied = 0;
    for (const auto& [first, last] : ranges) tied += last - first;
    std::vector<Span> spans(tied);
    std::string bytes;
    bytes.reserve(tied_bytes - tied * sizeof(Span));
    KeyMaker maker(0);
    if (!ScanMarked(store, column, slot, kNone, cancel, [&](size_t delivered, const CellView& cell) {
          const std::string_view value = maker.Bytes(cell);
          spans[slot[delivered]] = {bytes.size(), value.size()};
          bytes.append(value);
        }))
      return false;
    const auto whole_of = [&](size_t ordinal) {
      return std::string_view(bytes).substr(spans[ordinal].begin, spans[ordinal].length);
    };
    size_t ordinal = 0;
    std::vector<uint32_t> order;
    std::vector<Key> moved;
    for (const auto& range : ranges) {
      // Named, not bound: a lambda below takes it, which not every compiler allows of
      // a structured binding.
      const size_t first = range.first;
      const size_t last = range.second;
      order.resize(last - first);
      for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
      try {
        std::sort(order.begin(), order.end(), StopWhen(cancel, comparisons, [&](uint32_t a, uint32_t b) {
                    const int order = whole_of(ordinal + a).compare(whole_of(ordinal + b));
                    const int value = descending ? -order : order;
                    return value < 0 || (value == 0 && keys[first + a].index < keys[first + b].index);
                  }));
      } catch (const Stopped&) {
        return false;
      }
      moved.clear();
      for (const uint32_t i : order) moved.push_back(keys[first + i]);
      std::copy(moved.begin(), moved.end(), keys.begin() + static_cast<ptrdiff_t>(first));
      ordinal += last - first;
    }
    break;
  }
  std::vector<uint32_t>().swap(slot);
  for (Key& key : keys) key.index = row_of(key.index);
  rows.resize(keys.size());
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = keys[i].index;
  return !cancel.load();
}
