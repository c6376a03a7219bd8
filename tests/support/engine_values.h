// A table's typed values as the sqlite3 program reads them, for comparing what
// quorlex-cli wrote out with what the file holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct EngineValue {
  std::string type;  // "null", "integer", "real", "text", "blob"
  // integer: decimal; real: "MpE", the exact value M * 2^E (the engine's own
  // decimal printing is not exact at the ends of the range); text: UTF-8; blob:
  // lower-case hex; null: empty.
  std::string text;
};

struct EngineRow {
  std::string rowid;
  std::vector<EngineValue> values;
};

struct EngineTable {
  std::string name;
  std::vector<std::string> columns;
  std::vector<EngineRow> rows;  // in row id order
};

// The ordinary tables of `db` (no sqlite_ tables), in the schema table's order.
std::vector<std::string> EngineTableNames(const std::filesystem::path& db);

// Every row of table `name`, with its row id, by row id.
EngineTable ReadEngineTable(const std::filesystem::path& db, const std::string& name);

// The double of a real's "MpE" text.
double EngineReal(const std::string& text);

// `name` as an SQL identifier in double quotes.
std::string QuoteName(const std::string& name);

}  // namespace testing_support
