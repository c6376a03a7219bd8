// quorlex-cli's typed output against the engine's own reading of the same file:
// `recover` gives a database whose every table holds the same row ids and typed
// values, `rows --format sql` loads into one that does, and `rows --format csv`
// and `--format json` parse back to the same values. For files of every page size
// and text encoding, with overflow chains, blobs, NULLs, reals that need 17 digits,
// whole numbers in REAL columns and the 64-bit integer limits, and for Chinook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/engine_values.h"
#include "tests/support/json_value.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DataFile;
using testing_support::EngineTable;
using testing_support::EngineTableNames;
using testing_support::EngineValue;
using testing_support::JsonValue;
using testing_support::ParseJson;
using testing_support::ReadEngineTable;
using testing_support::RunCli;
using testing_support::RunCommand;
using testing_support::ShellQuote;
using testing_support::Sqlite;
using testing_support::TempDir;

// The content covers both 64-bit integer limits, reals that need 17 digits, whole numbers in REAL
// columns, a text with a quote, a comma and a line break, an empty blob, the text 'NULL' beside
// real NULLs, and rows 10 to 400 of mixed types. It also adds a row whose 20000-character text and
// 70000-byte blob need overflow pages, rowids at -5 and the maximum, an escaped table name and an
// empty table. The index, view and trigger give the schema entries that are not tables.
const char kContent[] = R"sql(
CREATE TABLE mixed(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB, anything,
                   "quoted ""name"" col" NUMERIC, f FLOAT);
INSERT INTO mixed VALUES
  (1, 9223372036854775807, 0.1, 'plain', x'00ff10', NULL, 1, 44.0),
  (2, -9223372036854775808, 0.30000000000000004, 'quote " comma, and
line break', x'', 'text in an untyped column', 2.5, -7.0),
  (3, 0, 1e-300, '', NULL, 12, NULL, 1.7976931348623157e308),
  (4, NULL, 0.3333333333333333, 'Zoë Müller 中文 😀', NULL, 1.5, 'NULL', 100000000000000000000.0),
  (5, -1, 2.2250738585072014e-308, 'NULL', x'deadbeef', x'01', 3, 0.0);
WITH RECURSIVE n(k) AS (SELECT 10 UNION ALL SELECT k + 1 FROM n WHERE k < 400)
INSERT INTO mixed SELECT k, k * k * k * 1000003, k / 7.0, printf('row %d %.*c', k, k % 60, 'y'),
  CASE WHEN k % 3 = 0 THEN NULL ELSE randomblob(k % 40) END,
  CASE k % 4 WHEN 0 THEN k WHEN 1 THEN k * 1.5 WHEN 2 THEN 'text ' || k ELSE NULL END,
  k % 5, CAST(k AS REAL) FROM n;
INSERT INTO mixed(id, t, b) VALUES (1000, printf('%.*c', 20000, 'x'), randomblob(70000));
CREATE TABLE sparse(v TEXT);
INSERT INTO sparse(rowid, v) VALUES (-5, 'negative'), (9223372036854775807, 'max'), (3, 'three');
CREATE TABLE "odd ""table"" name"(x REAL, y);
INSERT INTO "odd ""table"" name" VALUES (1.0, 2), (2.5, 'two'), (-3.0, NULL);
CREATE TABLE empty_one(a, b);
CREATE INDEX mixed_t ON mixed(t) WHERE t IS NOT NULL;
CREATE VIEW mixed_view AS SELECT id, t FROM mixed;
CREATE TRIGGER mixed_trigger AFTER DELETE ON mixed BEGIN DELETE FROM sparse WHERE rowid = old.id; END;
)sql";

struct DatabaseCase {
  const char* name;
  std::string pragmas;              // the test-made file's
  const char* fixture = nullptr;    // or a shipped file
};

// Lets gtest print a case by its name instead of by its raw bytes.
void PrintTo(const DatabaseCase& c, std::ostream* os) { *os << c.name; }

class TypedOutputTest : public ::testing::TestWithParam<DatabaseCase> {
 protected:
  void SetUp() override {
    const DatabaseCase& c = GetParam();
    db_ = dir_ / "source.db";
    // The shipped fixture is copied into the temporary folder, so the tests only touch their own
    // copy.
    if (c.fixture != nullptr)
      fs::copy_file(DataFile(c.fixture), db_);
    else
      Sqlite(db_, c.pragmas + "BEGIN;" + kContent + "COMMIT;");
    tables_ = EngineTableNames(db_);
    // Every case needs at least one table, or the per-table loops below would check nothing.
    ASSERT_FALSE(tables_.empty());
  }

  // Both databases hold `table` with the same row ids and typed values.
  void ExpectSameTable(const fs::path& output, const std::string& table) {
    SCOPED_TRACE(table);
    const EngineTable expected = ReadEngineTable(db_, table);
    const EngineTable actual = ReadEngineTable(output, table);
    EXPECT_EQ(actual.columns, expected.columns);
    // An ASSERT here stops the comparison before the indexes below could run past the shorter
    // list.
    ASSERT_EQ(actual.rows.size(), expected.rows.size());
    for (size_t i = 0; i < expected.rows.size(); ++i) {
      SCOPED_TRACE("row id " + expected.rows[i].rowid);
      ASSERT_EQ(actual.rows[i].rowid, expected.rows[i].rowid);
      ASSERT_EQ(actual.rows[i].values.size(), expected.rows[i].values.size());
      for (size_t j = 0; j < expected.rows[i].values.size(); ++j) {
        EXPECT_EQ(actual.rows[i].values[j].type, expected.rows[i].values[j].type) << "column " << j;
        EXPECT_EQ(actual.rows[i].values[j].text, expected.rows[i].values[j].text) << "column " << j;
      }
    }
  }

  std::string Rows(const std::string& table, const std::string& format) {
    std::string out, err;
    // A nonzero exit fails the test and shows standard error, but the output is still returned for
    // the caller's checks.
    EXPECT_EQ(RunCli({"rows", db_.string(), table, "--format", format}, &out, &err), 0) << err;
    return out;
  }

  TempDir dir_;
  fs::path db_;
  std::vector<std::string> tables_;
};

// Opened read-only, so the check cannot change the database it judges; a sound file answers "ok"
// alone.
std::string IntegrityCheck(const fs::path& db) { return Sqlite(db, "PRAGMA integrity_check;", "-readonly"); }

TEST_P(TypedOutputTest, RecoveredDatabaseHoldsTheSameRows) {
  const fs::path output = dir_ / "recovered.db";
  std::string out, err;
  ASSERT_EQ(RunCli({"recover", db_.string(), output.string()}, &out, &err), 0) << err;
  EXPECT_EQ(IntegrityCheck(output), "ok\n");
  // The recovered file must hold the same tables in the same order.
  EXPECT_EQ(EngineTableNames(output), tables_);
  for (const std::string& table : tables_) ExpectSameTable(output, table);
}

TEST_P(TypedOutputTest, SqlScriptLoadsTheSameRows) {
  const fs::path script = dir_ / "script.sql";
  {
    // The inner scope closes the file, so all of it is written before sqlite3 reads it.
    std::ofstream file(script, std::ios::binary);
    for (const std::string& table : tables_) file << Rows(table, "sql");
  }
  const fs::path output = dir_ / "loaded.db";
  std::string err;
  // With -bail, sqlite3 stops at the first failing statement and exits nonzero, so one bad line
  // fails the test.
  ASSERT_EQ(RunCommand("sqlite3 -bail " + ShellQuote(output.string()) + " < " +
                           ShellQuote(script.string()),
                       nullptr, &err),
            0)
      << err;
  EXPECT_EQ(IntegrityCheck(output), "ok\n");
  for (const std::string& table : tables_) ExpectSameTable(output, table);
}

// --- CSV ------------------------------------------------------------------------------------

struct CsvField {
  std::string text;
  // The flag tells NULL (empty and unquoted) from an empty text (""), which hold the same
  // characters.
  bool quoted = false;
};

// RFC 4180 records (CR LF or LF ends a record outside quotes).
std::vector<std::vector<CsvField>> ParseCsv(const std::string& text) {
  std::vector<std::vector<CsvField>> records;
  std::vector<CsvField> record;
  CsvField field;
  size_t i = 0;
  auto end_field = [&] {
    record.push_back(field);
    field = {};
  };
  while (i < text.size()) {
    const char c = text[i];
    // A field counts as quoted only if the quote is its first character; a quote later in a field
    // is kept as text.
    if (c == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field.text += '"';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          field.text += text[i];
        }
      }
    } else if (c == ',') {
      end_field();
      ++i;
    } else if (c == '\r' || c == '\n') {
      end_field();
      records.push_back(std::move(record));
      record.clear();
      // CRLF, a lone LF and a lone CR each end a record, and CRLF is taken as a single ending.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    } else {
      field.text += c;
      ++i;
    }
  }
  EXPECT_TRUE(record.empty() && field.text.empty()) << "the last record has no line end";
  return records;
}

// `written` reads back as exactly the engine's real `engine` ("MpE").
bool SameDouble(const std::string& written, const std::string& engine) {
  const double x = std::strtod(written.c_str(), nullptr);
  const double y = testing_support::EngineReal(engine);
  // Compares the bits, so the written text has to round-trip to exactly the engine's double, with
  // no tolerance.
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// A real must show a point or an exponent, so that the real 44.0 cannot pass as the integer "44".
bool LooksReal(const std::string& text) { return text.find_first_of(".eE") != std::string::npos; }

void ExpectCsvValue(const CsvField& field, const EngineValue& value) {
  if (value.type == "null") {
    EXPECT_TRUE(field.text.empty() && !field.quoted) << "NULL is an empty, unquoted field";
  } else if (value.type == "real") {
    EXPECT_TRUE(SameDouble(field.text, value.text) && LooksReal(field.text))
        << field.text << " for " << value.text;
  } else if (value.type == "text" && value.text.empty()) {
    EXPECT_TRUE(field.text.empty() && field.quoted) << "an empty text is \"\"";
  } else {
    // Integers, non-empty texts and blobs must equal the engine's text for the value exactly.
    EXPECT_EQ(field.text, value.text) << value.type;
  }
}

TEST_P(TypedOutputTest, CsvParsesBackToTheSameValues) {
  for (const std::string& table : tables_) {
    SCOPED_TRACE(table);
    const EngineTable expected = ReadEngineTable(db_, table);
    const auto records = ParseCsv(Rows(table, "csv"));
    // One extra record for the heading; the empty table yields the heading alone.
    ASSERT_EQ(records.size(), expected.rows.size() + 1);
    std::vector<std::string> heading;
    for (const CsvField& field : records[0]) heading.push_back(field.text);
    EXPECT_EQ(heading, expected.columns);
    for (size_t i = 0; i < expected.rows.size(); ++i) {
      SCOPED_TRACE("row id " + expected.rows[i].rowid);
      ASSERT_EQ(records[i + 1].size(), expected.columns.size());
      for (size_t j = 0; j < expected.columns.size(); ++j)
        ExpectCsvValue(records[i + 1][j], expected.rows[i].values[j]);
    }
  }
}

// --- JSON -----------------------------------------------------------------------------------

void ExpectJsonValue(const JsonValue& json, const EngineValue& value) {
  using Kind = JsonValue::Kind;
  if (value.type == "null") {
    EXPECT_TRUE(json.is_null());
  } else if (value.type == "integer") {
    EXPECT_EQ(json.kind, Kind::Number);
    // Integers are compared as text, so the 64-bit limits are checked without a trip through
    // double.
    EXPECT_EQ(json.text, value.text);
  } else if (value.type == "real") {
    EXPECT_EQ(json.kind, Kind::Number);
    EXPECT_TRUE(SameDouble(json.text, value.text) && LooksReal(json.text))
        << json.text << " for " << value.text;
  } else if (value.type == "blob") {
    EXPECT_EQ(json.kind, Kind::Object);
    // A blob is an object whose "blob" member must match the engine's text for it.
    EXPECT_EQ(json["blob"].text, value.text);
  } else {
    EXPECT_EQ(json.kind, Kind::String);
    EXPECT_EQ(json.text, value.text);
  }
}

TEST_P(TypedOutputTest, JsonParsesBackToTheSameValues) {
  for (const std::string& table : tables_) {
    SCOPED_TRACE(table);
    const EngineTable expected = ReadEngineTable(db_, table);
    const JsonValue json = ParseJson(Rows(table, "json"));
    std::vector<std::string> columns;
    for (const JsonValue& column : json["columns"].items) columns.push_back(column.text);
    EXPECT_EQ(columns, expected.columns);
    // The output is an object with a "columns" array of names and a "rows" array of arrays, one
    // per row.
    const std::vector<JsonValue>& rows = json["rows"].items;
    ASSERT_EQ(rows.size(), expected.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row id " + expected.rows[i].rowid);
      ASSERT_EQ(rows[i].items.size(), expected.columns.size());
      for (size_t j = 0; j < expected.columns.size(); ++j)
        ExpectJsonValue(rows[i].items[j], expected.rows[i].values[j]);
    }
  }
}

// Covers the smallest and largest page sizes, UTF-8 and both UTF-16 byte orders, plus a shipped
// database.
INSTANTIATE_TEST_SUITE_P(
    Files, TypedOutputTest,
    ::testing::Values(DatabaseCase{"Pages512Utf8", "PRAGMA page_size=512;"},
                      DatabaseCase{"Pages1024Utf16le", "PRAGMA page_size=1024; PRAGMA encoding='UTF-16le';"},
                      DatabaseCase{"Pages4096Utf8", "PRAGMA page_size=4096;"},
                      DatabaseCase{"Pages8192Utf16be", "PRAGMA page_size=8192; PRAGMA encoding='UTF-16be';"},
                      DatabaseCase{"Pages65536Utf8", "PRAGMA page_size=65536;"},
                      DatabaseCase{"Chinook", "", "real/Chinook_Sqlite.sqlite"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
