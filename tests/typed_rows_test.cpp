// Typed rows against the engine: every value's type and exact value as the engine
// reads it back (REAL affinity included), and the record list's headings and texts
// made from them.
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "format3/sqlite_ver3.h"
#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"
#include "export/display_text.h"
#include "viewer/session_steps.h"
#include "viewer/view_read_monitor.h"

namespace {

using namespace testing_support;

// Rows copied out of the sink, in delivery order.
class CollectingSink : public RowSink {
 public:
  void Accept(const RecordRow& row) override { rows.push_back(row); }
  std::vector<RecordRow> rows;
};

// A file opened as the window opens it (probe, Open, parse worker), on this thread.
struct OpenedFile {
  explicit OpenedFile(const std::filesystem::path& file) {
    PrepareOpen(host, process, ProbeSettings(file));
    RunParseWorker(host, process);
  }
  sqlite_base& parser() { return *host.Session().Parser; }
  std::vector<RecordRow> Rows(const std::string& table_name) {
    const auto index = parser().catalog.FindTable(platform::Utf8ToUtf16(table_name));
    EXPECT_TRUE(index.has_value()) << table_name;
    CollectingSink sink;
    if (!index) return {};
    ViewReadMonitor monitor(host, nullptr);
    ReadContext context = host.Session().ContextFor(monitor);
    parser().LoadRows(context, parser().catalog.tables[*index], sink);
    return sink.rows;
  }
  RecordingHost host;
  ProcessState process;
};

// What the engine says of one value: its type and an exact text of it (integers
// in decimal, reals as ieee754(mantissa,exponent), texts and blobs in hex).
std::string EngineColumn(const std::string& column) {
  return "CASE typeof(" + column + ") WHEN 'real' THEN 'real:' || ieee754(" + column +
         ") WHEN 'integer' THEN 'integer:' || " + column + " WHEN 'null' THEN 'null:' ELSE typeof(" +
         column + ") || ':' || hex(" + column + ") END";
}

// The double of "real:ieee754(M,E)": M * 2^E, exactly.
double EngineReal(const std::string& text) {
  const size_t open = text.find('(');
  const size_t comma = text.find(',', open);
  const long long mantissa = std::stoll(text.substr(open + 1, comma - open - 1));
  const int exponent = std::stoi(text.substr(comma + 1));
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The same description of a typed value; reals are compared as doubles by the caller.
std::string Describe(const RecordRow& row, const Value& value) {
  switch (value.type) {
    case ValueType::Null: return "null:";
    case ValueType::Absent: return "absent:";
    case ValueType::Integer: return "integer:" + std::to_string(value.integer);
    case ValueType::Real: return "real";
    case ValueType::Text: return "text:" + Hex(row.BytesOf(value));
    case ValueType::Blob: return "blob:" + Hex(row.BytesOf(value));
  }
  return "?";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr const char* kColumns[] = {"k", "i", "r", "f", "d", "n", "t", "b", "x"};

const char* const kTypedSchema =
    "PRAGMA page_size=1024;"
    "CREATE TABLE v(k INTEGER PRIMARY KEY, i INTEGER, r REAL, f FLOAT, d DOUBLE PRECISION,"
    " n NUMERIC, t TEXT, b BLOB, x);"
    "INSERT INTO v VALUES(NULL, 9223372036854775807, 44.0, 44, -0.5, 3.0, 'NULL', x'00ff', NULL);"
    "INSERT INTO v VALUES(NULL, -9223372036854775808, 0.1 + 0.2, 1, 0, 2.5, '', x'', 'caf\xC3\xA9');"
    "INSERT INTO v VALUES(NULL, 0, 1e308, 0, 1, -7, NULL, NULL, 5.0);"
    "INSERT INTO v VALUES(1000, 1, 123456789012.0, -3, 4.9e-324, 12, printf('%.5000c', 'y'),"
    " randomblob(3000), 1);";

TEST(TypedRows, EveryValueIsTheEnginesTypeAndValue) {
  TempDir dir;
  const auto file = dir / "typed.db";
  Sqlite(file, kTypedSchema);
  OpenedFile opened(file);
  const std::vector<RecordRow> rows = opened.Rows("v");
  ASSERT_EQ(rows.size(), 4u);

  for (size_t column = 0; column < std::size(kColumns); ++column) {
    const std::string name = kColumns[column];
    SCOPED_TRACE(name);
    const auto engine = SplitLines(Sqlite(file, "SELECT " + EngineColumn(name) + " FROM v ORDER BY k;"));
    ASSERT_EQ(engine.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      const Value& value = rows[r].At(column);
      if (engine[r].rfind("real:", 0) == 0) {
        ASSERT_EQ(value.type, ValueType::Real) << engine[r];
        EXPECT_EQ(value.real, EngineReal(engine[r])) << engine[r];
      } else {
        EXPECT_EQ(Describe(rows[r], value), engine[r]);
      }
    }
  }
  // The row key's NULL is the row id.
  EXPECT_EQ(rows[3].row_id, 1000);
  EXPECT_TRUE(rows[3].has_row_id);
  EXPECT_EQ(rows[3].origin.source, RowSource::LiveTree);
  EXPECT_GE(rows[3].origin.page, 2u);
}

// Display texts of the record list, made from the typed values: a whole-number
// real of a REAL column is a real ("44.000000"), the text "NULL" and a NULL look the
// same, a blob is "< Blob Data >".
TEST(TypedRows, RecordListTextsComeFromTheTypedValues) {
  TempDir dir;
  const auto file = dir / "typed.db";
  Sqlite(file, kTypedSchema);
  OpenedFile opened(file);
  const std::vector<RecordRow> rows = opened.Rows("v");
  ASSERT_EQ(rows.size(), 4u);
  auto text = [&](size_t row, size_t column) {
    CString out;
    AppendDisplayText(rows[row], column, out);
    return platform::Utf16ToUtf8(out);
  };
  EXPECT_EQ(text(0, 0), "1");
  EXPECT_EQ(text(0, 2), "44.000000");
  EXPECT_EQ(text(0, 3), "44.000000");
  EXPECT_EQ(text(0, 5), "3");
  EXPECT_EQ(text(0, 6), "NULL");
  EXPECT_EQ(text(0, 7), "< Blob Data >");
  EXPECT_EQ(text(0, 8), "NULL");
  EXPECT_EQ(text(1, 2), "0.30000000000000004");
  EXPECT_EQ(text(1, 3), "1.000000");
  EXPECT_EQ(text(1, 4), "0.000000");
  EXPECT_EQ(text(1, 8), "caf\xC3\xA9");
  EXPECT_EQ(text(2, 1), "0");
  EXPECT_EQ(text(3, 6), std::string(5000, 'y'));
}

struct HeadingCase {
  const char* name;
  const char* declaration;  // the column list of CREATE TABLE h(...)
  std::vector<CString> headings;
};

void PrintTo(const HeadingCase& c, std::ostream* out) { *out << c.name; }

class HeadingTest : public ::testing::TestWithParam<HeadingCase>, public StandInSession {};

// Headings show the names the engine knows: one pair of quotes, brackets or
// backticks removed, doubled quotes undone; the row key keeps its mark.
TEST_P(HeadingTest, HeadingsAreTheEnginesNames) {
  const HeadingCase& c = GetParam();
  OpenFile(std::string("CREATE TABLE h(") + c.declaration + "); INSERT INTO h DEFAULT VALUES;");
  const TreeItem item = FindObject(host_, kTablesGroup, u"h");
  ASSERT_NE(item, kNoTreeItem);
  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
  EXPECT_EQ(host_.Columns(), c.headings);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HeadingTest,
    ::testing::Values(
        HeadingCase{"Plain", "id INTEGER PRIMARY KEY, name TEXT", {u"id< P.K >", u"name"}},
        HeadingCase{"DoubleQuotes", "\"fid\" INTEGER PRIMARY KEY, \"a\"\"b\" TEXT",
                    {u"fid< P.K >", u"a\"b"}},
        HeadingCase{"SingleQuotes", "'geom' BLOB, x", {u"geom", u"x"}},
        HeadingCase{"Brackets", "[Order Date] TEXT, y", {u"Order Date", u"y"}},
        HeadingCase{"Backticks", "`srid` INTEGER, z", {u"srid", u"z"}}),
    [](const auto& info) { return std::string(info.param.name); });

class IndexSqlTest : public ::testing::Test, public StandInSession {};

// An index's SQL is its statement whole: a partial index keeps its WHERE clause.
TEST_F(IndexSqlTest, APartialIndexShowsItsWholeStatement) {
  OpenFile(
      "CREATE TABLE t(a, b); CREATE INDEX p ON t(a, b) WHERE a > 0;"
      "CREATE UNIQUE INDEX u ON t(b DESC);");
  for (const auto& [name, sql] : {std::pair{u"p ON t", u"CREATE INDEX p ON t(a, b) WHERE a > 0"},
                                  std::pair{u"u ON t", u"CREATE UNIQUE INDEX u ON t(b DESC)"}}) {
    const TreeItem item = FindObject(host_, kIndexesGroup, name);
    ASSERT_NE(item, kNoTreeItem);
    ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
    EXPECT_EQ(host_.SqlText(), sql);
  }
}

}  // namespace
