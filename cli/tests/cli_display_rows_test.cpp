// quorlex-cli rows --display and dump against the engine: every row of tables
// written by the sqlite3 program as the list shows it, texts carried unchanged by
// every output format, exit statuses, and dump's file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "tests/support/mixed_table.h"
#include "tests/support/test_files.h"

namespace {

using namespace testing_support;
using Rows = std::vector<std::vector<std::string>>;

// Converts a UTF-16 CString to UTF-8, so that texts read through the platform layer compare
// directly against the std::string values the engine and the command line produce.
std::string U8(const CString& text) { return platform::Utf16ToUtf8(text); }

// --- the engine's values, rendered independently ----------------------------------------

// "%f" when it reads back as the same double, else the fewest significant digits
// that do.
std::string ExpectedReal(double value) {
  // 400 bytes is enough for "%f" of the largest double, whose integer part alone runs to 309
  // digits before the ".000000".
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  // Small and ordinary values end here: 0.1 prints "0.100000", which reads back as the same
  // double.
  if (std::strtod(text, nullptr) == value) return text;
  // Values that "%f" rounds away take the shortest "%g" that round-trips: 1e-300 prints "0.000000"
  // above, then "1e-300" at one digit. If no width up to 17 matches, `text` keeps the 17-digit
  // form.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Reads two hex digits per byte; an odd trailing digit is ignored by the `i + 1` bound.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A stored text as the list shows it (the tests store valid UTF-8 / UTF-16 only).
std::string ExpectedText(const std::string& stored, const std::string& encoding) {
  // A UTF-8 text is shown only up to its first NUL byte.
  if (encoding == "UTF-8") return stored.substr(0, stored.find('\0'));
  CString units;
  const bool big_endian = encoding == "UTF-16be";
  for (size_t i = 0; i + 1 < stored.size(); i += 2) {
    const auto a = static_cast<unsigned char>(stored[i]);
    const auto b = static_cast<unsigned char>(stored[i + 1]);
    // Builds each UTF-16 code unit from its two bytes in the file's byte order; for example, bytes
    // 41 00 become unit 0x0041 in UTF-16le.
    const auto unit = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    // Like the UTF-8 case, a zero unit ends the shown text.
    if (unit == 0) break;
    units.push_back(unit);
  }
  return U8(units);
}

// Every row in rowid order, each value as the list must show it. Rows with a
// rowid up to `rows_before_widening` lack the columns from `first_added_column` on.
Rows EngineRows(const std::filesystem::path& db, const std::string& table,
                const EngineShape& shape, int64_t rows_before_widening = 0,
                size_t first_added_column = 0) {
  const std::string encoding = SplitText(Sqlite(db, "pragma encoding;"), '\n').at(0);
  std::string select = "select rowid";
  for (const std::string& column : shape.columns) {
    const std::string c = "\"" + column + "\"";
    // Each cell comes back tagged by type and joined by char(31). A real is sent as its exact
    // mantissa and exponent, and a text as the hex of its stored bytes, so nothing passes through
    // sqlite3's own text rendering.
    select += " || char(31) || case typeof(" + c + ") when 'null' then 'N' when 'integer' then 'I' || " +
              c + " when 'real' then 'R' || ieee754_mantissa(" + c + ") || ',' || ieee754_exponent(" +
              c + ") when 'text' then 'T' || hex(" + c + ") else 'B' end";
  }
  // Ordering by rowid matches the b-tree order in which the command line streams rows.
  select += " from \"" + table + "\" order by rowid;";
  Rows rows;
  for (const std::string& line : SplitText(Sqlite(db, select), '\n')) {
    const std::vector<std::string> fields = SplitText(line + "\x1f", '\x1f');
    const int64_t rowid = std::stoll(fields.at(0));
    std::vector<std::string> cells;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string& f = fields[i];
      // Records written before the ALTER TABLE hold fewer fields, and the list leaves those cells
      // empty instead of showing the column's default.
      if (rowid <= rows_before_widening && i - 1 >= first_added_column) {
        cells.push_back("");  // the record was written before the column existed
      } else if (f[0] == 'N') {
        cells.push_back("NULL");
      } else if (f[0] == 'I') {
        cells.push_back(f.substr(1));
      } else if (f[0] == 'R') {
        const auto comma = f.find(',');
        // The ldexp of mantissa and exponent rebuilds the stored double bit for bit before it is
        // rendered the list's way.
        cells.push_back(ExpectedReal(std::ldexp(std::stod(f.substr(1, comma - 1)),
                                                std::stoi(f.substr(comma + 1)))));
      } else if (f[0] == 'T') {
        cells.push_back(ExpectedText(FromHex(f.substr(1)), encoding));
      } else {
        // Blobs are never shown by content, only by this fixed text.
        cells.push_back("< Blob Data >");
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// Makes the case's database and reads the engine's rows of table t.
class EngineParity : public MixedTableTest {
 protected:
  void SetUp() override {
    MixedTableTest::SetUp();
    const MixedCase& c = GetParam();
    // The base SetUp runs first because it makes `db_` and `shape_`, which are read here.
    engine_ = EngineRows(db_, "t", shape_, c.rows_before_widening, c.first_added_column);
  }

  Rows engine_;
};

// Each instance is named by its case's name, so a failing run names the table shape it failed on.
INSTANTIATE_TEST_SUITE_P(Sqlite3Files, EngineParity, ::testing::ValuesIn(MixedCases()),
                         [](const ::testing::TestParamInfo<MixedCase>& info) { return info.param.name; });

// --- quorlex-cli rows and dump ---------------------------------------------------------

// Records of RFC 4180 text: quoted fields may hold commas, quotes (doubled) and
// line breaks; records end in CRLF.
Rows ParseCsv(const std::string& text) {
  Rows records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one quote character; any other quote closes the
      // quoting.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      record.push_back(field);
      field.clear();
      records.push_back(record);
      record.clear();
      ++i;
    } else {
      field += c;
    }
  }
  // A record or field left over means the output stopped without its final CRLF.
  EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end in CRLF";
  return records;
}

// The rows of `table` as `quorlex-cli rows --display` writes them, headings apart.
Rows CliRows(const std::filesystem::path& db, const std::string& table,
             std::vector<std::string>* headings = nullptr) {
  std::string out, err;
  EXPECT_EQ(RunCli({"rows", db.string(), table, "--display"}, &out, &err), 0) << err;
  Rows records = ParseCsv(out);
  // An empty output has no heading record to remove.
  if (records.empty()) return records;
  if (headings != nullptr) *headings = records.front();
  records.erase(records.begin());
  return records;
}

TEST_P(EngineParity, TheCommandLineWritesTheSameRows) {
  std::vector<std::string> headings;
  ExpectSameRows(CliRows(db_, "t", &headings), engine_);
  std::vector<std::string> expected = shape_.columns;
  // The first column's heading carries the key mark, while the others keep their plain names.
  expected[0] += "< P.K >";
  EXPECT_EQ(headings, expected);
}

TEST(CommandLine, EveryTableOfTheChinookFixture) {
  const auto db = DataFile("real/Chinook_Sqlite.sqlite");
  for (const std::string& table :
       SplitText(Sqlite(db, "select name from sqlite_master where type='table';"), '\n')) {
    SCOPED_TRACE(table);
    // No widening here, so every cell comes from the stored value.
    ExpectSameRows(CliRows(db, table), EngineRows(db, table, Describe(db, table)));
  }
}

// Texts that every format must carry unchanged, one per row.
const std::vector<std::string> kAwkwardTexts = {
    "plain", "comma, inside", "quote \" inside", "line\nbreak", "carriage\rreturn",
    "tab\there", "back\\slash", "", "\x01" "control", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80",
    "  spaced  "};

// Each text goes in as a hex blob cast to text, so its bytes reach the table without any SQL
// quoting. `k` is an integer primary key, so the rows get keys 1, 2 and so on in insert order.
std::filesystem::path AwkwardDatabase(const TempDir& dir) {
  const auto db = dir / "awkward.db";
  std::string sql = "create table \"my table\"(k integer primary key, v text, n);\n";
  for (const std::string& text : kAwkwardTexts) {
    std::string hex;
    for (unsigned char c : text) {
      static const char* digits = "0123456789ABCDEF";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    sql += "insert into \"my table\"(v, n) values(cast(x'" + hex + "' as text), null);\n";
  }
  Sqlite(db, sql);
  return db;
}

TEST(CommandLine, EachFormatCarriesEveryTextUnchanged) {
  TempDir dir;
  const auto db = AwkwardDatabase(dir);
  std::string csv, tsv, json, err;
  ASSERT_EQ(RunCli({"rows", db.string(), "my table", "--display"}, &csv, &err), 0) << err;
  // The table is named here in double quotes, and the run must still succeed.
  ASSERT_EQ(RunCli({"rows", db.string(), "\"my table\"", "--format", "tsv", "--display"}, &tsv, &err), 0);
  ASSERT_EQ(RunCli({"rows", db.string(), "my table", "--format=json", "--display"}, &json, &err), 0);

  Rows expected = {{"k< P.K >", "v", "n"}};
  for (size_t i = 0; i < kAwkwardTexts.size(); ++i)
    expected.push_back({std::to_string(i + 1), kAwkwardTexts[i], "NULL"});
  EXPECT_EQ(ParseCsv(csv), expected);

  std::string tsv_expected;
  std::string json_expected = "{\"columns\": [\"k< P.K >\", \"v\", \"n\"], \"rows\": [";
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string tsv_text, json_text;
    for (char c : expected[i][1]) {
      switch (c) {
        // TSV escapes tab, line breaks and backslash but passes quotes and control bytes through,
        // while JSON escapes all of them.
        case '\t': tsv_text += "\\t"; json_text += "\\t"; break;
        case '\n': tsv_text += "\\n"; json_text += "\\n"; break;
        case '\r': tsv_text += "\\r"; json_text += "\\r"; break;
        case '\\': tsv_text += "\\\\"; json_text += "\\\\"; break;
        case '"': tsv_text += c; json_text += "\\\""; break;
        case '\x01': tsv_text += c; json_text += "\\u0001"; break;
        default: tsv_text += c; json_text += c;
      }
    }
    tsv_expected += expected[i][0] + "\t" + tsv_text + "\t" + expected[i][2] + "\n";
    // Record 0 is the heading: TSV writes it as a line, and JSON holds it in "columns" instead of
    // in "rows".
    if (i > 0) {
      json_expected += (i == 1 ? "\n  [\"" : ",\n  [\"") + expected[i][0] + "\", \"" + json_text +
                       "\", \"NULL\"]";
    }
  }
  json_expected += "\n]}\n";
  EXPECT_EQ(tsv, tsv_expected);
  EXPECT_EQ(json, json_expected);
}

TEST(CommandLine, ExitStatusAndMessages) {
  TempDir dir;
  const auto db = AwkwardDatabase(dir);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // part of standard error
  } cases[] = {
      {"no such table", {"rows", db.string(), "nope"}, 1, "no table named nope"},
      {"no such file", {"rows", (dir / "missing.db").string(), "t"}, 1,
       "Please select valid database file."},
      {"unknown format", {"rows", db.string(), "my table", "--format", "xml"}, 2, "usage:"},
      {"missing table", {"rows", db.string()}, 2, "usage:"},
      {"dump without folder", {"dump", db.string()}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(RunCli(c.args, &out, &err), c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(CommandLine, DumpWritesEveryTableUnderASafeName) {
  TempDir dir;
  const auto db = dir / "names.db";
  // A 300-character table name, which must come out cut to 200 characters in the file name.
  const std::string long_name(300, 'w');
  Sqlite(db, "create table \"a/b\"(x); insert into \"a/b\" values(1);\n"
             "create table \"..\"(x); insert into \"..\" values(2);\n"
             "create table \".\"(x);\n"
             "create table x_y(x); insert into x_y values(3);\n"
             "create table \"x/y\"(x); insert into \"x/y\" values(4), (5);\n"
             "create table \"" + long_name + "\"(x);\n");
  // The folder does not exist yet, so dump has to create it along with its parent.
  const auto out_dir = dir / "out" / "nested";
  std::string out, err;
  ASSERT_EQ(RunCli({"dump", db.string(), out_dir.string(), "--display"}, &out, &err), 0) << err;

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(out_dir))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  const std::string long_file = std::string(200, 'w') + ".csv";
  // A "/" becomes "_", a name made only of dots gets a leading "_", and "x/y", which collides with
  // x_y once cleaned, gets "~2".
  std::vector<std::string> expected = {"_.", "_..", "a_b", "x_y", "x_y~2"};
  for (auto& name : expected) name += ".csv";
  expected.push_back(long_file);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  // Each file is what `rows` writes for its table; standard output lists them.
  const struct {
    std::string file;
    std::string table;
    int rows;
  } tables[] = {{"a_b.csv", "a/b", 1}, {"_...csv", "..", 1}, {"x_y.csv", "x_y", 1},
                {"x_y~2.csv", "x/y", 2}, {long_file, long_name, 0}};
  for (const auto& t : tables) {
    SCOPED_TRACE(t.file);
    std::string rows_out;
    EXPECT_EQ(RunCli({"rows", db.string(), t.table, "--display"}, &rows_out), 0);
    std::ifstream in(out_dir / t.file, std::ios::binary);
    // Read in binary mode, so the CRLF endings compare byte for byte with what `rows` wrote.
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, rows_out);
    // Each file's line on standard output is its name, a tab and its row count.
    EXPECT_NE(out.find(t.file + "\t" + std::to_string(t.rows) + "\n"), std::string::npos) << out;
  }
}

}  // namespace
