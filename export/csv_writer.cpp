#include "export/csv_writer.h"

#include <cmath>
#include <cstring>

#include "export/value_text.h"

using exporttext::InvalidUtf8;

CsvWriter::CsvWriter(ByteSink& sink, DelimitedStyle style) : out_(sink), style_(style) {
  for (int c = 0; c <= ' '; ++c) needs_quote_[c] = true;
  needs_quote_[static_cast<unsigned char>('"')] = true;
  needs_quote_[static_cast<unsigned char>(style_.separator)] = true;
}

void CsvWriter::Field(std::string_view text, bool is_text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t quotes = 0;
  bool quoted = is_text && text.empty();
  for (size_t i = 0; i < text.size(); ++i) {
    if (needs_quote_[bytes[i]]) {
      quoted = true;
      if (bytes[i] == '"') ++quotes;
    }
  }
  char* at = out_.Reserve(text.size() + quotes + 2);
  if (!quoted) {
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

void CsvWriter::Begin(const CatalogTable&, const std::vector<CString>& column_names) {
  columns_ = column_names.size();
  for (size_t i = 0; i < column_names.size(); ++i) {
    if (i > 0) out_.Append(style_.separator);
    Field(exporttext::ToUtf8(column_names[i]), true);
  }
  out_.Append(style_.record_end);
}

void CsvWriter::Row(const RecordRow& row) {
  for (size_t i = 0; i < columns_; ++i) {
    if (i > 0) out_.Append(style_.separator);
    const Value& value = row.At(i);
    switch (value.type) {
      case ValueType::Absent:
      case ValueType::Null:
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
        if (bytes.empty()) {
          out_.Append("\"\"");
          break;
        }
        char* at = out_.Reserve(2 * bytes.size());
        out_.Advance(exporttext::WriteHex(bytes, at));
        break;
      }
    }
  }
  out_.Append(style_.record_end);
}

bool CsvWriter::End() { return out_.Flush(); }
