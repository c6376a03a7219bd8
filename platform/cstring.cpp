/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 bytes, with small helpers for ASCII
 * widening, decimal text and ASCII case folding. Decoding walks the bytes, lets
 * ValidSequenceLength judge each non-ASCII sequence and PushCodePoint emit one or two UTF-16
 * units; encoding joins surrogate pairs and hands each code point to AppendCodePointUtf8. Each
 * Append function only adds to its output, and each returning wrapper reserves room first and then
 * calls it. Malformed input never fails: it becomes U+FFFD.
 */
#include "platform/cstring.h"

#include <array>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Code points above U+FFFF become a surrogate pair, e.g. U+1F600: 0xF600 after subtracting
// 0x10000, high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
void PushCodePoint(char32_t cp, CString& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Length of the valid UTF-8 sequence at `p`, or 0 when the lead byte at p does not
// start one. Follows the well-formed byte sequences table of Unicode chapter 3.
size_t ValidSequenceLength(const unsigned char* p, size_t left, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // cont checks i against left before reading, so a sequence cut off by the end of the input fails
  // instead of reading past it.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  // C0 and C1 are left out because they could only start overlong two-byte forms; F5 and above
  // fall through to the final return 0.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned char lo = 0x80, hi = 0xBF;
    // The narrowed second-byte range refuses overlong forms after E0 and the surrogates
    // U+D800..U+DFFF after ED.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (!cont(1, lo, hi) || !cont(2)) return 0;
    cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char lo = 0x80, hi = 0xBF;
    // After F0 the range refuses overlong forms, after F4 code points above U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    if (!cont(1, lo, hi) || !cont(2) || !cont(3)) return 0;
    cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Windows-1252 bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

void AppendUtf8ToUtf16(std::string_view bytes, CString& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Fast path for ASCII runs.
    if (p[i] < 0x80) {
      out.push_back(p[i]);
      ++i;
      continue;
    }
    char32_t cp = 0;
    // A failed sequence replaces only its lead byte and the following bytes are judged again, so
    // E2 82 at the end of the input gives two U+FFFD.
    const size_t len = ValidSequenceLength(p + i, n - i, cp);
    if (len == 0) {
      out.push_back(kReplacement);
      ++i;
    } else {
      PushCodePoint(cp, out);
      i += len;
    }
  }
}

CString Utf8ToUtf16(std::string_view bytes) {
  CString out;
  // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so this reserve covers
  // the whole result.
  out.reserve(bytes.size());
  AppendUtf8ToUtf16(bytes, out);
  return out;
}

void AppendUtf16ToUtf8(std::u16string_view text, std::string& out) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // A run of ASCII units goes in with one resize (most texts are one such run).
    size_t end = i;
    while (end < n && text[end] < 0x80) ++end;
    if (end > i) {
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
      i = end;
      // The break is needed because text[i] below would otherwise be read at i == n.
      if (i == n) break;
    }
    char32_t cp = text[i];
    // Only a high surrogate directly followed by a low one is joined: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600, and the extra ++i with the loop's own skips both units.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendCodePointUtf8(cp, out);
  }
}

// Example: U+00E9 takes the two-byte branch, 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
void AppendCodePointUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf16ToUtf8(text, out);
  return out;
}

void AppendAnsiToUtf16(std::string_view bytes, CString& out) {
  for (unsigned char b : bytes) {
    // Bytes 0x80..0x9F index the table at b - 0x80; every other byte becomes the code point of the
    // same value.
    out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
  }
}

CString AnsiToUtf16(std::string_view bytes) {
  CString out;
  out.reserve(bytes.size());
  AppendAnsiToUtf16(bytes, out);
  return out;
}

CString Widen(std::string_view ascii) {
  CString out;
  out.reserve(ascii.size());
  for (unsigned char c : ascii) out.push_back(c);
  return out;
}

CString ToDecimal(int64_t value) { return Widen(std::to_string(value)); }
CString ToDecimalU(uint64_t value) { return Widen(std::to_string(value)); }

char16_t AsciiUpper(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts to unsigned char pick the byte overload of AsciiUpper, so bytes above 0x7F compare
    // exactly as they are.
    if (AsciiUpper(static_cast<unsigned char>(a[i])) !=
        AsciiUpper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace platform
