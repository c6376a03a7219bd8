// Wide text and code-page conversions.
//
// Text inside the program is UTF-16 (`CString`). Database texts arrive as UTF-8,
// UTF-16 or bytes of a legacy single-byte code page; Windows-1252 stands in for the
// system's ANSI code page. Output to consoles and files is UTF-8 unless a format
// says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using CString = std::u16string;

namespace platform {

// Decodes UTF-8. Every byte that is not part of a valid, shortest-form UTF-8
// sequence (surrogates and values above U+10FFFF included) becomes U+FFFD.
CString Utf8ToUtf16(std::string_view bytes);
// Appends the decoded text to `out` (no allocation when `out` has room).
void AppendUtf8ToUtf16(std::string_view bytes, CString& out);

// Encodes UTF-16 as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf16ToUtf8(std::u16string_view text, std::string& out);
// The UTF-8 bytes of one code point (at most U+10FFFF), appended to `out`.
void AppendCodePointUtf8(char32_t code_point, std::string& out);

// Windows-1252, the stand-in for the system's default ANSI code page. Bytes that
// code page leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 control of the same
// value, as the system converter does.
CString AnsiToUtf16(std::string_view bytes);
void AppendAnsiToUtf16(std::string_view bytes, CString& out);

// One character per byte, for texts known to be ASCII (literals, digits).
CString Widen(std::string_view ascii);

// Decimal renderings used for display texts and log lines.
CString ToDecimal(int64_t value);
CString ToDecimalU(uint64_t value);

// ASCII-only case folding, as the format signatures and keywords are compared.
char16_t AsciiUpper(char16_t c);
inline unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace platform
