// quorlex-cli objects and sql, as a user runs them: the listing against what the
// engine's own schema table holds, the SQL text of every index, view and trigger,
// name matching, and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/json_value.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DataFile;
using testing_support::JsonValue;
using testing_support::ParseJson;
using testing_support::ReadBytes;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;
using testing_support::WriteBytes;

// The closing line a successful parse writes to standard error; ListObjects and several status
// cases expect standard error to be exactly this text.
const std::string kDone =
    "Quorlex v18.0: Scanning process for selected file has been completed successfully.\n";

// Keeps only the pieces that a separator ends, so anything after the last separator is dropped:
// Split("a,b", ',') gives {"a"}, while Split("a,b,", ',') gives {"a", "b"}. An empty text gives no
// pieces.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t at; (at = text.find(separator, begin)) != std::string::npos; begin = at + 1)
    parts.push_back(text.substr(begin, at - begin));
  return parts;
}

// One row of the engine's schema table, with its bare name and the SQL text exactly as stored.
struct EngineObject {
  std::string name;
  std::string sql;
};

// kind -> objects, as the engine lists them (automatic indexes have no SQL and
// are not shown).
std::map<std::string, std::vector<EngineObject>> EngineSchema(const fs::path& db) {
  // Fields are joined with char(31) and each row ends with char(30), so SQL that spans lines (such
  // as `back view`) stays in one record. Rows with a NULL sql are filtered out here.
  const std::string out = Sqlite(db,
                                 "SELECT type || char(31) || name || char(31) || sql || char(30) "
                                 "FROM sqlite_master WHERE sql IS NOT NULL;",
                                 "-readonly -noheader -list");
  std::map<std::string, std::vector<EngineObject>> schema;
  // The shell ends each row with a newline after char(30), so every record after the first begins
  // with '\n'. The text after the last char(30) is only that newline, and Split drops it.
  for (std::string record : Split(out, '\x1e')) {
    if (!record.empty() && record.front() == '\n') record.erase(0, 1);
    // The appended separator makes Split keep the SQL field. A record that yields anything other
    // than type, name and sql is skipped.
    const std::vector<std::string> fields = Split(record + '\x1f', '\x1f');
    if (fields.size() == 3) schema[fields[0]].push_back({fields[1], fields[2]});
  }
  return schema;
}

// Strips spaces, tabs, carriage returns and newlines from both ends; an empty or all-blank text
// gives "".
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The object name an item text starts with, without its quotes.
std::string NameOfItem(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return trimmed;
  const char open = trimmed[0];
  const char close = open == '[' ? ']' : open;
  // A quoted name runs to the next matching close ('[' pairs with ']'): "[tr 2]" gives "tr 2" and
  // "\"u 2\"" gives "u 2". With no close, the rest of the text after the opening quote is
  // returned.
  if (open == '[' || open == '"' || open == '`') {
    const size_t end = trimmed.find(close, 1);
    return trimmed.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  // A bare name ends at the first space: "partial ON t" gives "partial", and a text without spaces
  // is returned whole.
  return trimmed.substr(0, trimmed.find(' '));
}

// One entry of `objects --json`. `name` is the item text as the command prints it, quotes and
// spacing included, and `entry` is the object's position in its kind's catalog list.
struct Listed {
  std::string kind, name;
  int entry;
};

// Requires exit status 0 and standard error exactly kDone. These are EXPECTs, so parsing still
// goes ahead after a failure. std::stoi throws if an entry is not numeric.
std::vector<Listed> ListObjects(const fs::path& db) {
  std::string out, err;
  EXPECT_EQ(RunCli({"objects", db.string(), "--json"}, &out, &err), 0) << err;
  EXPECT_EQ(err, kDone);
  std::vector<Listed> listed;
  for (const JsonValue& object : ParseJson(out).items)
    listed.push_back({object["kind"].text, object["name"].text, std::stoi(object["entry"].text)});
  return listed;
}

// --- engine-made files --------------------------------------------------------------------

const char kSchema[] = R"sql(
CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT, checksum TEXT, unique_id INT);
CREATE TABLE "quoted table" ("first name" TEXT, [Order#] INTEGER);
CREATE TABLE [bracket name] ([Id] INTEGER NOT NULL, CONSTRAINT [PK_b] PRIMARY KEY ([Id]));
CREATE TABLE wr (k INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;
CREATE TABLE counter (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT UNIQUE);
CREATE INDEX i1 ON t1(name);
CREATE UNIQUE INDEX "u 2" ON counter(v, id);
CREATE VIEW v1 AS SELECT * FROM t1;
CREATE VIEW `back view`
AS SELECT name FROM t1;
CREATE TRIGGER tr1 AFTER INSERT ON t1 BEGIN INSERT INTO counter(v) VALUES (new.name); END;
CREATE TRIGGER [tr 2] BEFORE DELETE ON t1 BEGIN SELECT 1; END;
)sql";

struct FileCase {
  const char* name;
  std::string pragmas;  // empty with `fixture` set
  size_t prefix;        // bytes of other data in front of the database
  const char* fixture = nullptr;
};

// Makes gtest print the case's name rather than its raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Parameterized over FileCase. The non-parameterized TESTs below share this name as their suite.
class ObjectsCommandTest : public ::testing::TestWithParam<FileCase> {};

// Every object the engine holds is listed once, group by group, with an entry
// that leads `sql` to exactly the text the engine stored for it.
TEST_P(ObjectsCommandTest, ListsWhatTheEngineHoldsAndShowsItsSql) {
  const FileCase& c = GetParam();
  TempDir dir;
  // A copy of a shared fixture: the engine's read locks on it would keep other
  // tests running at the same time out of it.
  const fs::path engine_db = dir / "engine.db";
  if (c.fixture != nullptr)
    fs::copy_file(DataFile(c.fixture), engine_db);
  else
    Sqlite(engine_db, c.pragmas + "BEGIN;" + kSchema + "COMMIT;");
  // The command reads `db`, which may be the prefixed copy, while EngineSchema always reads the
  // unprefixed `engine_db`. The expectations therefore come from the same database bytes without
  // the filler.
  fs::path db = engine_db;
  if (c.prefix > 0) {
    db = dir / "prefixed.db";
    std::vector<uint8_t> bytes(c.prefix, 0x5A);
    const std::vector<uint8_t> database = ReadBytes(engine_db);
    bytes.insert(bytes.end(), database.begin(), database.end());
    WriteBytes(db, bytes);
  }
  const auto engine = EngineSchema(engine_db);
  const std::vector<Listed> listed = ListObjects(db);

  // Group order, then each kind's names and entries.
  const std::vector<std::string> kinds = {"table", "index", "view", "trigger"};
  // Maps each listed kind to its place in `kinds`. A kind outside the four maps to 4, past the
  // last group, so the sortedness check requires every table first, then indexes, views and
  // triggers.
  std::vector<size_t> group_of;
  for (const Listed& object : listed)
    group_of.push_back(std::find(kinds.begin(), kinds.end(), object.kind) - kinds.begin());
  EXPECT_TRUE(std::is_sorted(group_of.begin(), group_of.end()));
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    // The multisets keep duplicate names. Because `entries` is a set, two objects of one kind that
    // share an entry make it smaller than `names`, which fails the size check below.
    std::multiset<std::string> expected_names, names;
    std::set<int> entries;
    // A kind the engine does not hold, for example triggers in a fixture without any, leaves
    // `expected_names` empty, so the command must list none of it.
    const auto it = engine.find(kind);
    if (it != engine.end())
      for (const EngineObject& object : it->second) expected_names.insert(object.name);
    for (const Listed& object : listed) {
      if (object.kind != kind) continue;
      // The engine's name column holds the bare name, so the item text is reduced with NameOfItem
      // before comparing.
      names.insert(NameOfItem(object.name));
      entries.insert(object.entry);
    }
    EXPECT_EQ(names, expected_names);
    // Entries index the catalog list of the kind, each object its own. (An index
    // leaves one statement per column in its list, so entries need not be dense.)
    EXPECT_EQ(entries.size(), names.size());
    // Only a lower bound is checked, since entries may skip numbers.
    if (!entries.empty()) {
      EXPECT_GE(*entries.begin(), 0);
    }
  }

  for (const Listed& object : listed) {
    // Tables are skipped because the sql command takes only index, view and trigger (see
    // TableIsNoSqlKind).
    if (object.kind == "table") continue;
    SCOPED_TRACE(object.name);
    // at() throws if the engine holds no object of this kind.
    const auto& candidates = engine.at(object.kind);
    const auto match =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const EngineObject& e) { return e.name == NameOfItem(object.name); });
    ASSERT_NE(match, candidates.end());
    std::string out, err;
    // The trimmed item text is passed as the name, quotes and trailing words included, so `sql`
    // must accept a name in the form `objects` prints it.
    ASSERT_EQ(RunCli({"sql", db.string(), object.kind, Trim(object.name)}, &out, &err), 0) << err;
    ASSERT_FALSE(out.empty());
    // The command prints the stored SQL followed by one newline, which is removed before the
    // comparison.
    ASSERT_EQ(out.back(), '\n');
    out.pop_back();
    // Every statement whole, an index's included.
    EXPECT_EQ(out, match->sql);
  }
}

// Covers three text encodings, page sizes from 512 to 65536, a database behind 100 bytes of other
// data, and a real fixture.
INSTANTIATE_TEST_SUITE_P(
    Files, ObjectsCommandTest,
    ::testing::Values(FileCase{"Utf8", "PRAGMA page_size=4096;", 0},
                      FileCase{"Utf16le", "PRAGMA page_size=1024; PRAGMA encoding='UTF-16le';", 0},
                      FileCase{"Utf16be", "PRAGMA page_size=512; PRAGMA encoding='UTF-16be';", 0},
                      FileCase{"Pages65536", "PRAGMA page_size=65536;", 0},
                      FileCase{"BehindOtherData", "PRAGMA page_size=1024;", 100},
                      FileCase{"Chinook", "", 0, "real/Chinook_Sqlite.sqlite"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text listing must match the JSON listing in the same order, one line per object: kind, entry
// and item text separated by tabs.
TEST(ObjectsCommandTest, TextListingHasKindEntryAndItemText) {
  TempDir dir;
  const fs::path db = dir / "db";
  Sqlite(db, "CREATE TABLE \"a b\"(x); CREATE VIEW v AS SELECT 1;");
  std::string out, err;
  ASSERT_EQ(RunCli({"objects", db.string()}, &out, &err), 0) << err;
  std::string expected;
  for (const Listed& object : ListObjects(db))
    expected += object.kind + "\t" + std::to_string(object.entry) + "\t" + object.name + "\n";
  EXPECT_EQ(out, expected);
  // The quoted table name keeps its double quotes in the item text.
  EXPECT_NE(out.find("\"a b\""), std::string::npos);
}

// A virtual table's rows come from its shadow tables: counted by objects, listed
// by rows, written by recover as a plain table; the engine's values throughout.
TEST(ObjectsCommandTest, VirtualTablesGiveTheRowsTheirShadowTablesKeep) {
  TempDir dir;
  const fs::path db = dir / "db";
  Sqlite(db,
         "CREATE VIRTUAL TABLE f USING fts5(a, b, tokenize=porter);"
         "INSERT INTO f VALUES ('x y', 'z'), ('w', NULL), ('', 'q');"
         "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"
         "INSERT INTO r VALUES (4, 0.25, 1.5), (9, -2, 8);");
  std::string out, err;
  ASSERT_EQ(RunCli({"objects", db.string(), "--json"}, &out, &err), 0) << err;
  // The JSON is matched as literal text, so key order, spacing and the item text's leading space
  // must all be exactly as shown.
  EXPECT_NE(out.find("\"name\": \" f\", \"entry\": 0, \"columns\": 2, \"rows\": 3}"), std::string::npos) << out;
  EXPECT_NE(out.find("\"name\": \" r\", \"entry\": 6, \"columns\": 3, \"rows\": 2}"), std::string::npos) << out;

  for (const char* table : {"f", "r"}) {
    SCOPED_TRACE(table);
    ASSERT_EQ(RunCli({"rows", db.string(), table, "--format", "csv"}, &out, &err), 0) << err;
    const std::string engine = Sqlite(db, std::string("SELECT * FROM ") + table + ";", "-readonly -csv -header");
    // Rows come from the shadow tables, yet they must line up with the engine's own CSV output for
    // the virtual table, header included.
    EXPECT_EQ(testing_support::OutputLines(out), testing_support::OutputLines(engine));
  }

  const fs::path copy = dir / "copy.db";
  ASSERT_EQ(RunCli({"recover", db.string(), copy.string()}, &out, &err), 0) << err;
  // rowid is included for the fts5 table so the recovered copy must keep each row's rowid as well
  // as its values.
  EXPECT_EQ(Sqlite(copy, "SELECT rowid, * FROM f; SELECT * FROM r;", "-readonly -list"),
            Sqlite(db, "SELECT rowid, * FROM f; SELECT * FROM r;", "-readonly -list"));
  // In the copy, `f` is an ordinary table rather than a virtual one.
  EXPECT_EQ(Sqlite(copy, "SELECT type FROM sqlite_master WHERE name = 'f';", "-readonly -list"), "table\n");
}

// --- sql: name matching -------------------------------------------------------------------

struct NameCase {
  // The case's label, used as the test name.
  const char* name;
  std::vector<std::string> args;  // after FILE
  int status;
  // For status 0 this is the whole of standard output; otherwise it is a prefix of the last line
  // of standard error.
  std::string out;                // standard output, or the start of standard error
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SqlCommandTest : public ::testing::TestWithParam<NameCase> {};

// One database holds every quoting form, a view and a trigger that share a name, a partial index
// and a single-quoted trigger name.
TEST_P(SqlCommandTest, FindsTheObjectByItsName) {
  const NameCase& c = GetParam();
  TempDir dir;
  const fs::path db = dir / "names.db";
  Sqlite(db,
         "CREATE TABLE t(a, b);"
         "CREATE VIEW [br v] AS SELECT a FROM t;"
         "CREATE VIEW \"dq v\" AS SELECT b FROM t;"
         "CREATE VIEW `bt v` AS SELECT a, b FROM t;"
         "CREATE VIEW same AS SELECT 1;"
         "CREATE TRIGGER same AFTER INSERT ON t BEGIN SELECT 2; END;"
         "CREATE INDEX partial ON t(a) WHERE b IS NOT NULL;"
         "CREATE TRIGGER 'sq' AFTER DELETE ON t BEGIN SELECT 3; END;");
  // The case's arguments follow the file, so a missing or extra operand reaches the command
  // unchanged.
  std::vector<std::string> args = {"sql", db.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string out, err;
  EXPECT_EQ(RunCli(args, &out, &err), c.status);
  // Standard output is compared whole, including the single trailing newline after the stored SQL.
  if (c.status == 0)
    EXPECT_EQ(out, c.out);
  else
    EXPECT_EQ(err.substr(err.find_last_of('\n', err.size() - 2) + 1).substr(0, c.out.size()),
              c.out);
}

// Status 1 means the object is not found; status 2 means a usage error, such as a table or unknown
// kind or a missing name. Every returned SQL is the stored text, with its original quoting, plus a
// newline.
INSTANTIATE_TEST_SUITE_P(
    Names, SqlCommandTest,
    ::testing::Values(
        NameCase{"Brackets", {"view", "[br v]"}, 0, "CREATE VIEW [br v] AS SELECT a FROM t\n"},
        NameCase{"BracketsRemoved", {"view", "br v"}, 0, "CREATE VIEW [br v] AS SELECT a FROM t\n"},
        NameCase{"DoubleQuotesRemoved", {"view", "dq v"}, 0,
                 "CREATE VIEW \"dq v\" AS SELECT b FROM t\n"},
        NameCase{"BackquotesRemoved", {"view", "bt v"}, 0,
                 "CREATE VIEW `bt v` AS SELECT a, b FROM t\n"},
        NameCase{"KindChoosesBetweenEqualNames", {"trigger", "same"}, 0,
                 "CREATE TRIGGER same AFTER INSERT ON t BEGIN SELECT 2; END\n"},
        NameCase{"ViewOfTheSameName", {"view", "same"}, 0, "CREATE VIEW same AS SELECT 1\n"},
        // The engine takes any quoting of a name, and its letters in any case.
        NameCase{"OtherQuotesNameTheSameView", {"view", "\"br v\""}, 0,
                 "CREATE VIEW [br v] AS SELECT a FROM t\n"},
        NameCase{"NameInOtherCase", {"view", "BR V"}, 0, "CREATE VIEW [br v] AS SELECT a FROM t\n"},
        NameCase{"IndexByItsBareName", {"index", "partial"}, 0,
                 "CREATE INDEX partial ON t(a) WHERE b IS NOT NULL\n"},
        NameCase{"IndexByItsItemText", {"index", "partial ON t"}, 0,
                 "CREATE INDEX partial ON t(a) WHERE b IS NOT NULL\n"},
        NameCase{"SingleQuotedTrigger", {"trigger", "sq"}, 0,
                 "CREATE TRIGGER 'sq' AFTER DELETE ON t BEGIN SELECT 3; END\n"},
        NameCase{"NoSuchObject", {"view", "missing"}, 1, "quorlex-cli: no view named missing"},
        NameCase{"TableIsNoSqlKind", {"table", "t"}, 2, "quorlex-cli: KIND"},
        NameCase{"UnknownKind", {"views", "same"}, 2, "quorlex-cli: KIND"},
        NameCase{"MissingName", {"view"}, 2, "usage:"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- exit statuses --------------------------------------------------------------------------

struct StatusCase {
  // The case's label, used as the test name.
  const char* name;
  std::function<void(const fs::path&)> make;  // null: the file does not exist
  // Only an argument that equals "FILE" is replaced; any other argument is passed as written.
  std::vector<std::string> args;              // "FILE" stands for the file
  int status;
  std::string err;  // standard error exactly
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class CommandStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Each case gets a fresh directory, so without `make` the path never exists.
TEST_P(CommandStatusTest, ExitsAsDocumented) {
  const StatusCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir / "file.db";
  if (c.make) c.make(file);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg == "FILE" ? file.string() : arg);
  std::string out, err;
  EXPECT_EQ(RunCli(args, &out, &err), c.status);
  // For status 2, only the "usage:" start of standard error is checked, and `err` is not used.
  if (c.status == 2)
    EXPECT_EQ(err.substr(0, 6), "usage:");
  else
    EXPECT_EQ(err, c.err);
}

// Creates a healthy database with one table and one view named v, the view that the sql cases ask
// for.
void MakeDatabase(const fs::path& file) {
  Sqlite(file, "CREATE TABLE t(a); CREATE VIEW v AS SELECT a FROM t;");
}

// A format 3 header whose page-size field is 0 and nothing else.
void MakeZeroPageSize(const fs::path& file) {
  // The page-size bytes stay zero, as does every byte not written below. std::copy writes the
  // signature's 15 characters without a terminator, so the byte after them stays zero.
  std::vector<uint8_t> bytes(2048, 0);
  const std::string signature = "SQLite format 3";
  std::copy(signature.begin(), signature.end(), bytes.begin());
  bytes[59] = 1;
  WriteBytes(file, bytes);
}

// A database whose schema page's b-tree header is overwritten: damaged, but the
// file opens and the parse runs to its end.
void MakeDamaged(const fs::path& file) {
  // The twelve bytes right after the 100-byte file header, at the start of page 1, are overwritten
  // with 0xEE.
  MakeDatabase(file);
  std::vector<uint8_t> bytes = ReadBytes(file);
  std::fill(bytes.begin() + 100, bytes.begin() + 112, uint8_t{0xEE});
  WriteBytes(file, bytes);
}

// Both lines are expected, in this order, for a file of 700 'x' bytes.
const std::string kProbeTooShort =
    "Quorlex v18.0: File Format not supported, please select file again\n"
    "Quorlex v18.0: Version cannot be detected.Please select the version to continue\n";

// Covers a missing file, an undetected format, a page size of zero, a format 2 fixture that
// parses, healthy runs, and usage errors that exit 2.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CommandStatusTest,
    ::testing::Values(
        StatusCase{"ObjectsMissingFile", nullptr, {"objects", "FILE"}, 1,
                   "Quorlex v18.0: Please select valid database file.\n"},
        StatusCase{"SqlMissingFile", nullptr, {"sql", "FILE", "view", "v"}, 1,
                   "Quorlex v18.0: Please select valid database file.\n"},
        StatusCase{"ObjectsNotDetected",
                   [](const fs::path& f) { WriteBytes(f, std::vector<uint8_t>(700, 'x')); },
                   {"objects", "FILE"}, 1, kProbeTooShort},
        StatusCase{"SqlNotDetected",
                   [](const fs::path& f) { WriteBytes(f, std::vector<uint8_t>(700, 'x')); },
                   {"sql", "FILE", "view", "v"}, 1, kProbeTooShort},
        StatusCase{"ObjectsPageSizeZero", MakeZeroPageSize, {"objects", "FILE", "--json"}, 1,
                   "Can't be parsed: There is an error to open Database file\n"},
        StatusCase{"ObjectsFormat2", [](const fs::path& f) {
                     fs::copy_file(DataFile("format2/basic.db"), f);
                   },
                   {"objects", "FILE"}, 0, kDone},
        StatusCase{"ObjectsHealthy", MakeDatabase, {"objects", "FILE"}, 0, kDone},
        StatusCase{"SqlHealthy", MakeDatabase, {"sql", "FILE", "view", "v"}, 0, kDone},
        StatusCase{"ObjectsNoFileOperand", nullptr, {"objects"}, 2, ""},
        StatusCase{"ObjectsUnknownSwitch", MakeDatabase, {"objects", "FILE", "--csv"}, 2, ""},
        StatusCase{"SqlTakesNoJson", MakeDatabase, {"sql", "FILE", "view", "v", "--json"}, 2, ""},
        StatusCase{"SqlTooManyOperands", MakeDatabase, {"sql", "FILE", "view", "v", "w"}, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged file still runs to the end: its objects, the damage named on standard
// error with a closing line that says so, then exit status 3.
TEST(CommandStatusTest, DamagedFileRunsToTheEndWithStatusThree) {
  TempDir dir;
  const fs::path file = dir / "damaged.db";
  MakeDamaged(file);
  std::string out, err;
  // Status 3 means the parse ended but met damage.
  EXPECT_EQ(RunCli({"objects", file.string(), "--json"}, &out, &err), 3);
  // The success line must not appear when damage was met.
  EXPECT_EQ(err.find(kDone), std::string::npos) << err;
  const std::string closing = "quorlex-cli: The read met damage: 1 page could not be read.\n";
  ASSERT_GE(err.size(), closing.size());
  // The damage summary must be the very last line of standard error.
  EXPECT_EQ(err.substr(err.size() - closing.size()), closing);
  // Standard output still begins a JSON array of whatever objects were read.
  EXPECT_EQ(out.front(), '[');
}

}  // namespace
