/*
 * Turns stored bytes into display text: it cuts them at the first zero byte, copies pure ASCII
 * straight across, and otherwise tries UTF-8, falling back to the ANSI code page.
 */
#include "catalog/text_decoding.h"

#include <cstring>

void AppendUtf8ToDisplayText(std::string_view bytes, CString& out) {
  if (const void* zero = std::memchr(bytes.data(), 0, bytes.size()); zero != nullptr)
    bytes = bytes.substr(0, static_cast<const char*>(zero) - bytes.data());
  bool ascii = true;
  for (unsigned char c : bytes) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    for (unsigned char c : bytes) out.push_back(c);
    return;
  }
  const size_t start = out.size();
  platform::AppendUtf8ToUtf16(bytes, out);
  // Decoding gives fewer units than bytes only if some sequence spans several bytes, as C3 A9
  // gives one unit.
  if (out.size() - start < bytes.size()) return;  // a multi-byte sequence was decoded
  // Every byte became its own unit, so that attempt is dropped and the bytes are read again as
  // ANSI.
  out.resize(start);
  platform::AppendAnsiToUtf16(bytes, out);
}

CString Utf8ToDisplayText(std::string_view bytes) {
  CString out;
  AppendUtf8ToDisplayText(bytes, out);
  return out;
}
