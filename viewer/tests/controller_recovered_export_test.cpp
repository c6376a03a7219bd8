// The recovered rows get out of the window as they get out of quorlex-cli: "Save
// recovered database" writes what `recover` writes (compared table by table with
// sqlite3), and "Export table" on a recovered or lost-and-found item writes what
// `rows --recovered` writes.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every table of `db`, its statement and its rows with their types: equal texts
// mean equal databases.
std::string Contents(const fs::path& db) {
  std::string all = Sqlite(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY type, name;");
  std::stringstream names(Sqlite(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name;"));
  for (std::string name; std::getline(names, name);) {
    const std::string columns = Sqlite(db, "SELECT group_concat('quote(\"' || name || '\")', ' || ''|'' || ') "
                                           "FROM pragma_table_info('" + name + "');");
    all += name + ":\n" + Sqlite(db, "SELECT rowid, " + columns.substr(0, columns.size() - 1) + " FROM \"" +
                                         name + "\" ORDER BY rowid;");
  }
  return all;
}

// item: 300 rows, every third deleted (secure_delete off). b and c: the same shape,
// both roots zeroed after writing, so that their leaves fit both and go to lost and
// found.
class RecoveredExport : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = dir_ / "found.db";
    Sqlite(input_, R"(PRAGMA page_size=1024; PRAGMA secure_delete=OFF;
CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT, price REAL);
CREATE TABLE b(id INTEGER PRIMARY KEY, word TEXT, qty INTEGER);
CREATE TABLE c(k INTEGER PRIMARY KEY, label TEXT, amount INTEGER);
CREATE INDEX item_by_name ON item(name);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<300)
INSERT INTO item SELECT i, 'item ' || i, i * 1.5 FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<200)
INSERT INTO b SELECT i, 'word ' || i, i * 3 FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<200)
INSERT INTO c SELECT i, 'label ' || i, i * 5 FROM s;
DELETE FROM item WHERE id % 3 = 0;
)");
    Bytes image = ReadBytes(input_);
    for (const char* table : {"b", "c"}) {
      const auto root = static_cast<uint32_t>(std::stoul(
          Sqlite(input_, std::string("SELECT rootpage FROM sqlite_master WHERE name='") + table + "';")));
      std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((root - 1) * 1024), 1024, 0);
    }
    WriteBytes(input_, image);
    host_.TranscribeRows(false);
    OpenAndWait(host_, controller_, ProbeSettings(input_));
  }

  void Export(SaveKind kind, const fs::path& path, ExportFormat format) {
    host_.ScriptSaveDialog(SaveChoice{platform::Utf8ToUtf16(path.string()), format});
    if (kind == SaveKind::RecoveredDatabase)
      controller_.SaveRecoveredDatabase();
    else
      controller_.ExportTable();
    ASSERT_TRUE(WaitUntilIdle(controller_));
  }

  TempDir dir_;
  RecordingHost host_;
  FileSettings app_settings_;
  SessionController controller_{host_, app_settings_};
  fs::path input_;
};

TEST_F(RecoveredExport, SaveRecoveredDatabaseWritesWhatRecoverWrites) {
  const fs::path window = dir_ / "window.db", cli = dir_ / "cli.db";
  Export(SaveKind::RecoveredDatabase, window, ExportFormat::Database);
  std::string log;
  for (const CString& line : host_.LogLines()) log += U8(line) + "\n";
  ASSERT_TRUE(fs::exists(window)) << log;
  // The zeroed roots are damage: recover says so in its status.
  ASSERT_EQ(RunCli({"recover", input_.string(), cli.string()}), 3);

  const std::string written = Contents(window);
  EXPECT_EQ(written, Contents(cli));
  EXPECT_EQ(Sqlite(window, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name;"),
            "b\nc\nitem\nitem__recovered\nlost_and_found_1\n");
  // The deleted rows, with where they were found.
  EXPECT_GE(std::stoi(Sqlite(window, "SELECT count(*) FROM item__recovered WHERE origin LIKE '%deleted%' "
                                     "AND CAST(substr(name, 6) AS INTEGER) % 3 = 0 "
                                     "AND price = CAST(substr(name, 6) AS INTEGER) * 1.5;")),
            50);
  EXPECT_EQ(Sqlite(window, "SELECT count(*) FROM lost_and_found_1;"), "400\n");
  EXPECT_EQ(Sqlite(window, "PRAGMA integrity_check;"), "ok\n");
  const CString where = platform::Utf8ToUtf16(window.string());
  const std::vector<CString> lines = host_.LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Table lost_and_found_1: 400 rows written to " + where),
            lines.end());
}

struct RecoveredItemCase {
  const char* name;
  bool lost_and_found;  // else the recovered rows of item
  ExportFormat format;
  const char* stem;             // the suggested file name, without ".csv"
  const char* extension;        // of the name the dialog answers
  std::vector<std::string> cli;  // the rows command's arguments after FILE
};

void PrintTo(const RecoveredItemCase& c, std::ostream* out) { *out << c.name; }

class RecoveredItemExport : public RecoveredExport, public ::testing::WithParamInterface<RecoveredItemCase> {};

TEST_P(RecoveredItemExport, WritesWhatRowsRecoveredWrites) {
  const RecoveredItemCase& c = GetParam();
  TreeItem item = kNoTreeItem;
  if (c.lost_and_found) {
    const std::vector<TreeItem> sets = host_.Node(host_.Session().LostAndFoundItem).children;
    ASSERT_EQ(sets.size(), 1u);
    item = sets[0];
  } else {
    const std::vector<TreeItem> children = host_.Node(FindObject(host_, kTablesGroup, u"item")).children;
    ASSERT_EQ(children.size(), 1u);
    item = children[0];
  }
  host_.SelectTreeItem(item);
  const fs::path out = dir_ / (std::string(c.stem) + c.extension);
  Export(SaveKind::Table, out, c.format);

  std::vector<std::string> args{"rows", input_.string()};
  args.insert(args.end(), c.cli.begin(), c.cli.end());
  std::string expected;
  ASSERT_EQ(RunCli(args, &expected), 0);
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_EQ(ReadText(out), expected);
  ASSERT_EQ(host_.SaveDialogCalls().size(), 1u);
  EXPECT_EQ(U8(host_.SaveDialogCalls()[0].suggested), (dir_ / (std::string(c.stem) + ".csv")).string());
  EXPECT_TRUE(host_.Messages().size() == 1) << "only the parse's completion box";
}

INSTANTIATE_TEST_SUITE_P(
    Items, RecoveredItemExport,
    ::testing::Values(
        RecoveredItemCase{"TableCsv", false, ExportFormat::Csv, "item__recovered", ".csv", {"item", "--recovered"}},
        RecoveredItemCase{"TableJsonWithOrigins", false, ExportFormat::Json, "item__recovered", ".json",
                          {"item", "--recovered", "--format", "json"}},
        RecoveredItemCase{"LostAndFoundSql", true, ExportFormat::Sql, "lost_and_found_1", ".sql",
                          {"lost_and_found_1", "--format", "sql"}}),
    [](const ::testing::TestParamInfo<RecoveredItemCase>& info) { return std::string(info.param.name); });

}  // namespace
