/*
 * Formats typed values as text and converts stored text to UTF-8. Reals, integers and bytes are
 * written into a caller's buffer, and each writer returns the position just past what it wrote;
 * the caller sizes the buffer by kMaxRealText, by kMaxIntegerText, or by twice the byte count.
 * UTF-8 checking walks ASCII runs with SkipAscii and multibyte sequences with ValidSequenceAt.
 * TextAsUtf8 uses the same checks to pass bytes through or rebuild them, and it decodes UTF-16
 * into scratch.
 */
#include "export/value_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/cstring.h"

namespace exporttext {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The length of the valid UTF-8 sequence at `p` (p < end), or 0 when there is none.
size_t ValidSequenceAt(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // Leads C0 and C1, bare continuation bytes 80 to BF, and F5 and above all fall to the final else
  // and return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 would spell U+0000 in three bytes; raising the second byte's floor to A0 rejects
    // it.
    if (lead == 0xE0) low = 0xA0;          // no overlong forms
    if (lead == 0xED) high = 0x9F;         // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;         // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length is checked before any byte after the lead is read, so a sequence cut off by `end`
  // is rejected instead of read past.
  if (static_cast<size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  // Only the second byte has narrowed bounds; the third and fourth bytes need only the 10xxxxxx
  // form.
  for (size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Index of the first byte of `bytes` at or after `from` that is not ASCII.
size_t SkipAscii(std::string_view bytes, size_t from) {
  size_t i = from;
  // Reads eight bytes at a time, and a word with no high bit set is all ASCII; memcpy reads the
  // word without an alignment requirement. The byte loop after it finishes the tail and also the
  // word where a high bit was found.
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  return i;
}

}  // namespace

char* WriteRealText(double value, char* out) {
  char text[kMaxRealText];
  // Given only a format, to_chars writes the shortest scientific text that reads back as the same
  // double: 2.5 as 2.5e+00, 100.0 as 1e+02.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  const char* p = text;
  if (*p == '-') *out++ = *p++;
  // The shortest scientific form: d[.ddd]e(+|-)dd[d].
  char digits[24];
  int count = 0;
  const char* e = std::find(p, static_cast<const char*>(result.ptr), 'e');
  for (const char* q = p; q < e; ++q) {
    if (*q != '.') digits[count++] = *q;
  }
  int exponent = 0;
  // The exponent digits start two past the 'e', after its sign; to_chars writes at least two of
  // them.
  for (const char* q = e + 2; q < result.ptr; ++q) exponent = exponent * 10 + (*q - '0');
  if (e[1] == '-') exponent = -exponent;

  // Plain layout: 2.5e+00 gives digits 25, exponent 0, and the text 2.5. 1e+02 pads to 100 and,
  // with no digits left, ends in .0 as 100.0.
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      // Exponent -4, as from 5e-04, writes "0.", then three zeros, then 5, giving 0.0005.
      for (int i = -1; i > exponent; --i) *out++ = '0';
      for (int i = 0; i < count; ++i) *out++ = digits[i];
      return out;
    }
    for (int i = 0; i <= exponent; ++i) *out++ = i < count ? digits[i] : '0';
    *out++ = '.';
    if (count <= exponent + 1) {
      *out++ = '0';
    } else {
      for (int i = exponent + 1; i < count; ++i) *out++ = digits[i];
    }
    return out;
  }
  *out++ = digits[0];
  *out++ = '.';
  // A single digit still gets a 0 after the point, so 1e-07 becomes 1.0e-07.
  if (count == 1) *out++ = '0';
  for (int i = 1; i < count; ++i) *out++ = digits[i];
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  // A three-digit exponent such as 300 takes one more digit; smaller ones are padded to two, as in
  // e+20.
  if (magnitude >= 100) *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

char* WriteIntegerText(int64_t value, char* out) {
  // kMaxIntegerText covers the longest int64 text, -9223372036854775808, which is 20 characters.
  return std::to_chars(out, out + kMaxIntegerText, value).ptr;
}

char* WriteHex(std::string_view bytes, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each byte gives its high nibble first, so 0x3A becomes 3a.
  for (unsigned char byte : bytes) {
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0xF];
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  size_t i = SkipAscii(bytes, 0);
  // Alternates one checked multibyte sequence with the ASCII run after it, so the word-wise skip
  // covers most of a mostly-ASCII text.
  while (i < bytes.size()) {
    const size_t length = ValidSequenceAt(begin + i, end);
    if (length == 0) return false;
    i = SkipAscii(bytes, i + length);
  }
  return true;
}

std::string_view TextAsUtf8(std::string_view bytes, TextEncoding encoding, InvalidUtf8 invalid,
                            std::string& scratch) {
  if (encoding == TextEncoding::Utf8) {
    // Keep returns the bytes unchecked, and a valid text is returned as is; either way the result
    // views `bytes`, not scratch.
    if (invalid == InvalidUtf8::Keep || IsValidUtf8(bytes)) return bytes;
    scratch.clear();
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = begin + bytes.size();
    for (size_t i = 0; i < bytes.size();) {
      const size_t length = ValidSequenceAt(begin + i, end);
      // Each invalid byte gives one U+FFFD, and the scan resumes at the next byte: 61 C3 28
      // becomes a, U+FFFD, (.
      if (length == 0) {
        platform::AppendCodePointUtf8(kReplacement, scratch);
        ++i;
      } else {
        scratch.append(bytes.data() + i, length);
        i += length;
      }
    }
    return scratch;
  }
  // Any encoding other than Utf8 is read as UTF-16: big-endian only for Utf16BigEndian,
  // little-endian otherwise.
  const bool big = encoding == TextEncoding::Utf16BigEndian;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  auto unit_at = [&](size_t i) -> char32_t {
    return big ? (char32_t{data[2 * i]} << 8) | data[2 * i + 1]
               : (char32_t{data[2 * i + 1]} << 8) | data[2 * i];
  };
  scratch.clear();
  // Each unit makes at most three UTF-8 bytes (a pair of units makes four), and three more bytes
  // cover the U+FFFD for an odd last byte.
  scratch.reserve(units * 3 + 3);
  for (size_t i = 0; i < units; ++i) {
    char32_t cp = unit_at(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit_at(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is consumed.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A high surrogate with no low one after it, or a lone low surrogate, becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    platform::AppendCodePointUtf8(cp, scratch);
  }
  if (bytes.size() % 2 != 0) platform::AppendCodePointUtf8(kReplacement, scratch);
  return scratch;
}

std::string ToUtf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

}  // namespace exporttext
