/*
 * Writes a table as delimited text. Begin writes the heading record and fixes the column count,
 * Row writes one record per call, and End flushes. The constructor fills a 256-entry byte table
 * for the chosen field rule; Field reads it to decide whether to quote a field and how many quotes
 * to double, and EscapedField reads it to pick the bytes that get a backslash. All bytes go
 * through the OutputBuffer: the worst-case room is reserved first, written in place, and only what
 * was written is taken by Advance.
 */
#include "export/csv_writer.h"

#include <cmath>
#include <cstring>

#include "export/value_text.h"

using exporttext::InvalidUtf8;

namespace {

// The cast to unsigned char makes bytes above 0x7F index entries 128 to 255 rather than a negative
// place.
void Mark(bool (&table)[256], std::string_view bytes) {
  for (char c : bytes) table[static_cast<unsigned char>(c)] = true;
}

}  // namespace

CsvWriter::CsvWriter(ByteSink& sink, DelimitedStyle style) : out_(sink), style_(style) {
  switch (style_.rule) {
    case FieldRule::ShellQuotes:
      // Every control byte from 0 to 31 and the space (32) make a field quoted.
      for (int c = 0; c <= ' '; ++c) special_[c] = true;
      Mark(special_, "\"");
      Mark(special_, {&style_.separator, 1});
      break;
    case FieldRule::Rfc4180Quotes:
      Mark(special_, "\"\r\n");
      Mark(special_, {&style_.separator, 1});
      break;
    case FieldRule::BackslashEscapes:
      // Only these four bytes are escaped and the separator is not marked; with a TAB separator
      // the TAB entry covers it.
      Mark(special_, "\\\t\n\r");
      break;
  }
}

void CsvWriter::EscapedField(std::string_view text) {
  // Worst case: every byte a two-character escape.
  char* at = out_.Reserve(2 * text.size());
  for (char c : text) {
    if (!special_[static_cast<unsigned char>(c)]) {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '\t': *at++ = 't'; break;
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      default: *at++ = c;  // the backslash itself
    }
  }
  // Only the bytes written are taken, so the unused part of the doubled reservation is dropped.
  out_.Advance(at);
}

// A first pass decides on quoting and counts quotes, so the reservation is exact: a"b has one
// quote and reserves 3 + 1 + 2 = 6 bytes for "a""b".
void CsvWriter::Field(std::string_view text, bool is_text) {
  if (style_.rule == FieldRule::BackslashEscapes) {
    EscapedField(text);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t quotes = 0;
  // Like the shell, an empty text differs from NULL.
  bool quoted = is_text && text.empty() && style_.rule == FieldRule::ShellQuotes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (special_[bytes[i]]) {
      quoted = true;
      if (bytes[i] == '"') ++quotes;
    }
  }
  char* at = out_.Reserve(text.size() + quotes + 2);
  if (!quoted) {
    // The empty check keeps a possibly null data() away from memcpy.
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    out_.Advance(at + text.size());
    return;
  }
  *at++ = '"';
  if (quotes == 0) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  } else {
    for (char c : text) {
      *at++ = c;
      if (c == '"') *at++ = '"';
    }
  }
  *at++ = '"';
  out_.Advance(at);
}

// Names go through Field as text, so under ShellQuotes an empty column name is written as "".
void CsvWriter::Begin(const CatalogTable&, const std::vector<CString>& column_names) {
  columns_ = column_names.size();
  for (size_t i = 0; i < column_names.size(); ++i) {
    if (i > 0) out_.Append(style_.separator);
    Field(exporttext::ToUtf8(column_names[i]), true);
  }
  out_.Append(style_.record_end);
}

void CsvWriter::Row(const RecordRow& row) {
  // The count comes from Begin, so Begin must run before any Row.
  for (size_t i = 0; i < columns_; ++i) {
    if (i > 0) out_.Append(style_.separator);
    const Value& value = row.At(i);
    switch (value.type) {
      case ValueType::Absent:
      case ValueType::Null:
        // Nothing is written, leaving an empty field between the separators.
        break;
      case ValueType::Integer: {
        char* at = out_.Reserve(exporttext::kMaxIntegerText);
        out_.Advance(exporttext::WriteIntegerText(value.integer, at));
        break;
      }
      case ValueType::Real: {
        if (std::isnan(value.real)) break;
        if (std::isinf(value.real)) {
          out_.Append(value.real < 0 ? "-Inf" : "Inf");
          break;
        }
        char* at = out_.Reserve(exporttext::kMaxRealText);
        out_.Advance(exporttext::WriteRealText(value.real, at));
        break;
      }
      case ValueType::Text:
        Field(exporttext::TextAsUtf8(row, value, InvalidUtf8::Keep, scratch_), true);
        break;
      case ValueType::Blob: {
        const std::string_view bytes = row.BytesOf(value);
        // An empty blob is written as "" so it differs from NULL's empty field.
        if (bytes.empty()) {
          out_.Append("\"\"");
          break;
        }
        // Two hex digits per byte.
        char* at = out_.Reserve(2 * bytes.size());
        out_.Advance(exporttext::WriteHex(bytes, at));
        break;
      }
    }
  }
  out_.Append(style_.record_end);
}

bool CsvWriter::End() { return out_.Flush(); }
