// Row extraction: every row of databases written by the sqlite3 program, compared
// with the engine's own values rendered by the list's display rules; the walk of
// table b-trees (order, progress, stop); and damaged trees built page by page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "format3/page_damage.h"
#include "tests/support/loaded_database.h"
#include "tests/support/page_builder.h"
#include "tests/support/test_files.h"

namespace {

using namespace testing_support;
using Rows = std::vector<std::vector<std::string>>;

// Converts through platform::Utf16ToUtf8, so every cell the host delivers is compared as UTF-8
// against the sqlite3 program's output.
std::string U8(const CString& text) { return platform::Utf16ToUtf8(text); }

// Keeps the shape of the rows: one output row per input row, one cell per input cell, in the same
// order.
Rows Utf8Rows(const std::vector<std::vector<CString>>& rows) {
  Rows out;
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const CString& cell : row) cells.push_back(U8(cell));
    out.push_back(cells);
  }
  return out;
}

// Splitting follows std::getline: empty text gives no parts, a trailing separator adds no empty
// last part, and two separators in a row give an empty part between them. For example, "a\nb\n"
// gives {"a", "b"}.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// --- the engine's values, rendered independently ----------------------------------------

// "%f" when it reads back as the same double, else the fewest significant digits
// that do.
std::string ExpectedReal(double value) {
  // 400 bytes holds "%f" of the largest finite double, which has 309 integer digits plus ".000000"
  // and the terminator.
  char text[400];
  std::snprintf(text, sizeof text, "%f", value);
  // Example: 0.1 prints as "0.100000", which reads back as the same double, so that text is kept.
  // 1e-7 prints as "0.000000", which reads back as 0, so the loop runs and "%.1g" gives "1e-07".
  if (std::strtod(text, nullptr) == value) return text;
  // Seventeen significant digits always read back as the same finite double, so the loop ends by
  // then. The text left in the buffer is the one returned.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Reads two hex digits per byte. A trailing odd digit is ignored, and empty input gives an empty
// string.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A stored text as the list shows it (the tests store valid UTF-8 / UTF-16 only).
std::string ExpectedText(const std::string& stored, const std::string& encoding) {
  // UTF-8 text is cut at its first NUL byte. Any encoding other than "UTF-8" or "UTF-16be" is read
  // as little-endian UTF-16.
  if (encoding == "UTF-8") return stored.substr(0, stored.find('\0'));
  CString units;
  const bool big_endian = encoding == "UTF-16be";
  for (size_t i = 0; i + 1 < stored.size(); i += 2) {
    const auto a = static_cast<unsigned char>(stored[i]);
    const auto b = static_cast<unsigned char>(stored[i + 1]);
    // Example: the stored bytes 0x41 0x00 in UTF-16le give a = 0x41 and b = 0, so the unit is
    // 0x0041, 'A'. In UTF-16be the same bytes would give 0x4100.
    const auto unit = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    // A zero unit ends the text, as a NUL byte does for UTF-8. A trailing odd byte is never read.
    if (unit == 0) break;
    units.push_back(unit);
  }
  return U8(units);
}

struct TableShape {
  uint32_t root = 0;
  std::vector<std::string> columns;
  // Stays -1 unless exactly one column is in the primary key and that column's type is INTEGER.
  int key_column = -1;  // the INTEGER PRIMARY KEY column
};

// The table name is placed inside single quotes in both queries.
TableShape Describe(const std::filesystem::path& db, const std::string& table) {
  TableShape shape;
  shape.root = static_cast<uint32_t>(std::stoul(
      Sqlite(db, "select rootpage from sqlite_master where type='table' and name='" + table + "';")));
  // Each output line is "name|flag". The flag is 1 only for a column with pk = 1, type INTEGER in
  // any letter case, in a table with exactly one primary-key column.
  const std::string info = Sqlite(
      db, "select name, (pk = 1 and upper(type) = 'INTEGER' and (select count(*) from "
          "pragma_table_info('" + table + "') where pk > 0) = 1) from pragma_table_info('" +
              table + "');");
  for (const std::string& line : Split(info, '\n')) {
    // Splits at the last bar, so a column name that itself holds '|' stays whole.
    const auto bar = line.rfind('|');
    if (line.substr(bar + 1) == "1") shape.key_column = static_cast<int>(shape.columns.size());
    shape.columns.push_back(line.substr(0, bar));
  }
  return shape;
}

// Every row in rowid order, each value as the list must show it. Rows with a
// rowid up to `rows_before_widening` lack the columns from `first_added_column` on.
Rows EngineRows(const std::filesystem::path& db, const std::string& table,
                const TableShape& shape, int64_t rows_before_widening = 0,
                size_t first_added_column = 0) {
  const std::string encoding = Split(Sqlite(db, "pragma encoding;"), '\n').at(0);
  // Each value is tagged with its storage class. Integers stay decimal. Reals come as an exact
  // binary mantissa and exponent, so the shell never rounds them to decimal. Texts come as hex, so
  // their line breaks and separators cannot split the output. Fields are joined by char(31), the
  // '\x1f' split on below.
  std::string select = "select rowid";
  for (const std::string& column : shape.columns) {
    const std::string c = "\"" + column + "\"";
    select += " || char(31) || case typeof(" + c + ") when 'null' then 'N' when 'integer' then 'I' || " +
              c + " when 'real' then 'R' || ieee754_mantissa(" + c + ") || ',' || ieee754_exponent(" +
              c + ") when 'text' then 'T' || hex(" + c + ") else 'B' end";
  }
  // Ordering by rowid matches the order the decoder delivers rows from the table b-tree.
  select += " from \"" + table + "\" order by rowid;";
  Rows rows;
  for (const std::string& line : Split(Sqlite(db, select), '\n')) {
    // Appending a separator makes an empty last field count as a field. Without it, getline would
    // drop that field.
    const std::vector<std::string> fields = Split(line + "\x1f", '\x1f');
    const int64_t rowid = std::stoll(fields.at(0));
    std::vector<std::string> cells;
    for (size_t i = 1; i < fields.size(); ++i) {
      const std::string& f = fields[i];
      // i - 1 is the column index, because field 0 is the rowid. Example from the "widened" case:
      // rows 1 to 1200 get "" for columns 8 and 9 ("extra" and "more"), even though the engine
      // reports the default 'dflt' for "extra".
      if (rowid <= rows_before_widening && i - 1 >= first_added_column) {
        cells.push_back("");  // the record was written before the column existed
      } else if (f[0] == 'N') {
        cells.push_back("NULL");
      } else if (f[0] == 'I') {
        cells.push_back(f.substr(1));
      } else if (f[0] == 'R') {
        const auto comma = f.find(',');
        // Example: 2.5 comes as mantissa 5 and exponent -1, and ldexp(5, -1) rebuilds exactly 2.5.
        // That value is then rendered by ExpectedReal.
        cells.push_back(ExpectedReal(std::ldexp(std::stod(f.substr(1, comma - 1)),
                                                std::stoi(f.substr(comma + 1)))));
      } else if (f[0] == 'T') {
        cells.push_back(ExpectedText(FromHex(f.substr(1)), encoding));
      } else {
        // Every value the case expression does not tag as N, I, R or T falls here and is shown as
        // the fixed blob marker.
        cells.push_back("< Blob Data >");
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// Loads the table from its root and returns the rows handed to the host. When messages is given,
// the text of every message the host received is appended, converted to UTF-8.
Rows DecodedRows(const std::filesystem::path& db, const TableShape& shape,
                 std::vector<std::string>* messages = nullptr) {
  LoadedDatabase<> loaded(db);
  // The third argument is 0 when the table has no key column, and otherwise the key's column index
  // plus 10.
  loaded.LoadRows(shape.root, static_cast<int32_t>(shape.columns.size()),
                  shape.key_column >= 0 ? shape.key_column + 10 : 0);
  if (messages != nullptr) {
    for (const auto& m : loaded.host.Messages()) messages->push_back(U8(m.request.text));
  }
  return Utf8Rows(loaded.host.DeliveredRows());
}

void ExpectSameRows(const Rows& decoded, const Rows& engine) {
  EXPECT_EQ(decoded.size(), engine.size());
  int shown = 0;
  for (size_t i = 0; i < std::min(decoded.size(), engine.size()) && shown < 5; ++i) {
    if (decoded[i] != engine[i]) {
      ++shown;
      ADD_FAILURE() << "row " << i << " differs";
      for (size_t c = 0; c < std::max(decoded[i].size(), engine[i].size()); ++c) {
        const std::string d = c < decoded[i].size() ? decoded[i][c] : "<none>";
        const std::string e = c < engine[i].size() ? engine[i][c] : "<none>";
        if (d != e) ADD_FAILURE() << "  column " << c << ": decoded [" << d.substr(0, 80)
                                  << "] engine [" << e.substr(0, 80) << "]";
      }
    }
  }
}

// A table of mixed values: every integer width, reals that "%f" shows and that it
// does not, texts of every length (some spilling over several overflow pages, with
// further columns behind them), blobs, NULLs, non-ASCII text.
std::string MixedTable(const std::string& name, int rows) {
  // The id column is the INTEGER PRIMARY KEY, so it is the rowid, and rows get ids 1 to `rows`
  // from the recursive count. Texts shown as 'x''y,"z"' store as x'y,"z", because SQL doubles a
  // single quote. printf's "%.*c" repeats the character the given number of times. Example: row 50
  // has a note of 3050 'L's followed by "50".
  return "create table " + name +
         "(id integer primary key, label text, price, qty integer, data blob, note text, "
         "big integer, misc);\n"
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
         std::to_string(rows) +
         ")\n"
         "insert into " + name + "(label, price, qty, data, note, big, misc) select\n"
         " 'label ' || i || ' \xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80',\n"
         " case i % 8 when 0 then 1e-7 when 1 then 52.52000659 when 2 then 0.1 when 3 then 1e20\n"
         "   when 4 then -2.5 when 5 then i * 0.37 when 6 then 1.0 / i else 1e300 end,\n"
         " case i % 5 when 0 then null when 1 then -i when 2 then i * 1000 when 3 then i * 100000000\n"
         "   else 0 end,\n"
         " case when i % 4 = 0 then null else randomblob(i % 300) end,\n"
         " case when i % 50 = 0 then printf('%.*c', 3000 + i, 'L') || i\n"
         "   when i % 7 = 0 then printf('%.*c', 400 + i % 300, 'm') else 'n' || i end,\n"
         " case i % 6 when 0 then 9223372036854775807 when 1 then -9223372036854775808\n"
         "   when 2 then 127 when 3 then -32768 when 4 then 8388607 else 1 end,\n"
         " case i % 3 when 0 then 'x''y,\"z\"' when 1 then i else null end\n"
         "from n;\n";
}

// One sqlite3-built database. setup and sql are run in one shell call, and the last three fields
// are passed to EngineRows and the shell.
struct EngineCase {
  const char* name;
  std::string setup;  // before the table
  std::string sql;    // creates and fills table t
  int64_t rows_before_widening = 0;
  size_t first_added_column = 0;
  std::string shell_options = "";
};
// Makes gtest print the case by its name rather than by its bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

// Makes the case's database and reads the engine's rows of table t.
class EngineParity : public ::testing::TestWithParam<EngineCase> {
 protected:
  // The order matters: the file must exist before Describe reads its schema, and the shape must be
  // known before EngineRows builds its select. Each test then compares against engine_.
  void SetUp() override {
    const EngineCase& c = GetParam();
    db_ = dir_ / "t.db";
    Sqlite(db_, c.setup + c.sql, c.shell_options);
    shape_ = Describe(db_, "t");
    engine_ = EngineRows(db_, "t", shape_, c.rows_before_widening, c.first_added_column);
  }

  // Each test instance gets its own directory, so cases never share a database file.
  TempDir dir_;
  std::filesystem::path db_;
  TableShape shape_;
  Rows engine_;
};

TEST_P(EngineParity, EveryRowAsTheEngineHoldsIt) {
  std::vector<std::string> messages;
  ExpectSameRows(DecodedRows(db_, shape_, &messages), engine_);
  // messages.front() is only streamed when the expectation fails, that is, when the list is not
  // empty.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

std::string PageSize(int size) { return "pragma page_size=" + std::to_string(size) + ";\n"; }

// Deletes and updates that leave free blocks and fragments on the pages.
const std::string kChurn =
    "delete from t where id % 3 = 0;\n"
    "update t set label = substr(label, 1, 3) where id % 5 = 1;\n"
    "update t set note = note || 'grown' where id % 11 = 2;\n"
    "update t set misc = 'ab' where id % 13 = 4;\n"
    "insert into t(label, note) select 'again ' || id, printf('%.*c', id % 5, 'q') from t where id % 17 = 0;\n";

// The lambda names each instance after its case, so a failure reads, for example,
// EveryRowAsTheEngineHoldsIt/churned.
INSTANTIATE_TEST_SUITE_P(
    Sqlite3Files, EngineParity,
    ::testing::Values(
        EngineCase{"page512", PageSize(512), MixedTable("t", 1500)},
        EngineCase{"page1024", PageSize(1024), MixedTable("t", 3000)},
        EngineCase{"page4096", PageSize(4096), MixedTable("t", 3000)},
        EngineCase{"page65536", PageSize(65536), MixedTable("t", 3000)},
        EngineCase{"utf16le", "pragma encoding='UTF-16le';\n" + PageSize(1024), MixedTable("t", 1500)},
        EngineCase{"utf16be", "pragma encoding='UTF-16be';\n" + PageSize(2048), MixedTable("t", 1500)},
        EngineCase{"churned", PageSize(1024), MixedTable("t", 3000) + kChurn},
        EngineCase{"autovacuum", "pragma auto_vacuum=full;\n" + PageSize(1024),
                   "create table filler(x);\ninsert into filler values(zeroblob(5000));\n" +
                       MixedTable("t", 1500) + "drop table filler;\n" + kChurn},
        EngineCase{"incremental_vacuum", "pragma auto_vacuum=incremental;\n" + PageSize(512),
                   MixedTable("t", 800) + kChurn + "pragma incremental_vacuum(5);\n"},
        EngineCase{"widened", PageSize(1024),
                   MixedTable("t", 1200) +
                       "alter table t add column extra text default 'dflt';\n"
                       "alter table t add column more;\n"
                       "insert into t(label, extra, more) values('late', 'e', 2.5);\n",
                   1200, 8},
        EngineCase{"reserved_bytes", PageSize(1024), MixedTable("t", 1500), 0, 0,
                   "-cmd '.filectrl reserve_bytes 40'"}),
    [](const ::testing::TestParamInfo<EngineCase>& info) { return info.param.name; });

// The premises of the churned case: the pages really hold free blocks and
// fragments, and a row cell really sits in front of them.
TEST(EngineParityPremise, ChurnLeavesFreeblocksAndFragments) {
  TempDir dir;
  const auto db = dir / "t.db";
  Sqlite(db, PageSize(1024) + MixedTable("t", 3000) + kChurn);
  LoadedDatabase<> loaded(db);
  int freeblocks = 0;
  int fragments = 0;
  // Type 13 is the table leaf page in the SQLite file format. Each such page counts once for
  // having a first free block and once for having fragmented bytes.
  for (const ::PageHeader& page : loaded.parser.page_headers) {
    if (page.page_type != 13) continue;
    freeblocks += page.first_freeblock != 0;
    fragments += page.fragmented_bytes != 0;
  }
  EXPECT_GT(freeblocks, 10);
  EXPECT_GT(fragments, 10);
}

// Compares every table of a real database. Only tables with at least one row add to the count, and
// exactly 11 of them must hold rows.
TEST(ChinookParity, EveryTableOfTheFixture) {
  const auto db = DataFile("real/Chinook_Sqlite.sqlite");
  const std::string tables = Sqlite(db, "select name from sqlite_master where type='table';");
  int checked = 0;
  for (const std::string& table : Split(tables, '\n')) {
    SCOPED_TRACE(table);
    const TableShape shape = Describe(db, table);
    const Rows engine = EngineRows(db, table, shape);
    ExpectSameRows(DecodedRows(db, shape), engine);
    checked += engine.empty() ? 0 : 1;
  }
  EXPECT_EQ(checked, 11);
}

// --- the walk of built trees --------------------------------------------------------------

Bytes Row(int64_t value) { return EncodeRecord({RecordValue::Int(value)}); }

// Leaf `page` with rows first, first + 1, ... (`count` of them).
void WriteLeaf(DatabaseImage& image, uint32_t page, int64_t first, int count) {
  // Keys first to first + count - 1, each with a payload equal to its key.
  std::vector<Bytes> cells;
  for (int i = 0; i < count; ++i)
    cells.push_back(TableLeafCell(first + i, Row(first + i), image.usable_size()));
  image.WriteBTreePage(page, kTableLeaf, cells);
}

void WriteInterior(DatabaseImage& image, uint32_t page, const std::vector<uint32_t>& children,
                   uint32_t right_most) {
  std::vector<Bytes> cells;
  // Each cell passes the child's page number as both arguments. The right-most child is given
  // separately.
  for (uint32_t child : children) cells.push_back(TableInteriorCell(child, child));
  image.WriteBTreePage(page, kTableInterior, cells, right_most);
}

struct Walked {
  // range is the progress range the host was given, and positions lists each progress position
  // reported, in order.
  std::vector<int64_t> rows;  // column 0 of each row, in delivery order
  std::vector<std::string> messages;
  std::vector<std::string> log;
  uint64_t range = 0;
  std::vector<uint64_t> positions;
};

// Stops the load once `stop_after` rows have been inserted.
class StoppingHost : public RecordingHost {
 public:
  // The decrement makes -1 mean "never stop": it goes to -2, -3 and so on, never reaching zero. A
  // start of 0 never stops either. With 4, the fourth inserted row sets StopRequested after being
  // recorded.
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override {
    const int64_t index = RecordingHost::InsertRow(position, first_cell);
    if (--stop_after == 0) Session().StopRequested = true;
    return index;
  }
  int64_t stop_after = -1;
};

Walked Walk(const DatabaseImage& image, uint32_t root, int64_t stop_after = -1,
            int32_t columns = 1) {
  TempDir dir;
  // The built image is written to a file and loaded like any database. The first cell of every
  // delivered row must parse as an integer.
  WriteBytes(dir / "t.db", image.Image());
  LoadedDatabase<StoppingHost> db(dir / "t.db");
  db.host.stop_after = stop_after;
  db.LoadRows(root, columns);
  Walked out;
  for (const auto& row : db.host.DeliveredRows()) out.rows.push_back(std::stoll(U8(row.at(0))));
  for (const auto& m : db.host.Messages()) out.messages.push_back(U8(m.request.text));
  for (const auto& line : db.host.LogLines()) out.log.push_back(U8(line));
  out.range = db.host.ProgressRange();
  out.positions = db.host.ProgressPositions();
  return out;
}

// Inclusive at both ends, and empty when first is greater than last.
std::vector<int64_t> Sequence(int64_t first, int64_t last) {
  std::vector<int64_t> out;
  for (int64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(TableWalk, LeafRootAndTwoLevelTreeInKeyOrderWithProgress) {
  {
    DatabaseImage image(1024, 2);
    WriteLeaf(image, 2, 1, 3);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, Sequence(1, 3));
    EXPECT_EQ(walked.range, 3u);
    EXPECT_EQ(walked.positions, (std::vector<uint64_t>{1, 2, 3}));
  }
  {
    // Leaves 3, 4 and 5 hold keys 1–4, 5–9 and 10–15. That makes 15 rows in key order, one
    // progress step per row.
    DatabaseImage image(1024, 5);
    WriteInterior(image, 2, {3, 4}, 5);
    WriteLeaf(image, 3, 1, 4);
    WriteLeaf(image, 4, 5, 5);
    WriteLeaf(image, 5, 10, 6);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, Sequence(1, 15));
    EXPECT_EQ(walked.range, 15u);
    std::vector<uint64_t> positions;
    for (uint64_t i = 1; i <= 15; ++i) positions.push_back(i);
    EXPECT_EQ(walked.positions, positions);
    EXPECT_TRUE(walked.messages.empty());
  }
}

TEST(TableWalk, RootsThatHoldNoTable) {
  DatabaseImage image(1024, 3);
  WriteLeaf(image, 2, 1, 2);
  // An index leaf with no cells, placed where a table root is asked for.
  image.WriteBTreePage(3, kIndexLeaf, {});
  const struct {
    const char* name;
    uint32_t root;
    std::vector<std::string> messages;
  } cases[] = {
      {"root beyond the file", 9, {"File is corrupted"}},
      {"root 0", 0, {"File is corrupted"}},
      // A table's root that holds an index page is damage, named like any other.
      {"index page", 3, {"File is corrupted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = Walk(image, c.root);
    EXPECT_TRUE(walked.rows.empty());
    EXPECT_EQ(walked.messages, c.messages);
    EXPECT_EQ(walked.range, 0u);  // the count still set the range
  }
}

// Children that cannot be followed: the first shows "File is corrupted", and each
// goes to the log with the pages concerned, and the walk goes on with the next
// child; the count skips them.
TEST(TableWalk, ChildrenThatAreNotFollowed) {
  // Leaf 3 holds rows 1 and 2 and right-most leaf 4 holds rows 10 to 12, so each case must still
  // deliver those five rows. Interior page 5 names page 2 both as a child and as its right-most.
  const struct {
    const char* name;
    std::vector<uint32_t> children;  // of root page 2; right-most is leaf 4
    int bad;
  } cases[] = {
      {"page 0", {3, 0}, 1},
      {"beyond the page count", {3, 77}, 1},
      {"the root itself", {3, 2}, 1},
      {"an interior page that names its parent (twice)", {3, 5}, 2},
      {"a page already read: two branches join", {3, 3}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(1024, 5);
    WriteInterior(image, 2, c.children, 4);
    WriteLeaf(image, 3, 1, 2);
    WriteLeaf(image, 4, 10, 3);
    // Only the {3, 5} case reaches page 5. Both of its links lead back to root 2, which makes the
    // two lines that case expects.
    WriteInterior(image, 5, {2}, 2);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 10, 11, 12}));
    // However many children are bad, only one "File is corrupted" message is shown.
    EXPECT_EQ(walked.messages, std::vector<std::string>{"File is corrupted"});
    std::vector<std::string> repeats;
    for (const std::string& line : walked.log)
      if (line.find("is not followed") != std::string::npos ||
          line.find("is not read") != std::string::npos)
        repeats.push_back(line);
    // Every child not followed is logged, the first too.
    EXPECT_EQ(repeats.size(), static_cast<size_t>(c.bad));
    if (c.bad == 2) {
      EXPECT_EQ(repeats.at(1),
                "Page 5 names child page 2, which was read already (a loop, or branches that "
                "join); it is not followed");
    }
    // The range counts only rows that can be reached, 2 + 3.
    EXPECT_EQ(walked.range, 5u);
  }
}

// A page of other data read as an interior page names thousands of children. Those
// not followed for the parent's fault are named up to a limit and then counted in
// one line for the parent; children past the end of the file are pages lost, each
// named once (a lost page named again is the parent's fault).
TEST(TableWalk, ManyChildrenNotFollowedAreCountedPerParent) {
  const struct {
    const char* name;
    uint32_t first_child;  // the first of 200 children; the rest repeat it or follow it
    bool distinct;
    size_t named;
    std::string summary;
  } cases[] = {
      {"200 children naming one leaf", 3, false, UnreadChildren::kNamedPerParent,
       "Page 2 names 167 more children that could not be read; they are not followed"},
      {"200 children past the end of the file", 100, true, 200, ""},
      {"200 children naming one page past the end", 100, false, 1 + UnreadChildren::kNamedPerParent,
       "Page 2 names 167 more children that could not be read; they are not followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A 4096-byte page is large enough for 200 interior cells.
    DatabaseImage image(4096, 4);
    std::vector<uint32_t> children;
    // Either 200 copies of first_child, or 200 consecutive pages starting at it.
    for (uint32_t i = 0; i < 200; ++i) children.push_back(c.first_child + (c.distinct ? i : 0));
    WriteInterior(image, 2, children, 4);
    WriteLeaf(image, 3, 1, 2);
    WriteLeaf(image, 4, 10, 3);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, c.first_child == 3 ? (std::vector<int64_t>{1, 2, 10, 11, 12})
                                              : (std::vector<int64_t>{10, 11, 12}));
    // Lines that name one child are counted, and the per-parent summary lines are gathered
    // separately.
    size_t named = 0;
    std::vector<std::string> summaries;
    for (const std::string& line : walked.log) {
      if (line.find("more children") != std::string::npos)
        summaries.push_back(line);
      else if (line.find("is not followed") != std::string::npos ||
               line.find("is not read") != std::string::npos)
        ++named;
    }
    // The counts add up: in the first case, kNamedPerParent named plus 167 in the summary make the
    // 199 repeats of leaf 3. In the third case, page 100 is first named once as lost, and its 199
    // repeats split the same way.
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(summaries, c.summary.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.summary});
  }
}

TEST(TableWalk, ChainOfInteriorPagesDeeperThanAnyTreeIsCut) {
  // Pages 2 to 101 are interior pages with no cells, each pointing right-most to the next page.
  // The leaf is page 102, the last page of the image.
  const uint32_t levels = 100;
  DatabaseImage image(512, levels + 2);
  for (uint32_t page = 2; page < levels + 2; ++page) WriteInterior(image, page, {}, page + 1);
  WriteLeaf(image, levels + 2, 1, 1);
  const Walked walked = Walk(image, 2);
  EXPECT_TRUE(walked.rows.empty());
  EXPECT_EQ(walked.messages, std::vector<std::string>{"File is corrupted"});
}

TEST(TableWalk, StopEndsEveryPassOfAThreeLevelTree) {
  // Root 2 -> interior 3 (leaves 5, 6), interior 4 (leaves 7, 8), right-most leaf 9.
  DatabaseImage image(1024, 9);
  // Leaves 5 to 9 hold keys 1–3, 11–13, 21–23, 31–33 and 41–43, so range is 15 and the fourth row
  // is 11.
  WriteInterior(image, 2, {3, 4}, 9);
  WriteInterior(image, 3, {5}, 6);
  WriteInterior(image, 4, {7}, 8);
  for (uint32_t leaf = 5; leaf <= 9; ++leaf) WriteLeaf(image, leaf, (leaf - 5) * 10 + 1, 3);
  const Walked walked = Walk(image, 2, 4);  // stop while the second leaf is read
  EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 3, 11}));
  EXPECT_EQ(walked.range, 15u);
  // Cells 1 to 4; then 0 from the leaf's pass, and the whole range from the
  // outermost pass before its next child.
  EXPECT_EQ(walked.positions, (std::vector<uint64_t>{1, 2, 3, 4, 0, 15}));
}

// A chain that breaks cuts its own row short; the page's next cells are read.
TEST(TableWalk, BrokenOverflowChainCutsItsOwnRowOnly) {
  DatabaseImage image(512, 6);
  WriteInterior(image, 2, {3}, 4);
  const uint32_t u = image.usable_size();
  // A 1500-character text cannot fit on a 512-byte page, so this record spills over the chain of
  // overflow pages 5 and 6.
  const Bytes spilled =
      EncodeRecord({RecordValue::Int(2), RecordValue::Text(std::string(1500, 's'))});
  image.WriteBTreePage(3, kTableLeaf, {TableLeafCell(1, Row(1), u), TableLeafCell(2, spilled, u, 5),
                                       TableLeafCell(3, Row(3), u)});
  image.WriteOverflowChain({5, 6}, OverflowPart(spilled, u));
  // The first four bytes of an overflow page hold the number of the next page. 4000 is far past
  // the six pages of the image.
  image.Put32(5, 0, 4000);  // the next overflow page lies beyond the file
  WriteLeaf(image, 4, 10, 2);
  // Two columns, because the spilled record holds two values. Row 2 is still delivered, with its
  // text cut short.
  const Walked walked = Walk(image, 2, -1, 2);
  EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 3, 10, 11}));
  EXPECT_EQ(walked.messages, std::vector<std::string>{"Error in reading"});
  EXPECT_EQ(walked.range, 5u);
}

// --- quorlex-cli rows and dump ---------------------------------------------------------

// Records of RFC 4180 text: quoted fields may hold commas, quotes (doubled) and
// line breaks; records end in CRLF.
Rows ParseCsv(const std::string& text) {
  Rows records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  // A quote opens quoting even in the middle of an unquoted field. Outside quotes, a lone CR or LF
  // stays in the field, and only CR followed by LF ends a record. Example: a,"b""c" followed by
  // CRLF gives {"a", "b\"c"}. Empty text gives no records.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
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
  EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end in CRLF";
  return records;
}

// The rows of `table` as `quorlex-cli rows --display` writes them, headings apart.
Rows CliRows(const std::filesystem::path& db, const std::string& table,
             std::vector<std::string>* headings = nullptr) {
  std::string out, err;
  // A failed exit status is reported, but the output is still parsed.
  EXPECT_EQ(RunCli({"rows", db.string(), table, "--display"}, &out, &err), 0) << err;
  Rows records = ParseCsv(out);
  if (records.empty()) return records;
  // The first record is the heading line. It is always removed, and is kept only when headings is
  // given.
  if (headings != nullptr) *headings = records.front();
  records.erase(records.begin());
  return records;
}

TEST_P(EngineParity, TheCommandLineWritesTheSameRows) {
  std::vector<std::string> headings;
  ExpectSameRows(CliRows(db_, "t", &headings), engine_);
  std::vector<std::string> expected = shape_.columns;
  // The heading of the key column is its name followed by "< P.K >". In MixedTable that is the
  // first column, id.
  expected[0] += "< P.K >";
  EXPECT_EQ(headings, expected);
}

TEST(CommandLine, EveryTableOfTheChinookFixture) {
  const auto db = DataFile("real/Chinook_Sqlite.sqlite");
  for (const std::string& table :
       Split(Sqlite(db, "select name from sqlite_master where type='table';"), '\n')) {
    SCOPED_TRACE(table);
    // No headings are checked here, only the rows.
    ExpectSameRows(CliRows(db, table), EngineRows(db, table, Describe(db, table)));
  }
}

// Texts that every format must carry unchanged, one per row.
const std::vector<std::string> kAwkwardTexts = {
    "plain", "comma, inside", "quote \" inside", "line\nbreak", "carriage\rreturn",
    "tab\there", "back\\slash", "", "\x01" "control", "\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80",
    "  spaced  "};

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
    // Each text goes in as a hex blob cast to text, so quotes, line breaks and control bytes reach
    // the file without SQL escaping. Keys are 1 to 11 in list order, and n is always NULL.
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
  // Here the table name is given inside double quotes, and it must find the same table as the bare
  // name.
  ASSERT_EQ(RunCli({"rows", db.string(), "\"my table\"", "--format", "tsv", "--display"}, &tsv, &err), 0);
  ASSERT_EQ(RunCli({"rows", db.string(), "my table", "--format=json", "--display"}, &json, &err), 0);

  Rows expected = {{"k< P.K >", "v", "n"}};
  for (size_t i = 0; i < kAwkwardTexts.size(); ++i)
    expected.push_back({std::to_string(i + 1), kAwkwardTexts[i], "NULL"});
  EXPECT_EQ(ParseCsv(csv), expected);

  std::string tsv_expected;
  std::string json_expected = "{\"columns\": [\"k< P.K >\", \"v\", \"n\"], \"rows\": [";
  // Row 0 is the heading row. It goes into the TSV text, while JSON carries the headings in
  // "columns" and skips that row. Only column v can hold characters that need escaping.
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string tsv_text, json_text;
    for (char c : expected[i][1]) {
      switch (c) {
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
    if (i > 0) {
      // Example of the JSON shape: {"columns": [...], "rows": [ then one line per row such as
      // ["1", "plain", "NULL"], with a comma before each line after the first, and finally ]} on
      // its own line. The key is written as a string.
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
  const std::string long_name(300, 'w');
  // "x_y" and "x/y" map to the same file name, "." and ".." get a leading underscore, and the
  // 300-character name is cut to 200 characters. Table "." has no rows.
  Sqlite(db, "create table \"a/b\"(x); insert into \"a/b\" values(1);\n"
             "create table \"..\"(x); insert into \"..\" values(2);\n"
             "create table \".\"(x);\n"
             "create table x_y(x); insert into x_y values(3);\n"
             "create table \"x/y\"(x); insert into \"x/y\" values(4), (5);\n"
             "create table \"" + long_name + "\"(x);\n");
  // Two directory levels that do not yet exist, which dump must create.
  const auto out_dir = dir / "out" / "nested";
  std::string out, err;
  ASSERT_EQ(RunCli({"dump", db.string(), out_dir.string(), "--display"}, &out, &err), 0) << err;

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(out_dir))
    files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  const std::string long_file = std::string(200, 'w') + ".csv";
  // With ".csv" appended, "_.." becomes "_...csv", the name used below.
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
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, rows_out);
    // Standard output lists each file with its row count, separated by a tab, one per line.
    EXPECT_NE(out.find(t.file + "\t" + std::to_string(t.rows) + "\n"), std::string::npos) << out;
  }
}

}  // namespace
