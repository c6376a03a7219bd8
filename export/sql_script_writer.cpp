/*
 * Writes one table as an SQL script. Begin asks a scratch in-memory engine what the table's
 * statement creates, writes BEGIN and that statement, and builds two INSERT prefixes. Row then
 * appends one INSERT per row with literal values, choosing the prefix that sets the row id when it
 * can. End appends COMMIT and flushes. Rows must come between one Begin and its End, since the
 * prefixes, value columns and key column are state set by Begin.
 */
#include "export/sql_script_writer.h"

#include <sqlite3.h>

#include <cmath>

#include "catalog/sql_scan.h"
#include "export/value_text.h"

using exporttext::InvalidUtf8;
using outputschema::QuoteIdentifier;

// last is the end of the last token that is neither space, ';' nor a comment. Quoted runs are
// skipped whole, so a ';' or "--" inside a string or quoted name still counts as body. Example:
// "CREATE TABLE t(a) -- x;\n" gives "CREATE TABLE t(a)".
std::string_view StatementBody(std::string_view statement) {
  size_t last = 0;
  for (size_t pos = 0; pos < statement.size();) {
    const char c = statement[pos];
    if (sqlscan::IsSpace(c) || c == ';') {
      ++pos;
    } else if (sqlscan::MatchesAt<char>(statement, pos, "--") ||
               sqlscan::MatchesAt<char>(statement, pos, "/*")) {
      pos = sqlscan::SkipOpaque<char>(statement, pos, statement.size());
    } else if (sqlscan::ClosingQuote(c) != 0) {
      last = pos = sqlscan::SkipOpaque<char>(statement, pos, statement.size());
    } else {
      last = ++pos;
    }
  }
  return statement.substr(0, last);
}

namespace {

// A comment line: line breaks would end it early.
std::string CommentLine(std::string_view text) {
  std::string line = "-- ";
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  return line;
}

}  // namespace

SqlScriptWriter::SqlScriptWriter(ByteSink& sink) : out_(sink) {}

void SqlScriptWriter::Begin(const CatalogTable& table, const std::vector<CString>& column_names) {
  // When the catalog knows no columns, the given names become untyped columns, so that the
  // statement and the insert list still cover every value.
  CatalogTable shape = table;
  if (shape.columns.empty()) {
    for (const CString& name : column_names) {
      CatalogColumn column;
      column.name = column.name_as_written = name;
      shape.columns.push_back(column);
    }
  }
  std::string name = exporttext::ToUtf8(table.name);
  if (const std::string_view why = outputschema::UnusableTableName(table.name); !why.empty()) {
    out_.Append(CommentLine("The table " + QuoteIdentifier(name) + " is written as recovered_table: " +
                            std::string(why)));
    name = "recovered_table";
  }

  // The engine decides what the stored statement creates, in a scratch database
  // that never sees the read file.
  sqlite3* probe = nullptr;
  // If the scratch database cannot be opened, created stays not ok and the fallback below applies.
  // sqlite3_close on a null handle does nothing.
  outputschema::CreatedTable created;
  if (sqlite3_open_v2(":memory:", &probe, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
      SQLITE_OK) {
    created = outputschema::CreateOutputTable(probe, shape, name);
  }
  sqlite3_close(probe);
  // In the fallback no column is taken as generated, and a rowid table sets its ids through the
  // name rowid.
  if (!created.ok) {
    // Without the engine's word, the plain statement and the columns found.
    created.statement = outputschema::PlainCreateStatement(shape, name);
    created.columns.clear();
    for (const CatalogColumn& column : shape.columns)
      created.columns.push_back({exporttext::ToUtf8(column.name), false});
    created.has_rowid = !shape.without_rowid;
    created.rowid_alias = created.has_rowid ? "rowid" : "";
  }
  if (!created.note.empty()) out_.Append(CommentLine(created.note));

  out_.Append("BEGIN;\n");
  out_.Append(StatementBody(created.statement));
  out_.Append(";\n");

  value_columns_.clear();
  std::string columns;
  // Generated columns are left out of the list; value_columns_ records which of the row's values
  // fills each listed column, in order.
  for (size_t i = 0; i < created.columns.size(); ++i) {
    if (created.columns[i].generated) continue;
    if (!columns.empty()) columns.append(", ");
    columns.append(QuoteIdentifier(created.columns[i].name));
    value_columns_.push_back(i);
  }
  key_column_ = created.has_rowid ? table.key_column : -1;
  rowid_settable_ = !created.rowid_alias.empty();
  const std::string into = "INSERT INTO " + QuoteIdentifier(name);
  insert_without_rowid_ = into + "(" + columns + ") VALUES(";
  // With no value columns the alias stands alone in the list, with no trailing comma.
  insert_with_rowid_ = into + "(" + created.rowid_alias + (columns.empty() ? "" : ", ") + columns +
                       ") VALUES(";
}

// A first pass decides whether the text can be written as a plain literal and counts its quotes,
// so the buffer is reserved exactly. Example: it's needs 4 bytes, plus 1 for the doubled quote,
// plus the 2 enclosing quotes, 7 in all.
void SqlScriptWriter::Text(std::string_view utf8) {
  bool plain = exporttext::IsValidUtf8(utf8);
  size_t quotes = 0;
  for (char c : utf8) {
    if (c == '\0' || c == '\r') plain = false;
    if (c == '\'') ++quotes;
  }
  if (!plain) {
    out_.Append("CAST(X'");
    // Hex takes two characters per byte.
    char* at = out_.Reserve(2 * utf8.size());
    out_.Advance(exporttext::WriteHex(utf8, at));
    out_.Append("' AS TEXT)");
    return;
  }
  char* at = out_.Reserve(utf8.size() + quotes + 2);
  *at++ = '\'';
  for (char c : utf8) {
    *at++ = c;
    if (c == '\'') *at++ = '\'';
  }
  *at++ = '\'';
  out_.Advance(at);
}

void SqlScriptWriter::Row(const RecordRow& row) {
  // A row id is written only when the table has a settable alias and the row carries an id;
  // otherwise the engine assigns one.
  const bool with_rowid = rowid_settable_ && row.has_row_id;
  // With nothing to list, the prefix is cut at its "(" and DEFAULT VALUES is appended instead.
  if (value_columns_.empty() && !with_rowid) {
    out_.Append(insert_without_rowid_.substr(0, insert_without_rowid_.find('(')));
    out_.Append(" DEFAULT VALUES;\n");
    return;
  }
  out_.Append(with_rowid ? insert_with_rowid_ : insert_without_rowid_);
  bool first = true;
  auto integer = [&](int64_t v) {
    char* at = out_.Reserve(exporttext::kMaxIntegerText);
    out_.Advance(exporttext::WriteIntegerText(v, at));
  };
  if (with_rowid) {
    integer(row.row_id);
    first = false;
  }
  for (size_t column : value_columns_) {
    if (!first) out_.Append(", ");
    first = false;
    const Value& value = row.At(column);
    switch (value.type) {
      case ValueType::Absent:
      case ValueType::Null:
        // A NULL or missing value in the key column is written as the row id, so that column gets
        // the row's id instead of NULL.
        if (static_cast<int64_t>(column) == key_column_ && row.has_row_id)
          integer(row.row_id);
        else
          out_.Append("NULL");
        break;
      case ValueType::Integer:
        integer(value.integer);
        break;
      case ValueType::Real:
        if (std::isnan(value.real)) {
          out_.Append("NULL");
        } else if (std::isinf(value.real)) {
          out_.Append(value.real < 0 ? "-1e999" : "1e999");
        } else {
          char* at = out_.Reserve(exporttext::kMaxRealText);
          out_.Advance(exporttext::WriteRealText(value.real, at));
        }
        break;
      case ValueType::Text:
        // scratch_ is reused across rows as storage for the converted text; invalid bytes are
        // kept, so Text can fall back to the hex CAST form.
        Text(exporttext::TextAsUtf8(row, value, InvalidUtf8::Keep, scratch_));
        break;
      case ValueType::Blob: {
        const std::string_view bytes = row.BytesOf(value);
        out_.Append("X'");
        char* at = out_.Reserve(2 * bytes.size());
        out_.Advance(exporttext::WriteHex(bytes, at));
        out_.Append('\'');
        break;
      }
    }
  }
  out_.Append(");\n");
}

// End returns what Flush returns: false when a write to the sink failed.
bool SqlScriptWriter::End() {
  out_.Append("COMMIT;\n");
  return out_.Flush();
}
