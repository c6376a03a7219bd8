/*
 * Turns typed record values into the UTF-16 texts the record list shows, appending to a CString.
 * AppendDisplayText takes one column of a row and passes its parts to AppendValueText, which uses
 * fixed texts for NULL and blobs, decimal digits for integers, AppendRealText for reals, and
 * AppendUtf8Value or AppendUtf16Text for texts by the row's encoding. Every routine appends to
 * what `out` already holds and never replaces it.
 */
#include "export/display_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "catalog/text_decoding.h"

namespace {

// Each byte becomes one UTF-16 unit of the same value, so the input must be ASCII; the callers
// pass only to_chars output.
void AppendAscii(const char* begin, const char* end, CString& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(end - begin));
  char16_t* to = out.data() + start;
  for (const char* p = begin; p != end; ++p) *to++ = static_cast<unsigned char>(*p);
}

}  // namespace

// Fast path: `out` is grown by `count` and bytes are copied as units while they are nonzero ASCII.
void AppendUtf8Value(const uint8_t* bytes, size_t count, CString& out) {
  const size_t start = out.size();
  out.resize(start + count);
  char16_t* to = out.data() + start;
  size_t i = 0;
  for (; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == 0 || byte >= 0x80) break;
    to[i] = byte;
  }
  // The copy reached the end or a zero byte, so the text up to there was pure ASCII and the first
  // `i` units are kept.
  if (i == count || bytes[i] == 0) {
    out.resize(start + i);
    return;
  }
  // A non-ASCII byte was met: the partial copy is dropped and the bytes up to the first zero byte
  // go to AppendUtf8ToDisplayText; the search starts at `i` because no earlier byte is zero.
  out.resize(start);
  if (const void* zero = std::memchr(bytes + i, 0, count - i); zero != nullptr)
    count = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
  AppendUtf8ToDisplayText(std::string_view(reinterpret_cast<const char*>(bytes), count), out);
}

void AppendIntegerText(int64_t value, CString& out) {
  // 24 characters hold any int64_t; the lowest, with its sign, takes 20.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  AppendAscii(digits, result.ptr, out);
}

void AppendRealText(double value, CString& out) {
  // The largest double has 309 integer digits; with the point and six decimals
  // and a sign the fixed form stays below 320 characters.
  char text[352];
  // Below 2^32 a double is finer than 1e-6, so the six-decimal rounding of a value
  // whose shortest text has at most six decimals is that text, and one with more
  // decimals has no six-decimal text that reads back: the shortest text decides.
  if (std::fabs(value) < 4294967296.0) {
    const auto shortest = std::to_chars(text, text + sizeof text, value);
    const char* point = std::find(text, shortest.ptr, '.');
    // Only a text without an exponent is padded. 3.5 gives "3.5", one decimal, padded to 3.500000;
    // 1 gives "1", which gets a point and six zeros; 52.52000659 has eight decimals and is kept as
    // is.
    if (std::find(text, shortest.ptr, 'e') == shortest.ptr) {
      const auto decimals = point == shortest.ptr ? 0 : shortest.ptr - point - 1;
      if (decimals > 6) return AppendAscii(text, shortest.ptr, out);
      char* end = shortest.ptr;
      if (point == end) *end++ = '.';
      for (auto d = decimals; d < 6; ++d) *end++ = '0';
      return AppendAscii(text, end, out);
    }
  }
  // Fixed form with six decimals. 1e-07 reaches here because its shortest text "1e-07" has an
  // exponent; its fixed text 0.000000 reads back as 0, so the shortest text is written instead.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  double back = 0;
  const auto parsed = std::from_chars(text, result.ptr, back);
  // NaN never equals itself, so the `value != value` test keeps the fixed text for NaN.
  const bool reads_back = parsed.ec == std::errc() && (back == value || value != value);
  if (!reads_back) result = std::to_chars(text, text + sizeof text, value);
  AppendAscii(text, result.ptr, out);
}

void AppendUtf16Text(const uint8_t* bytes, size_t count, bool big_endian, CString& out) {
  const size_t start = out.size();
  // Units round up: 5 bytes give 3 units, the last one's missing byte read as zero.
  const size_t units = (count + 1) / 2;
  out.resize(start + units);
  char16_t* to = out.data() + start;
  size_t written = 0;
  for (size_t i = 0; i < units; ++i) {
    const unsigned first = bytes[2 * i];
    const unsigned second = 2 * i + 1 < count ? bytes[2 * i + 1] : 0;
    // Big-endian puts the first byte high, little-endian the second.
    const auto unit = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    if (unit == 0) break;
    to[written++] = unit;
  }
  // Trims to the units before the first zero unit.
  out.resize(start + written);
}

void AppendValueText(ValueType type, int64_t integer, double real, std::string_view bytes,
                     TextEncoding encoding, CString& out) {
  switch (type) {
    case ValueType::Absent: return;
    case ValueType::Null: out.append(kNullDisplayText); return;
    case ValueType::Integer: AppendIntegerText(integer, out); return;
    case ValueType::Real: AppendRealText(real, out); return;
    case ValueType::Blob: out.append(kBlobDisplayText); return;
    case ValueType::Text: break;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (encoding == TextEncoding::Utf8)
    AppendUtf8Value(data, bytes.size(), out);
  else
    AppendUtf16Text(data, bytes.size(), encoding == TextEncoding::Utf16BigEndian, out);
}

void AppendDisplayText(const RecordRow& row, size_t column, CString& out) {
  const Value& value = row.At(column);
  // Bytes are fetched only for a text; a blob shows fixed text and gets an empty view.
  AppendValueText(value.type, value.integer, value.real,
                  value.type == ValueType::Text ? row.BytesOf(value) : std::string_view(), row.encoding, out);
}
