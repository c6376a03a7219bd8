/*
 * Moves typed values between a RecordRow and the engine's statements. BindRowValue picks the
 * engine bind call from the value's type, and AddResultValue picks the row's Add call from the
 * column's stored type. Before binding, text is made UTF-8 through TextAsUtf8, and `scratch` holds
 * any converted copy.
 */
#include "export/value_binding.h"

#include <sqlite3.h>

#include <string_view>

#include "export/value_text.h"

int BindRowValue(sqlite3_stmt* statement, int parameter, const RecordRow& row, const Value& value,
                 std::string& scratch) {
  switch (value.type) {
    case ValueType::Absent:
    case ValueType::Null:
      return sqlite3_bind_null(statement, parameter);
    case ValueType::Integer:
      return sqlite3_bind_int64(statement, parameter, value.integer);
    case ValueType::Real:
      return sqlite3_bind_double(statement, parameter, value.real);
    case ValueType::Text: {
      // With Keep, a UTF-8 text comes back as this very view, so the test below binds it static
      // and without a copy, and the row's bytes must stay valid while the binding is in use. A
      // UTF-16 text comes back in scratch and is bound transient.
      const std::string_view bytes = row.BytesOf(value);
      const std::string_view text =
          exporttext::TextAsUtf8(bytes, row.encoding, exporttext::InvalidUtf8::Keep, scratch);
      // A text converted into the scratch buffer is copied: the next one reuses it.
      // A null pointer would bind NULL: an empty text is still a text.
      return sqlite3_bind_text64(statement, parameter, text.data() != nullptr ? text.data() : "",
                                 text.size(),
                                 text.data() == bytes.data() ? SQLITE_STATIC : SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
    case ValueType::Blob: {
      const std::string_view bytes = row.BytesOf(value);
      // Blob bytes are bound static, so they must outlive the binding. A null data pointer becomes
      // "" so that an empty blob binds as a zero-length blob, not NULL.
      return sqlite3_bind_blob64(statement, parameter, bytes.data() != nullptr ? bytes.data() : "",
                                 bytes.size(), SQLITE_STATIC);
    }
  }
  // Reached only for a type value outside the enumerators handled above.
  return SQLITE_MISUSE;
}

void AddResultValue(sqlite3_stmt* statement, int column, RecordRow& row) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      row.AddInteger(sqlite3_column_int64(statement, column));
      return;
    case SQLITE_FLOAT:
      row.AddReal(sqlite3_column_double(statement, column));
      return;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // sqlite3_column_bytes is called after sqlite3_column_text, so the size counted is that of
      // the UTF-8 text just fetched.
      const int size = sqlite3_column_bytes(statement, column);
      // A null text pointer becomes an empty view, so the value keeps the Text type rather than
      // becoming NULL.
      row.AddBytes(ValueType::Text, text != nullptr ? std::string_view(text, static_cast<size_t>(size))
                                                    : std::string_view());
      return;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      // A zero-length blob yields a null pointer from the engine; it still becomes an empty Blob.
      row.AddBytes(ValueType::Blob, data != nullptr ? std::string_view(data, static_cast<size_t>(size))
                                                    : std::string_view());
      return;
    }
    default:
      // SQLITE_NULL, and any other type code, appends a null.
      row.AddNull();
      return;
  }
}
