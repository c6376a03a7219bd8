/*
 * Turns record values into the typed cell texts, so tests compare rows as lists of strings.
 * TypedCells maps each value through TypedCell, which picks the prefix by the value's type and,
 * for text in a UTF-16 row, converts the stored units to UTF-8 first.
 */
#include "tests/support/typed_cells.h"

#include <cstdio>

#include "platform/cstring.h"

namespace testing_support {

namespace {

std::string Utf16AsUtf8(std::string_view bytes, bool big_endian) {
  CString units;
  // Each byte pair makes one unit: bytes 0x12 0x34 give 0x1234 when big-endian and 0x3412
  // otherwise. An odd last byte is left out here and shown in hex after the text.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  std::string text = platform::Utf16ToUtf8(units);
  if (bytes.size() % 2 != 0) text += "<odd " + UpperHex(bytes.substr(bytes.size() - 1)) + ">";
  return text;
}

}  // namespace

std::string UpperHex(std::string_view bytes) {
  // High nibble first, so the byte 0x0F gives "0F".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Int(int64_t value) { return "I" + std::to_string(value); }

std::string Real(double value) {
  char text[64];
  // 17 significant digits are enough for any double to read back unchanged.
  std::snprintf(text, sizeof text, "R%.17g", value);
  return text;
}

std::string Text(std::string_view utf8) { return "T" + std::string(utf8); }
std::string Blob(std::string_view bytes) { return "B" + UpperHex(bytes); }

std::string TypedCell(const RecordRow& row, const Value& value) {
  switch (value.type) {
    case ValueType::Absent: return kAbsent;
    case ValueType::Null: return kNull;
    case ValueType::Integer: return Int(value.integer);
    case ValueType::Real: return Real(value.real);
    case ValueType::Text:
      if (row.encoding == TextEncoding::Utf8) return Text(row.BytesOf(value));
      return Text(Utf16AsUtf8(row.BytesOf(value), row.encoding == TextEncoding::Utf16BigEndian));
    case ValueType::Blob: return Blob(row.BytesOf(value));
  }
  // Reached only for a type value outside the listed cases.
  return "?";
}

TypedRow TypedCells(const RecordRow& row) {
  TypedRow cells;
  for (const Value& value : row.values) cells.push_back(TypedCell(row, value));
  // The marker is appended after whatever values were read.
  if (!row.complete) cells.push_back(kIncomplete);
  return cells;
}

std::vector<TypedRow> TypedCells(const std::vector<RecordRow>& rows) {
  std::vector<TypedRow> out;
  out.reserve(rows.size());
  for (const RecordRow& row : rows) out.push_back(TypedCells(row));
  return out;
}

}  // namespace testing_support
