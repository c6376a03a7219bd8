// The controller with the real parsers, end to end, on files written by real
// engines and on damaged copies: Open to the tree, clicks to rows and texts, Stop
// during real loads and parses, and new work racing a stopped real load.
#include <algorithm>
#include <sstream>

#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "session/session_objects.h"
#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"
#include "tests/support/json_value.h"

namespace {

using namespace testing_support;

// Each test builds a FileSession over a real, generated or damaged database file, opens it through
// the controller, then clicks tree items and checks the rows, caption, log lines and idle state
// the harness host recorded. Expected values come from the engine through the Sqlite helper, from
// JSON fixtures stored beside the format 2 files, or from literals. OpenReal must run before any
// click, because it builds the tree that FindObject searches. The Stop tests park the worker on a
// Gate at a chosen row or log line, call Stop, reopen the gate and wait for idle. kCompletion is
// the message text checked after each successful open.
constexpr char16_t kCompletion[] = u"Scanning process for selected file has been completed successfully.";

// Splits on newlines and drops them; a trailing newline adds no empty entry, so "a\nb\n" gives two
// lines and an empty string gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A session over one real file, opened through the probe's settings.
class FileSession : public StandInSession {
 public:
  // Keeps the probe's settings in settings_ and blocks in OpenAndWait until the open finishes; a
  // second call opens another file over the first, which the format switch test depends on.
  void OpenReal(const std::filesystem::path& file) {
    host_.TranscribeRows(false);
    settings_ = ProbeSettings(file);
    OpenAndWait(host_, controller_, settings_);
  }

  // Clicks the object and checks what every finished load shows.
  void ExpectLoad(TreeItem item, int64_t rows) {
    ASSERT_NE(item, kNoTreeItem);
    // ClickAndWait must report exactly 1; a fatal ASSERT here returns only from ExpectLoad, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
    const CString text = host_.Node(item).text;
    EXPECT_EQ(host_.RowCount(), rows) << U8(text);
    // With rows the caption is the item text plus the count in brackets, e.g. "Genre[25]"; a
    // zero-row load, such as a view, trigger or index, shows the bare text.
    EXPECT_EQ(host_.Caption(), rows > 0 ? text + u"[" + platform::ToDecimal(rows) + u"]" : text);
    EXPECT_EQ(host_.LogLines().back(), u"Scanning process completed for folder: " + text);
    EXPECT_FALSE(host_.ProgressVisible());
    // A Busy of zero means the controller counts no work still running after the load.
    EXPECT_EQ(controller_.process().Busy.load(), 0);
  }
};

// Mixes gtest's fixture with FileSession, so tests reach host_, controller_ and dir_ directly.
class RealFileTest : public ::testing::Test, public FileSession {};

TEST_F(RealFileTest, ChinookOpensToItsTreeAndEveryTableLoadsAllItsRows) {
  const auto file = DataFile("real/Chinook_Sqlite.sqlite");
  OpenReal(file);
  // The cast shows the format 3 parser was chosen for this file.
  ASSERT_NE(dynamic_cast<sqlite_ver3*>(host_.Session().Parser.get()), nullptr);
  EXPECT_EQ(host_.Messages().back().request.text, kCompletion);
  EXPECT_EQ(host_.GroupChildren(kTablesGroup).size(), 11u);
  EXPECT_EQ(host_.GroupChildren(kIndexesGroup).size(), 11u);
  EXPECT_TRUE(host_.GroupChildren(kViewsGroup).empty());
  EXPECT_TRUE(host_.GroupChildren(kTriggersGroup).empty());
  EXPECT_TRUE(host_.Node(host_.TopLevelItems().at(0)).expanded);

  // Table names come from sqlite_master and each expected count from count(*); brackets quote the
  // name so any table name is accepted as an identifier.
  for (const std::string& table : Lines(Sqlite(file, "SELECT name FROM sqlite_master WHERE type='table';"))) {
    const TreeItem item = FindObject(host_, kTablesGroup, platform::Utf8ToUtf16(table));
    ASSERT_NO_FATAL_FAILURE(ExpectLoad(item, std::stoll(Sqlite(file, "SELECT count(*) FROM [" + table + "];"))));
    const auto columns = Lines(Sqlite(file, "SELECT name FROM pragma_table_info('" + table + "');"));
    EXPECT_EQ(host_.Columns().size(), columns.size()) << table;
    EXPECT_EQ(controller_.process().ColumnCount.load(), static_cast<int32_t>(columns.size()));
  }

  // The 25 genres, cell by cell, in the order the file stores them.
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTablesGroup, u"Genre"), 25));
  // Rows are joined as "id|name" in rowid order so each delivered row compares as one string
  // against the engine's line.
  const auto expected = Lines(Sqlite(file, "SELECT GenreId || '|' || Name FROM Genre ORDER BY rowid;"));
  const auto rows = host_.DeliveredRows();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    // Guards the two cell reads below against a short row.
    ASSERT_GE(rows[r].size(), 2u);
    EXPECT_EQ(U8(rows[r][0]) + "|" + U8(rows[r][1]), expected[r]);
  }
}

// Index, view and trigger texts and a table's rows of one schema stored in each
// text encoding a format 3 file can declare.
class EncodingTest : public ::testing::TestWithParam<const char*>, public FileSession {};

TEST_P(EncodingTest, ObjectTextsAndRowsShowTheirCharacters) {
  const auto file = dir_ / "e.db";
  Sqlite(file, std::string("PRAGMA encoding='") + GetParam() +
                   "';"
                   "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                   "CREATE INDEX i ON t(name);"
                   "CREATE VIEW v AS SELECT 'Grüße' AS g;"
                   "CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT 'café'; END;"
                   "INSERT INTO t(name) VALUES ('x'), ('ÿ');");
  OpenReal(file);

  // Reads the stored statement through the engine as UTF-8 and converts it to UTF-16, so the
  // expected text is the same whatever encoding the file uses on disk.
  const auto stored = [&](const char* name) {
    return platform::Utf8ToUtf16(Lines(Sqlite(file, std::string("SELECT sql FROM sqlite_master WHERE name='") +
                                                        name + "';")).at(0));
  };
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kViewsGroup, u"v"), 0));
  EXPECT_EQ(host_.SqlText(), stored("v"));
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTriggersGroup, u"r"), 0));
  EXPECT_EQ(host_.SqlText(), stored("r"));
  // The index is taken as the only child of the index group rather than by name through
  // FindObject.
  const auto indexes = host_.Node(host_.Session().GroupItems[kIndexesGroup]).children;
  ASSERT_EQ(indexes.size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(indexes[0], 0));
  // rfind with position 0 is a starts-with test: only the statement's prefix is compared.
  EXPECT_EQ(host_.SqlText().rfind(u"CREATE INDEX i ON t", 0), 0u) << U8(host_.SqlText());

  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTablesGroup, u"t"), 2));
  // The second row's value, U+00FF, checks a non-ASCII character survives each encoding; the
  // primary key column's header carries the "< P.K >" suffix.
  EXPECT_EQ(host_.DeliveredRows(), (std::vector<std::vector<CString>>{{u"1", u"x"}, {u"2", u"\u00FF"}}));
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"id< P.K >", u"name"}));
}

// Hyphens are stripped because gtest parameter names accept only letters, digits and underscores,
// so "UTF-16le" becomes "UTF16le".
INSTANTIATE_TEST_SUITE_P(Encodings, EncodingTest, ::testing::Values("UTF-8", "UTF-16le", "UTF-16be"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// The format 2.1 files against what the 2.x engine itself listed and returned.
class Format2FileTest : public ::testing::TestWithParam<const char*>, public FileSession {};

TEST_P(Format2FileTest, ObjectsAndRowCountsAreTheEnginesOwn) {
  const std::string name = GetParam();
  OpenReal(DataFile("format2/" + name + ".db"));
  ASSERT_NE(dynamic_cast<sqlite_ver2*>(host_.Session().Parser.get()), nullptr);
  EXPECT_EQ(host_.Messages().back().request.text, kCompletion);
  const JsonValue expected = ReadJsonFile(DataFile("format2/" + name + ".expected.json"));
  // In each master entry item 0 is the object type and item 4 its statement; counting by type
  // gives each group's expected size.
  std::map<std::string, size_t> kinds;
  // Automatic indexes have no statement and no item.
  for (const JsonValue& entry : expected["master"].items)
    if (!entry.items.at(4).is_null()) ++kinds[entry.items.at(0).text];
  // The map's operator[] yields 0 for a type the fixture lacks, so that group must be empty.
  EXPECT_EQ(host_.GroupChildren(kTablesGroup).size(), kinds["table"]);
  EXPECT_EQ(host_.GroupChildren(kIndexesGroup).size(), kinds["index"]);
  EXPECT_EQ(host_.GroupChildren(kViewsGroup).size(), kinds["view"]);
  EXPECT_EQ(host_.GroupChildren(kTriggersGroup).size(), kinds["trigger"]);

  for (const auto& [table, content] : expected["tables"].members) {
    const TreeItem item = FindObject(host_, kTablesGroup, platform::Utf8ToUtf16(table));
    // Each table's expected row count is the length of its "rows" array in the fixture.
    ASSERT_NO_FATAL_FAILURE(ExpectLoad(item, static_cast<int64_t>(content["rows"].items.size())));
    EXPECT_EQ(host_.Columns().size(), content["columns"].items.size()) << table;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Format2FileTest,
                         ::testing::Values("basic", "bigschema", "columns", "deleted", "longrows",
                                           "manyrows"),
                         [](const auto& info) { return std::string(info.param); });

// Opening a format 2 file after a format 3 table is shown must clear its 9 columns and 3503 rows
// and rebuild a tree with one top-level item.
TEST_F(RealFileTest, OpeningTheOtherFormatReplacesTheShownTable) {
  OpenReal(DataFile("real/Chinook_Sqlite.sqlite"));
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTablesGroup, u"Track"), 3503));
  ASSERT_EQ(host_.Columns().size(), 9u);

  OpenReal(DataFile("format2/basic.db"));
  EXPECT_TRUE(host_.Columns().empty());
  EXPECT_EQ(host_.RowCount(), 0);
  EXPECT_EQ(host_.TopLevelItems().size(), 1u);
  EXPECT_EQ(host_.GroupChildren(kTablesGroup).size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTablesGroup, u"t"), 5));
  EXPECT_EQ(host_.Columns().size(), 2u);
}

// --- Stop with the real parsers ------------------------------------------------------

struct BigTable {
  // Used as the instantiation name suffix and by PrintTo.
  const char* name;
  // Returns the file to open, creating it under the given temporary directory when needed.
  std::function<std::filesystem::path(const TempDir&)> make;
  const char16_t* table;
  // The count a whole, unstopped load must show.
  int64_t rows;
};
// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const BigTable& c, std::ostream* os) { *os << c.name; }

// The recursive CTE yields x from 1 to 30000, giving ids 1 to 30000 with values "value 1" to
// "value 30000".
std::filesystem::path Format3Rows(const TempDir& dir) {
  const auto file = dir / "big.db";
  Sqlite(file,
         "CREATE TABLE n(id INTEGER PRIMARY KEY, v TEXT);"
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 30000)"
         " INSERT INTO n(v) SELECT 'value ' || x FROM c;");
  return file;
}

// The format 3 file is built at run time; the format 2 one is a fixture whose table n holds 70000
// rows.
const BigTable kBigTables[] = {
    {"Format3", Format3Rows, u"n", 30000},
    {"Format2", [](const TempDir&) { return DataFile("format2/manyrows.db"); }, u"n", 70000},
};

class RealStopTest : public ::testing::TestWithParam<BigTable>, public FileSession {};

TEST_P(RealStopTest, StopDuringALoadShowsTheRowsSoFar) {
  const BigTable& big = GetParam();
  OpenReal(big.make(dir_));
  const TreeItem table = FindObject(host_, kTablesGroup, big.table);
  ASSERT_NE(table, kNoTreeItem);
  Gate gate;
  // Load is called directly instead of ClickAndWait so the test can act while the worker is parked
  // at row 100.
  host_.HoldAtRow(100, &gate);
  host_.SelectTreeItem(table);
  ASSERT_EQ(controller_.Load(table), 1);
  ASSERT_TRUE(gate.WaitReached());

  // Stop must come before the gate opens; reopening first would let the load finish whole.
  controller_.Stop();
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  const int64_t shown = host_.RowCount();
  EXPECT_GE(shown, 100);
  // At least the 100 held rows are shown, but fewer than the table holds.
  EXPECT_LT(shown, big.rows);
  EXPECT_EQ(host_.Caption(), host_.Node(table).text + u"[" + platform::ToDecimal(shown) + u"]");
  // The finished load clears the stop request, so the next load below is whole.
  EXPECT_FALSE(host_.Session().StopRequested.load());
  // The next load is whole again.
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(table, big.rows));
}

TEST_P(RealStopTest, StopDuringAParseCutsOnlyTheNextLoad) {
  const BigTable& big = GetParam();
  const auto file = big.make(dir_);
  Gate gate;
  // The worker parks at this log line during the parse; ScriptFileDialog answers the dialog Open
  // raises with the probe's settings.
  host_.HoldAtLogLine(u" File is Parsing ", &gate);
  host_.ScriptFileDialog(ProbeSettings(file), true);
  host_.TranscribeRows(false);
  controller_.Open();
  ASSERT_TRUE(gate.WaitReached());

  controller_.Stop();
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  // The parse still completes despite the Stop.
  EXPECT_EQ(host_.Messages().back().request.text, kCompletion);
  const TreeItem table = FindObject(host_, kTablesGroup, big.table);
  // The pending stop request cuts the first load to zero rows and is then cleared, so the second
  // load shows every row.
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(table, 0));
  EXPECT_FALSE(host_.Session().StopRequested.load());
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(table, big.rows));
}

// Stop, then at once an Open of the file or a click, repeated until taken, with
// the real parser mid-walk. Run under AddressSanitizer or ThreadSanitizer, this
// shows any release or reuse of the parser under the stopped load.
TEST_P(RealStopTest, NewWorkWaitsForTheStoppedLoad) {
  const BigTable& big = GetParam();
  OpenReal(big.make(dir_));
  // Each round spins for 0 to 5 ms (round % 6) before Stop, so Stop lands at different points of
  // the walk; even rounds retry Open, odd rounds a click.
  for (int round = 0; round < 24; ++round) {
    const TreeItem table = FindObject(host_, kTablesGroup, big.table);
    ASSERT_NE(table, kNoTreeItem);
    host_.SelectTreeItem(table);
    ASSERT_EQ(controller_.Load(table), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(round % 6);
    while (std::chrono::steady_clock::now() < until) {
    }
    controller_.Stop();
    const bool open = round % 2 == 0;
    // Retries while the controller answers with the wait message; no new message or any other text
    // means the new work was taken.
    while (true) {
      const size_t before = host_.Messages().size();
      if (open) {
        controller_.Open();
      } else {
        host_.SelectTreeItem(table);
        controller_.Load(table);
      }
      const auto messages = host_.Messages();
      if (messages.size() == before || messages.back().request.text != u"Please wait for the running process.")
        break;
    }
    // Each round must settle before the next starts.
    ASSERT_TRUE(WaitUntilIdle(controller_));
  }
  // Whatever the rounds left behind, the file still loads whole.
  host_.Session().StopRequested.store(false);
  ASSERT_NO_FATAL_FAILURE(ExpectLoad(FindObject(host_, kTablesGroup, big.table), big.rows));
}

INSTANTIATE_TEST_SUITE_P(Formats, RealStopTest, ::testing::ValuesIn(kBigTables),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged files -------------------------------------------------------------------

struct DamageCase {
  const char* name;
  const char* source;  // under tests/data
  // Edits the byte image in place before it is written to disk.
  std::function<void(Bytes&)> damage;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedFileTest : public ::testing::TestWithParam<DamageCase>, public FileSession {};

TEST_P(DamagedFileTest, EveryClickEndsIdle) {
  const DamageCase& c = GetParam();
  // The damaged image is written to dir_ as damaged.db, so the source under tests/data stays
  // intact.
  Bytes image = ReadBytes(DataFile(c.source));
  c.damage(image);
  const auto file = dir_ / "damaged.db";
  WriteBytes(file, image);

  OpenReal(file);
  EXPECT_EQ(controller_.process().Busy.load(), 0);
  EXPECT_FALSE(host_.ProgressVisible());
  // Groups without an item are skipped; every object of the remaining groups is clicked.
  for (const TreeItem group : host_.Session().GroupItems) {
    if (group == kNoTreeItem) continue;
    for (const TreeItem item : host_.Node(group).children) {
      ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
      EXPECT_EQ(controller_.process().Busy.load(), 0);
      EXPECT_FALSE(host_.ProgressVisible());
      // A clean read ends with the usual line; one that met damage says so instead.
      const CString last = host_.LogLines().back();
      // A load that met damage logs a line starting with "Scanning process for folder: " and the
      // trimmed item name instead of the completion line.
      if (last.find(u"met damage: ") == CString::npos)
        EXPECT_EQ(last, u"Scanning process completed for folder: " + host_.Node(item).text);
      else
        EXPECT_EQ(last.rfind(u"Scanning process for folder: " + CString(TrimmedName(host_.Node(item).text)), 0), 0u)
            << U8(last);
    }
  }
}

// Halving by resize turns, for example, a 1,000,000 byte image into its first 500,000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedFileTest,
    ::testing::Values(
        DamageCase{"ChinookCutInHalf", "real/Chinook_Sqlite.sqlite",
                   [](Bytes& b) { b.resize(b.size() / 2); }},
        DamageCase{"ChinookWithNoiseAfterItsHeader", "real/Chinook_Sqlite.sqlite",
                   [](Bytes& b) { ThrowRandomBytes(b, 100, b.size(), 3000, 17); }},
        DamageCase{"ChinookWithNoiseInItsSchemaPage", "real/Chinook_Sqlite.sqlite",
                   [](Bytes& b) { ThrowRandomBytes(b, 100, 4096, 200, 5); }},
        DamageCase{"Format2WithNoiseAfterItsSignature", "format2/columns.db",
                   [](Bytes& b) { ThrowRandomBytes(b, 48, b.size(), 2000, 23); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
