// "Save recovered database" and "Export table" through the controller, over real
// files made by the sqlite3 program: what the outputs hold (read back by sqlite3),
// Stop, the output that is the input, replacing a file, and the refusals.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "tests/support/controller_harness.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Values that a lossy path would change: a whole-number real in a REAL column,
// 17-digit and 64-bit numbers, a blob with a zero byte, an empty blob, NULL next to
// the text "NULL", a text the CSV must quote, a non-ASCII text, a gap in the row ids.
constexpr char kDatabaseSql[] =
    "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, score REAL, photo BLOB, note);"
    "INSERT INTO people VALUES(1, 'Ann', 2.0, X'00FF10', NULL);"
    "INSERT INTO people VALUES(2, 'say \"hi\", Bob', 0.30000000000000004, X'', 'NULL');"
    "INSERT INTO people VALUES(7, 'Zoë', -1.5e300, NULL, 9223372036854775807);"
    "CREATE TABLE tags(tag TEXT NOT NULL, weight INTEGER);"
    "INSERT INTO tags VALUES('red', 1), ('blue', -2);"
    "CREATE INDEX tags_by_weight ON tags(weight);"
    "CREATE VIEW names AS SELECT name FROM people;";

// Every column of `table` quoted by the engine, by row id: equal texts mean equal
// row ids, types and values.
std::string QuotedRows(const fs::path& db, const std::string& table, const std::string& columns) {
  // For columns "a,b" this builds "SELECT rowid, quote(a), quote(b) FROM t ORDER BY rowid;".
  // quote() keeps types apart in the text, so an integer 2 and a real 2.0, a NULL and the text
  // 'NULL', or an empty blob and an empty text never compare equal.
  std::string select = "SELECT rowid";
  std::stringstream names(columns);
  // getline splits the list at commas only, so a column name given here cannot contain a comma.
  for (std::string column; std::getline(names, column, ',');) select += ", quote(" + column + ")";
  return Sqlite(db, select + " FROM " + table + " ORDER BY rowid;");
}

std::string ReadText(const fs::path& file) {
  // Binary mode returns the bytes exactly, CR LF included, because the CSV and JSON checks compare
  // them byte for byte.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& file, const std::string& text) {
  // The temporary stream truncates any file already there and closes at the end of the statement.
  std::ofstream(file, std::ios::binary) << text;
}

// The names in a folder, sorted: what an export left behind.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before two listings are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

// A line counts only if it matches whole; a line that merely starts with the text does not count.
bool HasLine(const std::vector<CString>& lines, std::u16string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The recording view that holds the worker at the first progress position at or
// past a threshold, so a test can act while an export is surely under way.
class ProgressGatedHost : public GatedHost {
 public:
  // Takes the lock because the test thread sets the hold while the worker may be reporting
  // progress at the same moment.
  void HoldAtProgress(uint64_t threshold, Gate* gate) {
    std::lock_guard lock(hold_mutex_);
    threshold_ = threshold;
    gate_ = gate;
  }
  void SetProgressPosition(uint64_t position) override {
    GatedHost::SetProgressPosition(position);
    Gate* gate = nullptr;
    {
      std::lock_guard lock(hold_mutex_);
      // exchange clears the gate, so only the first position at or past the threshold holds the
      // worker; later positions pass straight through.
      if (gate_ != nullptr && position >= threshold_) gate = std::exchange(gate_, nullptr);
    }
    // Arrive is called after the lock is released, so the test thread can still take the mutex
    // while the worker is held.
    if (gate != nullptr) gate->Arrive();
  }

 private:
  std::mutex hold_mutex_;
  uint64_t threshold_ = 0;
  Gate* gate_ = nullptr;
};

class ExportTest : public ::testing::Test {
 protected:
  // The input is always a.db in the temporary folder. It is kept in input_ so outputs can be
  // compared with it and the same-file cases can point back at it.
  void Open(const std::string& sql = kDatabaseSql) {
    input_ = dir_ / "a.db";
    OpenAndWait(host_, controller_, MakeDatabase(input_, sql));
  }

  // Selects the table `name` in the tree, as a click on it would (no load).
  void SelectTable(std::u16string_view name) {
    // Selecting without Load leaves the list empty, so the exports here work from the tree's
    // selection and not from rows already shown.
    const TreeItem item = FindObject(host_, kTablesGroup, name);
    ASSERT_NE(item, kNoTreeItem);
    host_.SelectTreeItem(item);
  }

  void Run(SaveKind kind) {
    if (kind == SaveKind::RecoveredDatabase)
      controller_.SaveRecoveredDatabase();
    else
      controller_.ExportTable();
  }

  // Runs the command with the dialog answering `path` (in `format`) and waits.
  void Export(SaveKind kind, const fs::path& path, ExportFormat format = ExportFormat::Database) {
    // The answer is scripted before Run, because the command asks for the path as it starts.
    host_.ScriptSaveDialog(SaveChoice{platform::Utf8ToUtf16(path.string()), format});
    Run(kind);
    // Waits for the worker the command started; a refused or cancelled command leaves the
    // controller idle at once.
    ASSERT_TRUE(WaitUntilIdle(controller_));
  }

  std::vector<CString> Boxes() const {
    // Gathers every box text since the test began, the parse's completion box included, which is
    // why tests count boxes from a baseline.
    std::vector<CString> texts;
    for (const auto& message : host_.Messages()) texts.push_back(message.request.text);
    return texts;
  }

  TempDir dir_;
  ProgressGatedHost host_;
  FileSettings app_settings_;
  // Declared after host_ and app_settings_, which it is built from, so both exist before it is
  // constructed and outlive it.
  SessionController controller_{host_, app_settings_};
  fs::path input_;
};

// --- what the outputs hold ---------------------------------------------------------

TEST_F(ExportTest, RecoveredDatabaseHoldsEveryTableAsTheEngineReadsIt) {
  Open();
  const fs::path out = dir_ / "out.db";
  Export(SaveKind::RecoveredDatabase, out);

  ASSERT_TRUE(fs::exists(out));
  // The engine's quoted view of every cell must match the input's, row id by row id.
  EXPECT_EQ(QuotedRows(out, "people", "id,name,score,photo,note"),
            QuotedRows(input_, "people", "id,name,score,photo,note"));
  // A whole-number real such as 2.0 must stay real and not come back as an integer.
  EXPECT_EQ(Sqlite(out, "SELECT typeof(score) FROM people ORDER BY id;"), "real\nreal\nreal\n");
  EXPECT_EQ(QuotedRows(out, "tags", "tag,weight"), QuotedRows(input_, "tags", "tag,weight"));
  // The index and the view are written back too, alongside the tables.
  EXPECT_EQ(Sqlite(out, "SELECT name FROM sqlite_schema WHERE type IN ('index', 'view') ORDER BY name;"),
            "names\ntags_by_weight\n");
  EXPECT_EQ(Sqlite(out, "PRAGMA integrity_check;"), "ok\n");

  const auto calls = host_.SaveDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, SaveKind::RecoveredDatabase);
  // The suggested path sits next to the input and uses its stem with "-recovered.db", so a.db
  // becomes a-recovered.db.
  EXPECT_EQ(U8(calls[0].suggested), (dir_ / "a-recovered.db").string());

  const auto lines = host_.LogLines();
  const CString where = platform::Utf8ToUtf16(out.string());
  EXPECT_TRUE(HasLine(lines, u"Table people: 3 rows written to " + where));
  EXPECT_TRUE(HasLine(lines, u"Table tags: 2 rows written to " + where));
  // 5 rows in 2 tables is people's 3 plus tags' 2; the summary line comes last, after one line for
  // each table.
  EXPECT_EQ(lines.back(), u"Recovered database: 5 rows in 2 tables written to " + where);
  EXPECT_EQ(Boxes().size(), 1u) << "only the parse's completion box";
  // The bar spans the tables and ends full.
  EXPECT_EQ(host_.ProgressRange(), 2 * 1000u);
  EXPECT_EQ(host_.ProgressPosition(), host_.ProgressRange());
  EXPECT_FALSE(host_.ProgressVisible());
  EXPECT_TRUE(controller_.IsIdle());
}

TEST_F(ExportTest, RecoveredDatabaseOfAFormat2File) {
  OpenAndWait(host_, controller_, Format2Settings("basic.db"));
  const fs::path out = dir_ / "out.db";
  Export(SaveKind::RecoveredDatabase, out);

  // The expected text shows a doubled quote inside a text, a non-ASCII text, an empty text and a
  // NULL, each kept apart.
  EXPECT_EQ(Sqlite(out, "SELECT id, quote(name) FROM t ORDER BY rowid;"),
            "1|'O''Brien'\n2|'abc'\n3|'café'\n4|''\n5|NULL\n");
}

struct TableFormatCase {
  const char* name;
  ExportFormat filter;  // chosen in the dialog
  const char* file;     // the name typed
  std::string expected;  // empty: the file is an SQL script, loaded and compared instead
};

void PrintTo(const TableFormatCase& c, std::ostream* out) { *out << c.name; }

class TableFormatTest : public ExportTest, public ::testing::WithParamInterface<TableFormatCase> {};

TEST_P(TableFormatTest, WritesTheSelectedTableTyped) {
  const TableFormatCase& c = GetParam();
  Open();
  SelectTable(u"people");
  const fs::path out = dir_ / c.file;
  Export(SaveKind::Table, out, c.filter);

  ASSERT_TRUE(fs::exists(out));
  // An SQL script is run into a fresh database by sqlite3 and read back, since the test does not
  // fix the script's exact wording.
  if (c.expected.empty()) {
    const fs::path loaded = dir_ / "loaded.db";
    Sqlite(loaded, ReadText(out));
    EXPECT_EQ(QuotedRows(loaded, "people", "id,name,score,photo,note"),
              QuotedRows(input_, "people", "id,name,score,photo,note"));
  } else {
    // CSV and JSON are compared byte for byte. In the CSV a blob is hex, an empty blob is "" while
    // NULL is an empty field, and a value holding quotes or a comma is quoted with its quotes
    // doubled.
    EXPECT_EQ(ReadText(out), c.expected);
  }
  // The suggestion is the table's name with .csv, in the input's folder, whatever format is chosen
  // afterwards.
  EXPECT_EQ(U8(host_.SaveDialogCalls().at(0).suggested), (dir_ / "people.csv").string());
  EXPECT_EQ(host_.LogLines().back(), u"Table people: 3 rows written to " + platform::Utf8ToUtf16(out.string()));
  EXPECT_FALSE(host_.ProgressVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TableFormatTest,
    ::testing::Values(
        TableFormatCase{"Csv", ExportFormat::Csv, "people.csv",
                        "id,name,score,photo,note\r\n"
                        "1,Ann,2.0,00ff10,\r\n"
                        "2,\"say \"\"hi\"\", Bob\",0.30000000000000004,\"\",NULL\r\n"
                        "7,Zoë,-1.5e+300,,9223372036854775807\r\n"},
        TableFormatCase{"Json", ExportFormat::Json, "people.json",
                        "{\"columns\": [\"id\", \"name\", \"score\", \"photo\", \"note\"], \"rows\": [\n"
                        "  [1, \"Ann\", 2.0, {\"blob\": \"00ff10\"}, null],\n"
                        "  [2, \"say \\\"hi\\\", Bob\", 0.30000000000000004, {\"blob\": \"\"}, \"NULL\"],\n"
                        "  [7, \"Zoë\", -1.5e+300, null, 9223372036854775807]\n"
                        "]}\n"},
        TableFormatCase{"Sql", ExportFormat::Sql, "people.sql", ""},
        // A typed extension wins over the filter left chosen.
        TableFormatCase{"ExtensionOverFilter", ExportFormat::Csv, "people.SQL", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, TableNameFromTheFileStaysInsideTheFolderWhenSuggested) {
  // The table's name looks like a relative path leading out of the folder.
  Open("CREATE TABLE \"../../etc/x\"(a); INSERT INTO \"../../etc/x\" VALUES(1);");
  SelectTable(u"\"../../etc/x\"");
  // A nullopt answer is a cancelled dialog, since only the suggestion is under test here.
  host_.ScriptSaveDialog(std::nullopt);
  controller_.ExportTable();

  const auto calls = host_.SaveDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  const fs::path suggested(U8(calls[0].suggested));
  // The suggested file must sit directly in the input's folder, and its name must hold no
  // separator or parent step.
  EXPECT_EQ(suggested.parent_path(), dir_.path());
  EXPECT_EQ(suggested.filename().string(), "_._.._etc_x.csv");
  EXPECT_TRUE(controller_.IsIdle()) << "a cancelled dialog starts nothing";
}

// --- Stop -----------------------------------------------------------------------------

struct StopCase {
  const char* name;
  SaveKind kind;
  bool file_exists;  // a file stands under the chosen name before
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopExportTest : public ExportTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopExportTest, StoppedExportLeavesNothingUnderTheChosenName) {
  const StopCase& c = GetParam();
  // 60000 rows make the export run long enough to pass progress position 100 while it can still be
  // stopped.
  Open("CREATE TABLE big(a INTEGER, b TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
       " INSERT INTO big SELECT i, printf('row %d of many', i) FROM n;");
  SelectTable(u"big");
  const fs::path out = dir_ / "out.data";
  // With file_exists set, the old contents must survive the stop untouched.
  if (c.file_exists) WriteText(out, "what was there");
  const std::vector<std::string> before = FolderNames(dir_.path());

  Gate gate;
  // The worker is held at the first progress position of 100 or more, so Stop arrives while the
  // export is surely under way.
  host_.HoldAtProgress(100, &gate);
  host_.ScriptSaveDialog(SaveChoice{platform::Utf8ToUtf16(out.string()), ExportFormat::Csv});
  Run(c.kind);
  ASSERT_TRUE(gate.WaitReached());
  EXPECT_TRUE(host_.ProgressVisible());
  controller_.Stop();  // confirmed with Yes
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  EXPECT_EQ(FolderNames(dir_.path()), before) << "no output, no temporary file";
  if (c.file_exists) {
    EXPECT_EQ(ReadText(out), "what was there");
  }
  EXPECT_TRUE(HasLine(host_.LogLines(), u"Stopped: nothing written to " + platform::Utf8ToUtf16(out.string())));
  EXPECT_FALSE(host_.ProgressVisible());
  EXPECT_FALSE(host_.Session().StopRequested.load()) << "the next operation starts afresh";

  // The next export runs to its end.
  Export(c.kind, out, ExportFormat::Csv);
  // After the stop, an export to the same path runs to its end and replaces any file there,
  // including the one kept through the stop.
  EXPECT_NE(ReadText(out), "what was there");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopExportTest,
                         ::testing::Values(StopCase{"Database", SaveKind::RecoveredDatabase, false},
                                           StopCase{"DatabaseOverAFile", SaveKind::RecoveredDatabase, true},
                                           StopCase{"Table", SaveKind::Table, false},
                                           StopCase{"TableOverAFile", SaveKind::Table, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the output that is the input ------------------------------------------------------

struct SameFileCase {
  const char* name;
  SaveKind kind;
  // The output path made for the input file `input` in `folder`.
  fs::path (*make)(const fs::path& folder, const fs::path& input);
};

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

fs::path SamePath(const fs::path&, const fs::path& input) { return input; }
// Reaches the input through a subfolder and "..", so the path differs as text yet names the same
// file.
fs::path ThroughDots(const fs::path& folder, const fs::path& input) {
  fs::create_directory(folder / "sub");
  return folder / "sub" / ".." / input.filename();
}
fs::path ThroughSymlink(const fs::path& folder, const fs::path& input) {
  // A symbolic link has its own name and points at the input.
  fs::create_symlink(input, folder / "link.db");
  return folder / "link.db";
}
fs::path ThroughHardLink(const fs::path& folder, const fs::path& input) {
  // A hard link is a second name for the very same file, with no link to follow, and the output
  // must still be treated as the input.
  fs::create_hard_link(input, folder / "hard.db");
  return folder / "hard.db";
}

class SameFileTest : public ExportTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, OutputThatIsTheInputIsRefused) {
  const SameFileCase& c = GetParam();
  Open();
  SelectTable(u"people");
  // The input's bytes are taken first, to show that the refused export left it unchanged.
  const std::vector<uint8_t> bytes = ReadBytes(input_);
  const fs::path out = c.make(dir_.path(), input_);
  const size_t lines = host_.LogLines().size();

  Export(c.kind, out, ExportFormat::Csv);

  const std::vector<CString> boxes = Boxes();
  // Two boxes: the parse's completion box and the refusal.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(U8(boxes.back()).rfind("The file cannot be written: the output file is the input file ", 0), 0u)
      << U8(boxes.back());
  EXPECT_EQ(host_.Messages().back().request.icon, MessageIcon::Exclamation);
  EXPECT_EQ(host_.LogLines().size(), lines) << "nothing started";
  EXPECT_EQ(ReadBytes(input_), bytes);
  EXPECT_TRUE(controller_.IsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SameFileTest,
    ::testing::Values(SameFileCase{"DatabaseSamePath", SaveKind::RecoveredDatabase, &SamePath},
                      SameFileCase{"DatabaseThroughSymlink", SaveKind::RecoveredDatabase, &ThroughSymlink},
                      SameFileCase{"DatabaseThroughHardLink", SaveKind::RecoveredDatabase, &ThroughHardLink},
                      SameFileCase{"TableSamePath", SaveKind::Table, &SamePath},
                      SameFileCase{"TableThroughDots", SaveKind::Table, &ThroughDots},
                      SameFileCase{"TableThroughSymlink", SaveKind::Table, &ThroughSymlink}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a failed write -------------------------------------------------------------------

struct FailureCase {
  const char* name;
  SaveKind kind;
  const char* box_start;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class WriteFailureTest : public ExportTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriteFailureTest, FailureIsSaidInABoxAndTheLog) {
  const FailureCase& c = GetParam();
  Open();
  SelectTable(u"people");
  // The parent folder does not exist, so the write fails with the system's error text.
  const fs::path out = dir_ / "no such folder" / "out.csv";

  Export(c.kind, out, ExportFormat::Csv);

  const auto messages = host_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  const std::string box = U8(messages.back().request.text);
  // The box starts with the command's own text and carries the system's reason; the same text is
  // also the last log line.
  EXPECT_EQ(box.rfind(c.box_start, 0), 0u) << box;
  EXPECT_NE(box.find("No such file or directory"), std::string::npos) << box;
  EXPECT_EQ(messages.back().request.icon, MessageIcon::Exclamation);
  EXPECT_EQ(host_.LogLines().back(), messages.back().request.text);
  EXPECT_FALSE(host_.ProgressVisible());
  EXPECT_TRUE(controller_.IsIdle());
  // Only the input is left in the folder, because the failed write leaves no partial or temporary
  // file.
  EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"a.db"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteFailureTest,
    ::testing::Values(FailureCase{"Database", SaveKind::RecoveredDatabase,
                                  "The recovered database could not be written: "},
                      FailureCase{"Table", SaveKind::Table, "The table could not be exported: "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- replacing a file --------------------------------------------------------------------

TEST_F(ExportTest, ExistingFileIsReplacedOnceTheDialogHasConfirmedIt) {
  Open();
  SelectTable(u"tags");
  const fs::path csv = dir_ / "tags.csv";
  const fs::path db = dir_ / "old.db";
  // Both targets exist beforehand: one is a CSV with other text, the other a database with a table
  // of its own.
  WriteText(csv, "old contents\n");
  Sqlite(db, "CREATE TABLE stale(x); INSERT INTO stale VALUES(1);");

  Export(SaveKind::Table, csv, ExportFormat::Csv);
  Export(SaveKind::RecoveredDatabase, db);

  // The CSV holds only the export and the database only the recovered tables: the old table is
  // gone rather than merged.
  EXPECT_EQ(ReadText(csv), "tag,weight\r\nred,1\r\nblue,-2\r\n");
  EXPECT_EQ(Sqlite(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name;"), "people\ntags\n");
  // No box asked about replacing, because the save dialog's answer stands as the confirmation.
  EXPECT_EQ(Boxes().size(), 1u) << "only the parse's completion box";
}

// --- refusals ------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  SaveKind kind;
  bool open_file;
  // What is selected in the tree: "<root>", "<tables>", "<index>" (the first), or "".
  std::u16string_view selection;
  std::u16string_view box;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusalTest : public ExportTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedWithABoxBeforeAnyDialog) {
  const RefusalCase& c = GetParam();
  if (c.open_file) Open();
  if (!c.selection.empty()) {
    TreeItem item = kNoTreeItem;
    // Picks the item that RefusalCase names: the tree's first top-level item, the tables group, or
    // the first child of the indexes group.
    if (c.selection == u"<root>")
      item = host_.TopLevelItems().at(0);
    else if (c.selection == u"<tables>")
      item = host_.Session().GroupItems[kTablesGroup];
    else if (const auto indexes = host_.Node(host_.Session().GroupItems[kIndexesGroup]).children; !indexes.empty())
      item = indexes.front();
    ASSERT_NE(item, kNoTreeItem);
    host_.SelectTreeItem(item);
  }
  const size_t boxes_before = Boxes().size();
  // The dialog is scripted, so a dialog shown by mistake would write out.csv and the check on the
  // file below would catch it.
  host_.ScriptSaveDialog(SaveChoice{platform::Utf8ToUtf16((dir_ / "out.csv").string()), ExportFormat::Csv});

  Run(c.kind);

  // Each refusal comes before the save dialog is asked for, leaving the controller idle with no
  // file written.
  EXPECT_TRUE(host_.SaveDialogCalls().empty());
  const std::vector<CString> boxes = Boxes();
  ASSERT_EQ(boxes.size(), boxes_before + 1);
  EXPECT_EQ(boxes.back(), c.box);
  EXPECT_TRUE(controller_.IsIdle());
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"DatabaseWithoutFile", SaveKind::RecoveredDatabase, false, u"",
                    u"Please open a database file first."},
        RefusalCase{"TableWithoutFile", SaveKind::Table, false, u"", u"Please open a database file first."},
        RefusalCase{"NothingSelected", SaveKind::Table, true, u"",
                    u"Please select a table in the objects tree to export."},
        RefusalCase{"RootSelected", SaveKind::Table, true, u"<root>",
                    u"Please select a table in the objects tree to export."},
        RefusalCase{"GroupSelected", SaveKind::Table, true, u"<tables>",
                    u"Please select a table in the objects tree to export."},
        RefusalCase{"IndexSelected", SaveKind::Table, true, u"<index>",
                    u"Please select a table in the objects tree to export."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportTest, CommandsAreRefusedWhileAnExportRuns) {
  // 20000 rows keep the export still running when it is held at position 100.
  Open("CREATE TABLE big(a);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
       " INSERT INTO big SELECT i FROM n;");
  const TreeItem big = FindObject(host_, kTablesGroup, u"big");
  host_.SelectTreeItem(big);
  Gate gate;
  host_.HoldAtProgress(100, &gate);
  const fs::path out = dir_ / "big.csv";
  host_.ScriptSaveDialog(SaveChoice{platform::Utf8ToUtf16(out.string()), ExportFormat::Csv});
  controller_.ExportTable();
  ASSERT_TRUE(gate.WaitReached());

  // Four commands come while the export runs: two exports, an Open and a click's Load. Each is
  // refused with the wait box, and Load returns 0 for it.
  const size_t boxes_before = Boxes().size();
  controller_.SaveRecoveredDatabase();
  controller_.ExportTable();
  controller_.Open();
  EXPECT_EQ(controller_.Load(big), 0);
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  const std::vector<CString> boxes = Boxes();
  ASSERT_EQ(boxes.size(), boxes_before + 4);
  for (size_t i = boxes_before; i < boxes.size(); ++i) EXPECT_EQ(boxes[i], u"Please wait for the running process.");
  // Only the running export's dialog was shown, so no refused command got as far as asking for a
  // path.
  EXPECT_EQ(host_.SaveDialogCalls().size(), 1u);
  // The running export was not disturbed.
  EXPECT_EQ(Sqlite(dir_ / "check.db", ".import --csv " + out.string() + " t\nSELECT count(*) FROM t;"), "20000\n");
}

}  // namespace
