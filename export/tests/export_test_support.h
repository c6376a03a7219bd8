// Small builders and readers shared by the export tests: rows and tables made by
// hand, a scratch folder, and typed cells read back from an output database.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"

namespace exporttest {

// Text as the database stores it in `encoding`, from UTF-8 (no validation: the
// tests also feed invalid bytes to UTF-8 databases).
inline std::string Encode(std::string_view utf8, TextEncoding encoding) {
  // UTF-8 is returned unchanged, invalid bytes included. Otherwise each UTF-16 unit becomes two
  // bytes in the encoding's order: for example, é (unit 0x00E9) gives 00 E9 for big-endian and E9
  // 00 for little-endian, and a character outside the BMP gives a surrogate pair, so four bytes.
  if (encoding == TextEncoding::Utf8) return std::string(utf8);
  const std::u16string wide = platform::Utf8ToUtf16(utf8);
  std::string bytes;
  for (char16_t unit : wide) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    if (encoding == TextEncoding::Utf16BigEndian) {
      bytes += high;
      bytes += low;
    } else {
      bytes += low;
      bytes += high;
    }
  }
  return bytes;
}

// Each call appends one value, in column order, and returns the builder for chaining. Without Id,
// has_row_id keeps RecordRow's default, as for WITHOUT ROWID rows.
class RowBuilder {
 public:
  // The encoding is set before any value, so every later Text call encodes in it.
  explicit RowBuilder(TextEncoding encoding = TextEncoding::Utf8) { row_.encoding = encoding; }
  RowBuilder& Id(int64_t id) {
    row_.row_id = id;
    row_.has_row_id = true;
    return *this;
  }
  RowBuilder& Null() { row_.AddNull(); return *this; }
  RowBuilder& Absent() { row_.AddAbsent(); return *this; }
  RowBuilder& Int(int64_t v) { row_.AddInteger(v); return *this; }
  RowBuilder& Real(double v) { row_.AddReal(v); return *this; }
  // UTF-8 source text, stored in the row's encoding.
  RowBuilder& Text(std::string_view utf8) {
    row_.AddBytes(ValueType::Text, Encode(utf8, row_.encoding));
    return *this;
  }
  // Bytes stored as they are, whatever the encoding.
  RowBuilder& RawText(std::string_view bytes) {
    row_.AddBytes(ValueType::Text, bytes);
    return *this;
  }
  RowBuilder& Blob(std::string_view bytes) {
    row_.AddBytes(ValueType::Blob, bytes);
    return *this;
  }
  const RecordRow& row() const { return row_; }
  // The implicit conversion lets builders stand directly in lists of RecordRow, as in the test
  // cases.
  operator const RecordRow&() const { return row_; }

 private:
  RecordRow row_;
};

inline CString W(std::string_view utf8) { return platform::Utf8ToUtf16(utf8); }

// A table: its statement as given, its columns as {name, declared type}.
inline CatalogTable MakeTable(std::string_view name, std::vector<std::pair<std::string, std::string>> columns,
                              std::string_view statement, int32_t key_column = -1) {
  CatalogTable table;
  table.name = table.name_as_written = W(name);
  for (const auto& [column_name, type] : columns) {
    CatalogColumn column;
    column.name = column.name_as_written = W(column_name);
    column.declared_type = W(type);
    column.affinity = AffinityOfDeclaredType(column.declared_type);
    table.columns.push_back(column);
  }
  table.statement = W(statement);
  table.key_column = key_column;
  return table;
}

// A typed cell as the engine hands it back.
struct Cell {
  // Holds an SQLITE_* type code. Only the field matching the type is meaningful, and only that
  // field is compared.
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;

  static Cell Null() { return {}; }
  static Cell Int(int64_t v) { return {SQLITE_INTEGER, v, 0, {}}; }
  static Cell Real(double v) { return {SQLITE_FLOAT, 0, v, {}}; }
  static Cell Text(std::string_view v) { return {SQLITE_TEXT, 0, 0, std::string(v)}; }
  static Cell Blob(std::string_view v) { return {SQLITE_BLOB, 0, 0, std::string(v)}; }

  friend bool operator==(const Cell& a, const Cell& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
      case SQLITE_INTEGER: return a.integer == b.integer;
      // Bit for bit: -0.0 differs from 0.0.
      case SQLITE_FLOAT: return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
      case SQLITE_TEXT:
      case SQLITE_BLOB: return a.bytes == b.bytes;
      // Two NULLs are equal.
      default: return true;
    }
  }
  friend void PrintTo(const Cell& cell, std::ostream* os) {
    switch (cell.type) {
      case SQLITE_INTEGER: *os << "integer " << cell.integer; break;
      case SQLITE_FLOAT: {
        char text[40];
        // %.17g prints enough digits to tell any two doubles apart, e.g. 0.1 + 0.2 prints as
        // 0.30000000000000004, not 0.3.
        std::snprintf(text, sizeof text, "%.17g", cell.real);
        *os << "real " << text;
        break;
      }
      // The byte count exposes embedded NULs or stray bytes that the raw text may hide.
      case SQLITE_TEXT: *os << "text '" << cell.bytes << "' (" << cell.bytes.size() << " bytes)"; break;
      case SQLITE_BLOB: *os << "blob of " << cell.bytes.size() << " bytes"; break;
      default: *os << "NULL";
    }
  }
};

using Table = std::vector<std::vector<Cell>>;

// Every row `sql` gives on the database at `path` (opened read-only).
inline Table Query(const std::string& path, const std::string& sql, std::string* error = nullptr) {
  Table rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    if (error) *error = "cannot open " + path;
    // sqlite3_open_v2 can return a handle even when it fails, and that handle must still be
    // closed.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  // The loop stops at the first result other than a row, whether done or an error, and an error
  // there is not reported.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<Cell> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      Cell cell;
      cell.type = sqlite3_column_type(statement, i);
      if (cell.type == SQLITE_INTEGER) cell.integer = sqlite3_column_int64(statement, i);
      if (cell.type == SQLITE_FLOAT) cell.real = sqlite3_column_double(statement, i);
      if (cell.type == SQLITE_TEXT || cell.type == SQLITE_BLOB) {
        const void* data = cell.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(statement, i))
                                                    : sqlite3_column_blob(statement, i);
        cell.bytes.assign(static_cast<const char*>(data),
                          static_cast<size_t>(sqlite3_column_bytes(statement, i)));
      }
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Runs SQL on a database the test itself sets up (never a file the product reads).
inline void Execute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// A fresh folder, removed with everything in it.
class ScratchFolder {
 public:
  // mkdtemp replaces the XXXXXX in the pattern's own buffer and creates the folder with a unique
  // name.
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlex-export-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
  }
  // The result is a plain string join with "/", with no normalising, so the refusal tests can
  // build spellings such as "/./in.db".
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }
  // The names of the folder's entries, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Gives an empty string when the path cannot be opened, such as a missing file.
inline std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
    std::fclose(file);
  }
  return bytes;
}

// Does nothing if the file cannot be opened.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

}  // namespace exporttest

namespace exporttest {

// Values every typed output must carry through unchanged: one row each in an
// untyped column, so the engine keeps each value's own type.
struct ValueCase {
  std::string name;
  RecordRow row;  // its row id and one value
  Cell expected;
};

// Every case has its own row id (1 to 22, then -7 and INT64_MAX), so all can share one table and
// be found by rowid. NaN and absent values are expected back as NULL. The UTF-16 rows store their
// text in UTF-16 but are expected back in UTF-8, the output's encoding.
inline std::vector<ValueCase> HardValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string utf16_text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";  // été 😀
  std::vector<ValueCase> cases = {
      {"Null", RowBuilder().Id(1).Null(), Cell::Null()},
      {"AbsentIsNull", RowBuilder().Id(2).Absent(), Cell::Null()},
      {"Zero", RowBuilder().Id(3).Int(0), Cell::Int(0)},
      {"SmallestInteger", RowBuilder().Id(4).Int(INT64_MIN), Cell::Int(INT64_MIN)},
      {"LargestInteger", RowBuilder().Id(5).Int(INT64_MAX), Cell::Int(INT64_MAX)},
      {"WholeRealStaysReal", RowBuilder().Id(6).Real(1.0), Cell::Real(1.0)},
      {"SumNeedingSeventeenDigits", RowBuilder().Id(7).Real(0.1 + 0.2), Cell::Real(0.1 + 0.2)},
      {"Subnormal", RowBuilder().Id(8).Real(1e-310), Cell::Real(1e-310)},
      {"LargestReal", RowBuilder().Id(9).Real(DBL_MAX), Cell::Real(DBL_MAX)},
      {"Infinity", RowBuilder().Id(10).Real(inf), Cell::Real(inf)},
      {"NegativeInfinity", RowBuilder().Id(11).Real(-inf), Cell::Real(-inf)},
      {"NaNIsNull", RowBuilder().Id(12).Real(std::numeric_limits<double>::quiet_NaN()), Cell::Null()},
      {"TextWithQuote", RowBuilder().Id(13).Text("it's"), Cell::Text("it's")},
      {"EmptyText", RowBuilder().Id(14).Text(""), Cell::Text("")},
      {"TextWithCrLf", RowBuilder().Id(15).Text("a\r\nb\r"), Cell::Text("a\r\nb\r")},
      {"TextWithNul", RowBuilder().Id(16).RawText(std::string("nul\0inside", 10)),
       Cell::Text(std::string("nul\0inside", 10))},
      {"InvalidUtf8Kept", RowBuilder().Id(17).RawText("\xFF\xFEz"), Cell::Text("\xFF\xFEz")},
      {"HostileText", RowBuilder().Id(18).Text("'); DROP TABLE x; --"), Cell::Text("'); DROP TABLE x; --")},
      {"Utf16LittleEndian", RowBuilder(TextEncoding::Utf16LittleEndian).Id(19).Text(utf16_text), Cell::Text(utf16_text)},
      {"Utf16BigEndian", RowBuilder(TextEncoding::Utf16BigEndian).Id(20).Text(utf16_text), Cell::Text(utf16_text)},
      {"Blob", RowBuilder().Id(21).Blob(std::string("\x00\xFF'\"", 4)), Cell::Blob(std::string("\x00\xFF'\"", 4))},
      {"EmptyBlob", RowBuilder().Id(22).Blob(""), Cell::Blob("")},
      {"NegativeRowId", RowBuilder().Id(-7).Int(1), Cell::Int(1)},
      {"LargestRowId", RowBuilder().Id(INT64_MAX).Int(2), Cell::Int(2)},
  };
  return cases;
}

}  // namespace exporttest
