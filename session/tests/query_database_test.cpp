// The query database: typed values as stored, tables loaded as statements name
// them, and statements that do more than read refused with the reason.
#include "session/query_database.h"

#include <gtest/gtest.h>

#include "tests/support/fake_tables.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::FakeTable;
using FakeSource = testing_support::FakeTables;

// Each row as "type:value|type:value".
class TextSink final : public QueryResultSink {
 public:
  // Column names from every run accumulate, so two runs leave two names in this vector.
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  void Columns(const std::vector<CString>& names) override {
    for (const CString& name : names) columns.push_back(platform::Utf16ToUtf8(name));
  }
  // Each value is written with its stored type, so a test can tell the text "12" from the integer
  // 12.
  void Row(const RecordRow& row) override {
    std::string line;
    for (const Value& value : row.values) {
      if (!line.empty()) line += '|';
      switch (value.type) {
        case ValueType::Null: line += "null"; break;
        case ValueType::Integer: line += "integer:" + std::to_string(value.integer); break;
        case ValueType::Real: {
          char text[32];
          // %g prints 2.5 and 1.5 as themselves, matching the expected strings.
          std::snprintf(text, sizeof text, "%g", value.real);
          line += std::string("real:") + text;
          break;
        }
        case ValueType::Text: line += "text:" + std::string(row.BytesOf(value)); break;
        case ValueType::Blob: {
          line += "blob:";
          // Blob bytes are written as lowercase hex: the bytes 00 and ff give "00ff".
          for (unsigned char c : row.BytesOf(value)) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            line += hex;
          }
          break;
        }
        case ValueType::Absent: line += "absent"; break;
      }
    }
    rows.push_back(line);
  }
};

// Reports a stop only once a test sets `stop`.
class StopMonitor final : public ReadMonitor {
 public:
  bool stop = false;
  bool StopRequested() override { return stop; }
};

// Starts a row that has a row id and no values. The caller adds the values.
RecordRow Row(int64_t row_id, TextEncoding encoding = TextEncoding::Utf8) {
  RecordRow row;
  row.row_id = row_id;
  row.has_row_id = true;
  row.encoding = encoding;
  return row;
}

// "items"(id INTEGER PRIMARY KEY, a, b) with one value of each stored type, a
// UTF-16 table, a table with a name that needs quotes, and "other".
FakeSource MakeSource() {
  FakeSource source;
  // The 0 here, where the other tables have -1, makes column 0 ("id") take the row id. Its stored
  // NULL reads as 1 and 2 in ValuesAndRowKey.
  FakeTable items{{"items", {"id", "a", "b"}, 0}, {}, 0};
  RecordRow row = Row(1);
  row.AddNull();
  row.AddInteger(42);
  row.AddReal(2.5);
  items.rows.push_back(row);
  row = Row(2);
  row.AddNull();
  row.AddBytes(ValueType::Text, "12");  // a number-like text stays a text
  row.AddBytes(ValueType::Blob, std::string("\x00\xff", 2));
  items.rows.push_back(row);
  row = Row(3);
  row.AddNull();
  row.AddNull();
  items.rows.push_back(row);  // a short record: "b" is NULL
  row = Row(3);               // a row id repeated by a damaged tree
  row.AddNull();
  row.AddBytes(ValueType::Text, "again");
  items.rows.push_back(row);
  source.tables.push_back(items);

  // The UTF-16 little-endian bytes 'h',0,'i',0 must decode to "hi" (Utf16Decoded).
  FakeTable wide{{"wide", {"t"}, -1}, {}, 0};
  row = Row(7, TextEncoding::Utf16LittleEndian);
  row.AddBytes(ValueType::Text, std::string("h\0i\0", 4));
  wide.rows.push_back(row);
  source.tables.push_back(wide);

  // A repeated column name and an empty one; SELECT * must still return all three values.
  FakeTable odd{{"odd name", {"x", "x", ""}, -1}, {}, 0};
  row = Row(1);
  row.AddInteger(1);
  row.AddInteger(2);
  row.AddInteger(3);
  odd.rows.push_back(row);
  source.tables.push_back(odd);

  // Stands for a recovered set: its name follows the TABLE__recovered form, and it carries
  // original_rowid and origin columns beside the data.
  FakeTable recovered{{"items__recovered", {"a", "b", "original_rowid", "origin"}, -1}, {}, 0};
  row = RecordRow();
  row.AddBytes(ValueType::Text, "deleted");
  row.AddNull();
  row.AddInteger(9);
  row.AddBytes(ValueType::Text, "free block");
  recovered.rows.push_back(row);
  source.tables.push_back(recovered);
  // The first three tables are the live ones. The fourth is reached only through a listing of all
  // tables, which the listing test counts.
  source.live = 3;
  return source;
}

struct AnswerCase {
  const char* name;
  const char* sql;
  std::vector<std::string> rows;
};

class QueryAnswers : public testing::TestWithParam<AnswerCase> {};

// Each case runs one statement on a fresh database and compares the formatted rows with the
// reported row count.
TEST_P(QueryAnswers, GivesTheStoredTypes) {
  FakeSource source = MakeSource();
  QueryDatabase database(source);
  StopMonitor monitor;
  TextSink sink;
  const QueryResult result = database.Run(GetParam().sql, monitor, sink);
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(sink.rows, GetParam().rows);
  EXPECT_EQ(result.rows, GetParam().rows.size());
}

// TypeOfEach shows the short third record's missing b reading as null. RepeatedRowIdKeepsTheRow
// shows both rows with id 3 are kept. RecoveredJoinedWithLive names tables in other case and with
// backtick and double quotes. RecursiveWithinLimits sums 1+2+3 = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryAnswers,
    testing::Values(
        AnswerCase{"TypeOfEach",
                   "SELECT rowid, typeof(id), typeof(a), typeof(b) FROM items ORDER BY rowid LIMIT 3",
                   {"integer:1|text:integer|text:integer|text:real",
                    "integer:2|text:integer|text:text|text:blob",
                    "integer:3|text:integer|text:null|text:null"}},
        AnswerCase{"ValuesAndRowKey", "SELECT id, a, b FROM items WHERE rowid < 3",
                   {"integer:1|integer:42|real:2.5", "integer:2|text:12|blob:00ff"}},
        AnswerCase{"RepeatedRowIdKeepsTheRow", "SELECT a FROM items WHERE id = 3 AND a IS NOT NULL",
                   {"text:again"}},
        AnswerCase{"Utf16Decoded", "SELECT t, rowid FROM wide", {"text:hi|integer:7"}},
        AnswerCase{"QuotedNameAndRepeatedColumns", "SELECT * FROM [odd name] -- the set's columns",
                   {"integer:1|integer:2|integer:3"}},
        AnswerCase{"RecoveredJoinedWithLive",
                   "SELECT r.a, r.origin, i.a FROM `items__recovered` r JOIN \"ITEMS\" i "
                   "ON i.rowid = 1;",
                   {"text:deleted|text:free block|integer:42"}},
        AnswerCase{"NoTables", "select 1, 'x', x'00', 1.5, null",
                   {"integer:1|text:x|blob:00|real:1.5|null"}},
        AnswerCase{"RecursiveWithinLimits",
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
                   "SELECT sum(x) FROM c",
                   {"integer:6"}}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A named table loads once per database, across runs and whatever the case of its name ("items",
// "Items").
TEST(QueryDatabase, LoadsEachNamedTableOnceAndNoOther) {
  FakeSource source = MakeSource();
  QueryDatabase database(source);
  StopMonitor monitor;
  TextSink sink;
  ASSERT_TRUE(database.Run("SELECT count(*) FROM items WHERE a <> 'wide' /* other */", monitor, sink).ok());
  ASSERT_TRUE(database.Run("SELECT count(*) FROM Items", monitor, sink).ok());
  EXPECT_EQ(source.tables[0].loads, 1);
  EXPECT_EQ(source.tables[1].loads, 0);  // named only in a string and a comment
  EXPECT_EQ(sink.columns, (std::vector<std::string>{"count(*)", "count(*)"}));
  // Recovered tables are listed (which may scan the file) only once one is named.
  EXPECT_EQ(source.all_listings, 0);
  // Naming the recovered set is what triggers the one listing of all tables.
  ASSERT_TRUE(database.Run("SELECT count(*) FROM items__recovered", monitor, sink).ok());
  ASSERT_TRUE(database.Run("SELECT count(*) FROM items", monitor, sink).ok());
  EXPECT_EQ(source.all_listings, 1);
  // The full listing does not reload items, which was already loaded.
  EXPECT_EQ(source.tables[0].loads, 1);
  // All four rows count, including the one whose row id repeats.
  EXPECT_EQ(sink.rows.back(), "integer:4");
}

struct RefusalCase {
  const char* name;
  const char* sql;
  QueryOutcome outcome;
  const char* message;  // a part of it
};

class QueryRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(QueryRefusals, SaysWhyAndChangesNothing) {
  FakeSource source = MakeSource();
  // One second and 16 << 20 bytes (16 MiB) keep the runaway recursion and the 100,000,000-byte
  // randomblob within the test's time.
  QueryLimits limits;
  limits.seconds = 1;
  limits.memory_bytes = 16 << 20;
  QueryDatabase database(source, limits);
  StopMonitor monitor;
  TextSink sink;
  const QueryResult result = database.Run(GetParam().sql, monitor, sink);
  EXPECT_EQ(result.outcome, GetParam().outcome) << result.message;
  EXPECT_NE(result.message.find(GetParam().message), std::string::npos) << result.message;
  // The tables are as loaded, and the connection still answers.
  TextSink after;
  ASSERT_TRUE(database.Run("SELECT count(*) FROM items", monitor, after).ok());
  EXPECT_EQ(after.rows, std::vector<std::string>{"integer:4"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryRefusals,
    testing::Values(
        RefusalCase{"Insert", "INSERT INTO items VALUES (9, 9, 9)", QueryOutcome::Refused,
                    "must begin with SELECT"},
        RefusalCase{"Update", "UPDATE items SET a = 0", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"Delete", "DELETE FROM items", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"Create", "CREATE TABLE t(x)", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"Drop", "DROP TABLE items", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"Attach", "ATTACH '/tmp/x.db' AS x", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"WritableSchema", "PRAGMA writable_schema=1", QueryOutcome::Refused,
                    "must begin with SELECT"},
        RefusalCase{"CreateUnderExplain", "EXPLAIN CREATE TABLE t(x)", QueryOutcome::Refused,
                    "create, change or drop"},
        RefusalCase{"AttachUnderExplain", "EXPLAIN ATTACH '/tmp/x.db' AS x", QueryOutcome::Refused, "attach"},
        RefusalCase{"PragmaUnderExplain", "EXPLAIN PRAGMA writable_schema=1", QueryOutcome::Refused, "PRAGMA"},
        RefusalCase{"TransactionUnderExplain", "EXPLAIN BEGIN", QueryOutcome::Refused, "transaction"},
        RefusalCase{"Transaction", "BEGIN", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"VacuumInto", "VACUUM INTO '/tmp/query-test-out.db'", QueryOutcome::Refused,
                    "must begin with SELECT"},
        RefusalCase{"Reindex", "REINDEX", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"QuotedFirstWord", "\"SELECT\" 1", QueryOutcome::Refused, "must begin with SELECT"},
        RefusalCase{"DeleteInWith", "WITH x AS (SELECT 1) DELETE FROM items", QueryOutcome::Refused,
                    "it cannot change a table"},
        RefusalCase{"ExplainOfWrite", "EXPLAIN DELETE FROM items", QueryOutcome::Refused,
                    "it cannot change a table"},
        RefusalCase{"TwoStatements", "SELECT 1; SELECT 2", QueryOutcome::Refused,
                    "Only one statement can be run at a time."},
        RefusalCase{"SecondAfterComment", "SELECT 1; /* x */ DELETE FROM items", QueryOutcome::Refused,
                    "Only one statement"},
        RefusalCase{"Empty", " ; -- nothing", QueryOutcome::Refused, "There is no statement to run."},
        RefusalCase{"LoadExtension", "SELECT load_extension('/tmp/x.so')", QueryOutcome::Refused,
                    "it cannot load extensions"},
        RefusalCase{"Syntax", "SELECT FROM items", QueryOutcome::Failed, "syntax error"},
        RefusalCase{"RunawayRecursion",
                    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                    "SELECT count(*) FROM c",
                    QueryOutcome::TimedOut, "The query was stopped after 1 seconds."},
        RefusalCase{"Memory", "SELECT length(randomblob(100000000))", QueryOutcome::OutOfMemory,
                    "more memory"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// With a stop already requested, the first load ends as Stopped.
TEST(QueryDatabase, StopEndsTheLoadAndTheTableLoadsLater) {
  FakeSource source = MakeSource();
  QueryDatabase database(source);
  StopMonitor monitor;
  monitor.stop = true;
  TextSink sink;
  EXPECT_EQ(database.Run("SELECT * FROM items", monitor, sink).outcome, QueryOutcome::Stopped);
  monitor.stop = false;
  // The next run still counts all four rows, so the stopped load left no partial table behind.
  ASSERT_TRUE(database.Run("SELECT count(*) FROM items", monitor, sink).ok());
  EXPECT_EQ(sink.rows, std::vector<std::string>{"integer:4"});
}

}  // namespace
