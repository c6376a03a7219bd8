/*
 * Reads tables through the sqlite3 shell by building SELECTs that join each value's type and text
 * with control-character separators, then splits the shell's output back into rows. QuoteLiteral
 * and QuoteName embed names in SQL, and Split and Record undo the output framing. EngineReal turns
 * the exact mantissa-p-exponent text of a real back into a double.
 */
#include "tests/support/engine_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_files.h"

namespace testing_support {

namespace {

// Fields and records are separated by control characters the test data avoids.
constexpr char kValueEnd = '\x1d';
constexpr char kFieldEnd = '\x1f';
constexpr char kRecordEnd = '\x1e';

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  // A part is kept only when a separator follows it, so text after the last separator is dropped.
  // The shell's final newline after the last char(30) disappears this way.
  for (size_t at; (at = text.find(separator, begin)) != std::string::npos; begin = at + 1)
    parts.push_back(text.substr(begin, at - begin));
  return parts;
}

std::string QuoteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A record's text, its trailing line end from the shell dropped.
std::string Record(std::string record) {
  // Every record after the first begins with the newline that list mode printed after the previous
  // row's char(30).
  if (!record.empty() && record.front() == '\n') record.erase(0, 1);
  return record;
}

}  // namespace

double EngineReal(const std::string& text) {
  const size_t p = text.find('p');
  // For example, '3p-1' is 3 * 2^-1 = 1.5; ldexp scales by the power of two exactly.
  return std::ldexp(static_cast<double>(std::stoll(text.substr(0, p))),
                    std::stoi(text.substr(p + 1)));
}

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::vector<std::string> EngineTableNames(const std::filesystem::path& db) {
  const std::string out = Sqlite(db,
                                 "SELECT name || char(30) FROM sqlite_master WHERE type = 'table' "
                                 "AND name NOT LIKE 'sqlite%' ORDER BY rowid;",
                                 "-readonly -noheader -list");
  std::vector<std::string> names;
  for (const std::string& record : Split(out, kRecordEnd)) names.push_back(Record(record));
  return names;
}

EngineTable ReadEngineTable(const std::filesystem::path& db, const std::string& name) {
  EngineTable table;
  table.name = name;
  const std::string columns = Sqlite(
      db, "SELECT name || char(30) FROM pragma_table_info(" + QuoteLiteral(name) + ") ORDER BY cid;",
      "-readonly -noheader -list");
  for (const std::string& record : Split(columns, kRecordEnd)) table.columns.push_back(Record(record));

  std::string select = "SELECT rowid";
  for (const std::string& column : table.columns) {
    const std::string c = QuoteName(column);
    // Each column adds char(31), its typeof, char(29), then its text, so a row reads rowid, then
    // type and value pairs. Reals come out as mantissa 'p' exponent for an exact value, and blobs
    // come out as lower-case hex.
    select += " || char(31) || typeof(" + c + ") || char(29) || CASE typeof(" + c +
              ") WHEN 'null' THEN '' WHEN 'real' THEN ieee754_mantissa(" + c +
              ") || 'p' || ieee754_exponent(" + c + ") WHEN 'blob' THEN lower(hex(" + c + ")) ELSE CAST(" + c + " AS TEXT) END";
  }
  select += " || char(30) FROM " + QuoteName(name) + " ORDER BY rowid;";
  for (const std::string& record : Split(Sqlite(db, select, "-readonly -noheader -list"), kRecordEnd)) {
    // A kFieldEnd is appended so Split returns the last field too; fields[0] is the rowid.
    const std::vector<std::string> fields = Split(Record(record) + kFieldEnd, kFieldEnd);
    EngineRow row;
    row.rowid = fields.at(0);
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t end = fields[i].find(kValueEnd);
      // Splits at the first char(29), so a value's text may itself contain that character without
      // shifting the type.
      row.values.push_back({fields[i].substr(0, end), fields[i].substr(end + 1)});
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

}  // namespace testing_support
