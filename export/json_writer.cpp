/*
 * Writes each table as one JSON object. Begin resets the per-table state and writes the column
 * names, Row writes one array per record, and End closes the rows, appends the collected lists and
 * flushes. Rows go straight to the OutputBuffer, while the origins entries (with `origins` set)
 * and the marks entries from Mark are collected in strings, since they can only be written after
 * the rows list closes. `first_row_` chooses the separator before each row and origins entry and
 * how the lists close; `row_index_` numbers rows from 0 for the marks.
 */
#include "export/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "export/value_text.h"

using exporttext::InvalidUtf8;

// An unnamed value of the enum falls to the shared "unknown".
std::string_view RowSourceName(RowSource source) {
  switch (source) {
    case RowSource::LiveTree: return "live-tree";
    case RowSource::OrphanPage: return "orphan-page";
    case RowSource::FreelistPage: return "freelist-page";
    case RowSource::FreeBlock: return "free-block";
    case RowSource::LogFrame: return "log-frame";
    case RowSource::RollbackJournal: return "rollback-journal";
    case RowSource::FileUnderLog: return "database-file-under-log";
  }
  return "unknown";
}

std::string_view RowCertaintyName(RowCertainty certainty) {
  switch (certainty) {
    case RowCertainty::WholeRecord: return "whole-record";
    case RowCertainty::HeaderRebuilt: return "header-rebuilt";
    // Any value other than the two named ones, ValuesGuessed included, is named "values-guessed".
    case RowCertainty::ValuesGuessed: break;
  }
  return "values-guessed";
}

std::string_view RowStatusName(RowStatus status) {
  switch (status) {
    case RowStatus::Live: return "live";
    case RowStatus::Deleted: return "deleted";
    case RowStatus::OlderCopy: return "older-copy";
    case RowStatus::Unknown: break;
  }
  return "unknown";
}

JsonWriter::JsonWriter(ByteSink& sink, JsonOptions options) : out_(sink), options_(options) {}

// Only bytes below 0x20, the quote and the backslash are escaped; bytes from 0x80 up pass through
// unchanged, so multi-byte UTF-8 sequences stay whole.
void JsonWriter::String(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Worst case: every byte a six-character \u00XX escape.
  char* at = out_.Reserve(6 * utf8.size() + 2);
  *at++ = '"';
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // The unsigned byte makes non-ASCII bytes count as at least 0x20.
    if (byte >= 0x20 && c != '"' && c != '\\') {
      *at++ = c;
      continue;
    }
    *at++ = '\\';
    switch (c) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\n': *at++ = 'n'; break;
      case '\r': *at++ = 'r'; break;
      case '\t': *at++ = 't'; break;
      case '\b':
      case '\f':
        if (options_.letter_escapes) {
          *at++ = c == '\b' ? 'b' : 'f';
          break;
        }
        [[fallthrough]];
      default:
        for (char e : {'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]}) *at++ = e;
    }
  }
  *at++ = '"';
  out_.Advance(at);
}

// Every per-table field is reset here, so one writer can write several tables in turn.
void JsonWriter::Begin(const CatalogTable&, const std::vector<CString>& column_names) {
  columns_ = column_names.size();
  first_row_ = true;
  origins_.clear();
  marks_.clear();
  row_index_ = 0;
  out_.Append("{\"columns\": [");
  for (size_t i = 0; i < column_names.size(); ++i) {
    if (i > 0) out_.Append(", ");
    String(exporttext::ToUtf8(column_names[i]));
  }
  out_.Append("], \"rows\": [");
}

void JsonWriter::Row(const RecordRow& row) {
  // The first row follows "[" directly, later ones a comma; each starts a new indented line.
  out_.Append(first_row_ ? "\n  [" : ",\n  [");
  for (size_t i = 0; i < columns_; ++i) {
    if (i > 0) out_.Append(", ");
    const Value& value = row.At(i);
    switch (value.type) {
      case ValueType::Absent:
      case ValueType::Null:
        out_.Append("null");
        break;
      case ValueType::Integer: {
        char* at = out_.Reserve(exporttext::kMaxIntegerText);
        out_.Advance(exporttext::WriteIntegerText(value.integer, at));
        break;
      }
      case ValueType::Real: {
        if (!std::isfinite(value.real)) {
          out_.Append("null");  // JSON numbers have no infinities and no NaN
          break;
        }
        char* at = out_.Reserve(exporttext::kMaxRealText);
        out_.Advance(exporttext::WriteRealText(value.real, at));
        break;
      }
      case ValueType::Text:
        String(exporttext::TextAsUtf8(row, value, InvalidUtf8::Replace, scratch_));
        break;
      case ValueType::Blob: {
        const std::string_view bytes = row.BytesOf(value);
        // Every blob, an empty one too, is written as an object: an empty blob gives {"blob": ""}.
        out_.Append("{\"blob\": \"");
        char* at = out_.Reserve(2 * bytes.size());
        out_.Advance(exporttext::WriteHex(bytes, at));
        out_.Append("\"}");
        break;
      }
    }
  }
  out_.Append(']');
  // Mark runs before `row_index_` is incremented, so its entry names this row's place from 0.
  Mark(row);
  if (options_.origins) {
    char number[24];
    // The prefix follows `first_row_` just as the rows do, so origins has one entry per row in the
    // same order.
    origins_.append(first_row_ ? "\n  {\"page\": " : ",\n  {\"page\": ");
    origins_.append(number, std::to_chars(number, number + sizeof number, row.origin.page).ptr);
    origins_.append(", \"offset\": ");
    origins_.append(number,
                    std::to_chars(number, number + sizeof number, row.origin.cell_offset).ptr);
    origins_.append(", \"kind\": \"");
    origins_.append(RowSourceName(row.origin.source));
    origins_.append("\", \"status\": \"");
    origins_.append(RowStatusName(row.origin.status));
    origins_.append("\", \"certainty\": \"");
    origins_.append(RowCertaintyName(row.origin.certainty));
    origins_.append("\"}");
  }
  first_row_ = false;
  ++row_index_;
}

void JsonWriter::Mark(const RecordRow& row) {
  // When mark_.Read returns false, the row gets no entry.
  if (!mark_.Read(row, columns_)) return;
  char number[24];
  // The separator depends on whether marks_ holds an entry yet, not on `first_row_`, since only
  // some rows are marked.
  marks_.append(marks_.empty() ? "\n  {\"row\": " : ",\n  {\"row\": ");
  marks_.append(number, std::to_chars(number, number + sizeof number, row_index_).ptr);
  if (!mark_.uncertain.empty()) {
    marks_.append(", \"uncertain\": [");
    for (size_t i = 0; i < mark_.uncertain.size(); ++i) {
      if (i > 0) marks_.append(", ");
      marks_.append(number, std::to_chars(number, number + sizeof number, mark_.uncertain[i]).ptr);
    }
    marks_.append("]");
  }
  if (mark_.incomplete) marks_.append(", \"incomplete\": true");
  marks_.append("}");
}

bool JsonWriter::End() {
  // With no rows the list closes on the same line as "[": "rows": [].
  out_.Append(first_row_ ? "]" : "\n]");
  if (options_.origins) {
    out_.Append(", \"origins\": [");
    out_.Append(origins_);
    out_.Append(first_row_ ? "]" : "\n]");
    origins_.clear();
  }
  // The marks list appears only when at least one row was marked.
  if (!marks_.empty()) {
    out_.Append(", \"marks\": [");
    out_.Append(marks_);
    out_.Append("\n]");
    marks_.clear();
  }
  out_.Append("}\n");
  // False when any write to the sink failed at any point.
  return out_.Flush();
}
