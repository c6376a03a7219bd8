// "Save recovered database" and "Export table" in the window, end to end with real
// files and a scripted save dialog: the ribbon's buttons, the outputs and the
// Output pane, Stop, the refusals; and the save dialog itself (filters, the
// extension a typed name gets, the replace question).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <fstream>
#include <iterator>
#include <optional>

#include "viewer/ui/output_wnd.h"
#include "viewer/ui/save_dialog.h"
#include "viewer/ui/tests/main_window_harness.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::kParseDone;
using gui_testing::MainWindowHarness;
using testing_support::ReadBytes;
using testing_support::Sqlite;
using testing_support::TempDir;
using testing_support::WriteBytes;
namespace fs = std::filesystem;

// The box texts the tests match against: kWait is the refusal while another process runs,
// kCorrupted comes from reading the damaged file MakeDamagedBig builds, and kConfirmStop is the
// question that follows Stop.
const QString kWait = QStringLiteral("Please wait for the running process.");
const QString kCorrupted = QStringLiteral("File is corrupted");
const QString kConfirmStop = QStringLiteral("Are you sure to stop the running process?");

// Converts through the path's narrow string, so expected output lines and suggested names are
// built the same way the window is expected to print them.
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Reads the whole file in binary mode, so no newline translation touches the JSON text or the
// UTF-16LE bytes of the log.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted so that before and after snapshots compare equal regardless of directory order; any
// leftover output or temporary file shows up as an extra name.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two tables with 3 and 2 rows, which gives the 5 rows in 2 tables of the output line; items has a
// gap in its ids (1, 2, 4), a NULL name and code, and an empty blob, and notes has one value
// holding a comma.
fs::path MakeShop(const TempDir& dir) {
  const fs::path db = dir / "shop.db";
  Sqlite(db,
         "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, price REAL, code BLOB);"
         "INSERT INTO items VALUES (1, 'nail', 0.25, X'0A0B'), (2, NULL, 3.0, NULL), (4, 'saw', 12.5, X'');"
         "CREATE TABLE notes(body TEXT);"
         "INSERT INTO notes VALUES ('first'), ('second, with a comma');");
  return db;
}

// A table over many pages whose root's last child pointer leads past the end of
// the file: reading it shows "File is corrupted" once most rows have been read,
// then goes on. The box is the test's moment to press Stop mid-export.
fs::path MakeDamagedBig(const TempDir& dir) {
  const fs::path db = dir / "big.db";
  constexpr size_t kPageSize = 1024;
  // A 1024-byte page and 20000 rows spread the table over many pages, so its root is an interior
  // page with several children.
  Sqlite(db, "PRAGMA page_size = 1024; CREATE TABLE big(n INTEGER PRIMARY KEY, s TEXT);"
             "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 20000)"
             " INSERT INTO big SELECT i, 'value number ' || i FROM r;");
  const size_t root = std::stoul(Sqlite(db, "SELECT rootpage FROM sqlite_schema WHERE name = 'big';"));
  std::vector<uint8_t> bytes = ReadBytes(db);
  // Page numbers start at 1, so root page 2 begins at byte 1024.
  const size_t page = (root - 1) * kPageSize;
  EXPECT_EQ(bytes.at(page), 0x05) << "the root is an interior page";
  // An interior page's header stores its cell count big-endian at bytes 3 and 4; its 12-byte
  // header is followed by the array of 2-byte cell offsets.
  const size_t cells = (size_t{bytes[page + 3]} << 8) | bytes[page + 4];
  // The last entry of that array: with 3 cells it sits at page + 12 + 4, i.e. page + 16.
  const size_t pointer = page + 12 + 2 * (cells - 1);
  const size_t cell = page + ((size_t{bytes[pointer]} << 8) | bytes[pointer + 1]);
  // The cell starts with its 4-byte child page number; writing 00 FF FF FF there points that child
  // far past the end of the file.
  for (size_t i = 0; i < 4; ++i) bytes.at(cell + i) = i == 0 ? 0x00 : 0xFF;
  WriteBytes(db, bytes);
  return db;
}

// The window with a scripted save dialog: it records what it was asked and hands
// back `choice` (nullopt: Cancel).
class ExportWindow {
 public:
  // Each save command asks this runner instead of a real dialog; it logs the call and returns the
  // current choice, which stays nullopt (Cancel) until Choose is called and then carries over to
  // every later command.
  ExportWindow() {
    h.window().SetSaveDialogRunner([this](QWidget* parent, SaveKind kind, const QString& suggested) {
      calls.push_back({parent, kind, suggested});
      return choice;
    });
  }

  // Stores the path as UTF-16, the form SaveChoice holds; the format defaults to a database, as
  // Save recovered database needs.
  void Choose(const fs::path& path, ExportFormat format = ExportFormat::Database) {
    choice = SaveChoice{platform::Utf8ToUtf16(path.string()), format};
  }

  // Clicks the table's label and waits for its load: the table is then selected.
  void SelectTable(const QString& name) {
    QTreeWidgetItem* item = h.Object(kTablesGroup, name);
    ASSERT_NE(item, nullptr);
    h.ClickLabel(item);
    ASSERT_TRUE(h.WaitIdle());
  }

  QStringList OutputLines() { return h.window().Output()->Lines(); }

  struct Call {
    QWidget* parent;
    SaveKind kind;
    QString suggested;
  };
  MainWindowHarness h;
  std::optional<SaveChoice> choice;
  std::vector<Call> calls;
};

TEST(WindowExport, RibbonHasBothCommandsBesideOpen) {
  ExportWindow e;
  RibbonBar* ribbon = e.h.window().Ribbon();
  struct Command {
    int number;
    const char* text;
    const char* tooltip;
  };
  // Both commands must have text, tooltip, an icon, be enabled, and sit in the same panel as Open.
  for (const Command c : {Command{kSaveRecoveredCommand, "Save recovered database",
                                  "Write what was read to a new database file"},
                          Command{kExportTableCommand, "Export table",
                                  "Write the selected table as CSV, JSON or SQL"}}) {
    QToolButton* button = ribbon->Button(c.number);
    ASSERT_NE(button, nullptr) << c.number;
    EXPECT_EQ(button->text(), c.text);
    EXPECT_EQ(button->toolTip(), c.tooltip);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->parentWidget(), ribbon->Button(kOpenCommand)->parentWidget()) << "Open's panel";
  }
  // Left to right: Open, the two, Stop.
  const int open_x = ribbon->Button(kOpenCommand)->x();
  // Compares x positions, so the order Open, Save recovered database, Export table, Stop holds
  // whatever the widths are.
  EXPECT_LT(open_x, ribbon->Button(kSaveRecoveredCommand)->x());
  EXPECT_LT(ribbon->Button(kSaveRecoveredCommand)->x(), ribbon->Button(kExportTableCommand)->x());
  EXPECT_LT(ribbon->Button(kExportTableCommand)->x(), ribbon->Button(kStopCommand)->x());
}

TEST(WindowExport, BothCommandsWriteTheirFilesAndSaySoInTheOutputPane) {
  TempDir dir;
  const fs::path db = MakeShop(dir);
  ExportWindow e;
  BoxAnswerer answerer;
  e.h.OpenAndWait(db);

  const fs::path recovered = dir / "copy.db";
  e.Choose(recovered);
  e.h.Command(kSaveRecoveredCommand);
  ASSERT_TRUE(e.h.WaitIdle());

  ASSERT_EQ(e.calls.size(), 1u);
  EXPECT_EQ(e.calls[0].parent, &e.h.window());
  EXPECT_EQ(e.calls[0].kind, SaveKind::RecoveredDatabase);
  // The suggested name is derived from the input: shop.db in the same folder becomes
  // shop-recovered.db.
  EXPECT_EQ(e.calls[0].suggested, Q(dir / "shop-recovered.db"));
  // quote() and rowid make the comparison type-exact, so the id gap, the NULLs, the real 3.0 and
  // the empty blob must all survive the copy.
  const std::string select = "SELECT rowid, quote(id), quote(name), quote(price), quote(code) FROM items;";
  EXPECT_EQ(Sqlite(recovered, select), Sqlite(db, select));
  EXPECT_EQ(Sqlite(recovered, "SELECT count(*) FROM notes;"), "2\n");
  EXPECT_TRUE(e.OutputLines().contains("Table items: 3 rows written to " + Q(recovered)));
  EXPECT_TRUE(e.OutputLines().contains("Recovered database: 5 rows in 2 tables written to " + Q(recovered)));

  e.SelectTable("notes");
  const fs::path json = dir / "notes.json";
  e.Choose(json, ExportFormat::Json);
  e.h.Command(kExportTableCommand);
  ASSERT_TRUE(e.h.WaitIdle());

  ASSERT_EQ(e.calls.size(), 2u);
  EXPECT_EQ(e.calls[1].kind, SaveKind::Table);
  // The suggestion is notes.csv even though the scripted answer picks JSON, since the suggestion
  // is made before the dialog answers.
  EXPECT_EQ(e.calls[1].suggested, Q(dir / "notes.csv"));
  EXPECT_EQ(ReadText(json),
            "{\"columns\": [\"body\"], \"rows\": [\n  [\"first\"],\n  [\"second, with a comma\"]\n]}\n");
  EXPECT_EQ(e.OutputLines().last(), "Table notes: 2 rows written to " + Q(json));
  // The log file (UTF-16LE) has the lines too.
  e.h.log().Close();
  const std::string bytes = ReadText(platform::Utf16ToUtf8(e.h.log().LogFilePath()));
  // Two bytes per UTF-16 code unit: a log of 200 bytes holds 100 code units.
  const QString log = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size() / 2));
  EXPECT_TRUE(log.contains("Table notes: 2 rows written to " + Q(json)));
  EXPECT_TRUE(log.contains("Recovered database: 5 rows in 2 tables written to " + Q(recovered)));

  // Apart from the parse's completion box, neither command raised a box.
  EXPECT_EQ(answerer.texts(), std::vector<QString>{kParseDone}) << "no box besides the parse's";
  EXPECT_FALSE(e.h.window().Progress()->isVisible());
  EXPECT_FALSE(e.h.window().Ribbon()->Button(kStopCommand)->isEnabled());
}

struct StopCase {
  const char* name;
  int command;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class WindowExportStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(WindowExportStop, StopMidExportLeavesNoFile) {
  TempDir dir;
  const fs::path db = MakeDamagedBig(dir);
  ExportWindow e;
  CMainFrame& w = e.h.window();
  bool exporting = false;
  bool bar_shown = false;
  bool stop_enabled = false;
  // The Stop press happens inside the corrupted-file box, i.e. while the export is halfway through
  // its rows, and it checks that the bar and Stop were live at that moment.
  BoxAnswerer answerer([&](QMessageBox& box) {
    if (exporting && box.text() == kCorrupted) {
      bar_shown = w.Progress()->isVisible();
      stop_enabled = w.Ribbon()->Button(kStopCommand)->isEnabled();
      e.h.Command(kStopCommand);
    }
    return QMessageBox::NoButton;
  });
  e.h.OpenAndWait(db);
  // Export table needs a selected table; Save recovered database works on the whole file and needs
  // none.
  if (GetParam().command == kExportTableCommand) e.SelectTable("big");
  const std::vector<std::string> before = FolderNames(dir.path());
  const fs::path out = dir / "out.csv";
  e.Choose(out, ExportFormat::Csv);

  // Set only now so that any corrupted-file box raised while opening and parsing does not press
  // Stop.
  exporting = true;
  // Earlier boxes are counted so the checks below index only the boxes this command raised.
  const size_t boxes = answerer.seen().size();
  e.h.Command(GetParam().command);
  ASSERT_TRUE(e.h.WaitIdle());

  const std::vector<QString> texts = answerer.texts();
  // Exactly two new boxes: the corruption report, then the stop question that pressing Stop
  // raises.
  ASSERT_EQ(texts.size(), boxes + 2);
  EXPECT_EQ(texts[boxes], kCorrupted);
  EXPECT_EQ(texts[boxes + 1], kConfirmStop);
  EXPECT_TRUE(bar_shown);
  EXPECT_TRUE(stop_enabled);
  // A Stop must leave the folder as it was, with neither the output nor a partial temporary file.
  EXPECT_EQ(FolderNames(dir.path()), before) << "no output, no temporary file";
  EXPECT_EQ(e.OutputLines().last(), "Stopped: nothing written to " + Q(out));
  EXPECT_FALSE(w.Progress()->isVisible());
  EXPECT_FALSE(w.Ribbon()->Button(kStopCommand)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Commands, WindowExportStop,
                         ::testing::Values(StopCase{"SaveRecoveredDatabase", kSaveRecoveredCommand},
                                           StopCase{"ExportTable", kExportTableCommand}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowExport, RefusalsAreSaidInABox) {
  TempDir dir;
  const fs::path db = MakeShop(dir);
  // A link to the input, so the output check has to see through the link to the real file.
  fs::create_symlink(db, dir / "link.db");
  ExportWindow e;
  std::vector<QString> while_parsing;
  BoxAnswerer answerer([&](QMessageBox& box) {
    // The parse worker is still running while its completion box is open.
    if (box.text() == kParseDone && while_parsing.empty()) {
      const size_t before = answerer.seen().size();
      e.h.Command(kSaveRecoveredCommand);
      e.h.Command(kExportTableCommand);
      // Only the boxes raised by the two commands are recorded, picked out by their index range in
      // seen().
      for (size_t i = before; i < answerer.seen().size(); ++i) while_parsing.push_back(answerer.seen()[i].text);
    }
    return QMessageBox::NoButton;
  });

  // Before any file is open both commands are refused, and the dialog is not asked even though a
  // choice is set.
  e.Choose(dir / "out.db");
  e.h.Command(kSaveRecoveredCommand);
  e.h.Command(kExportTableCommand);
  e.h.OpenAndWait(db);
  e.h.Command(kExportTableCommand);  // nothing selected
  // The link resolves to the input, so the refusal names shop.db rather than link.db.
  e.Choose(dir / "link.db");
  e.h.Command(kSaveRecoveredCommand);
  e.SelectTable("items");
  // A CSV export onto the database file itself is refused the same way.
  e.Choose(db, ExportFormat::Csv);
  e.h.Command(kExportTableCommand);
  ASSERT_TRUE(e.h.WaitIdle());

  const QString same = "The file cannot be written: the output file is the input file " + Q(db);
  EXPECT_EQ(while_parsing, (std::vector<QString>{kWait, kWait}));
  EXPECT_EQ(answerer.texts(),
            (std::vector<QString>{"Please open a database file first.", "Please open a database file first.",
                                  kParseDone, kWait, kWait,
                                  "Please select a table in the objects tree to export.", same, same}));
  for (const gui_testing::SeenBox& box : answerer.seen()) EXPECT_EQ(box.format, Qt::PlainText);
  EXPECT_EQ(answerer.seen().back().icon, QMessageBox::Warning);
  // The earlier refusals come before the dialog; only the two same-as-input outputs got as far as
  // asking for a path.
  EXPECT_EQ(e.calls.size(), 2u) << "the dialog only for the two outputs that are the input";
  // No command wrote anything: out.db never appears.
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"link.db", "shop.db"}));
}

// --- the save dialog ---------------------------------------------------------------------

TEST(SaveDialog, FiltersFollowTheKindAndTheSuggestedName) {
  TempDir dir;
  CSaveDialog database(SaveKind::RecoveredDatabase, Q(dir / "a-recovered.db"));
  EXPECT_EQ(database.nameFilters(), QStringList{"SQLite database (*.db *.sqlite *.sqlite3)"});
  EXPECT_EQ(database.defaultSuffix(), "db");
  EXPECT_EQ(database.ChosenFormat(), ExportFormat::Database);
  EXPECT_EQ(database.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(database.testOption(QFileDialog::DontConfirmOverwrite));

  // The suggested name's extension picks the filter, here JSON, and with it the default suffix and
  // format.
  CSaveDialog table(SaveKind::Table, Q(dir / "t.json"));
  EXPECT_EQ(table.nameFilters(), (QStringList{"CSV (*.csv)", "JSON (*.json)", "SQL script (*.sql)"}));
  EXPECT_EQ(table.selectedNameFilter(), "JSON (*.json)");
  EXPECT_EQ(table.defaultSuffix(), "json");
  EXPECT_EQ(table.ChosenFormat(), ExportFormat::Json);
}

struct ReplaceCase {
  const char* name;
  QMessageBox::StandardButton answer;
  bool chosen;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class SaveDialogReplace : public ::testing::TestWithParam<ReplaceCase> {};

// A name typed without an extension gets the chosen filter's before the dialog
// asks about replacing, so the question is about the file that will be written.
TEST_P(SaveDialogReplace, TypedNameGetsTheFilterExtensionBeforeTheReplaceQuestion) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  const fs::path existing = dir / "people.sql";
  // An existing people.sql makes the replace question come up only once the typed name has gained
  // the .sql extension.
  std::ofstream(existing) << "old";
  std::vector<QString> asked;
  BoxAnswerer answerer([&](QMessageBox& box) {
    asked.push_back(box.text());
    return c.answer;
  });
  // The suggested people.csv starts the dialog on the CSV filter, so two Down keys reach SQL
  // script.
  CSaveDialog dialog(SaveKind::Table, Q(dir / "people.csv"));
  auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(types, nullptr);
  ASSERT_NE(name, nullptr);
  // Runs once exec() has started its event loop, so the dialog is shown while it is driven.
  QTimer::singleShot(0, &dialog, [&] {
    // CSV to SQL script, as the keyboard picks a filter.
    QTest::keyClick(types, Qt::Key_Down);
    QTest::keyClick(types, Qt::Key_Down);
    name->setText(QStringLiteral("people"));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog hides its accept()
    // Answered No, the dialog stays open.
    if (dialog.isVisible()) dialog.reject();
  });
  dialog.exec();

  // Exactly one question, and it names people.sql, not the bare typed name.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].contains("people.sql")) << asked[0].toStdString();
  const std::optional<SaveChoice> choice = dialog.Choice();
  // Yes yields the existing file's path in SQL format; No leaves no choice, as the later reject
  // did.
  ASSERT_EQ(choice.has_value(), c.chosen);
  if (c.chosen) {
    EXPECT_EQ(platform::Utf16ToUtf8(choice->path), existing.string());
    EXPECT_EQ(choice->format, ExportFormat::Sql);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveDialogReplace,
                         ::testing::Values(ReplaceCase{"Yes", QMessageBox::Yes, true},
                                           ReplaceCase{"No", QMessageBox::No, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
