// The Query pane in the window: a statement run on the worker over what was read,
// its typed result in the grid with the list's texts, refusals that change nothing,
// Stop, the recovered tables, and the editor's colours.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>

#include "tests/support/damage_maker.h"
#include "viewer/ui/output_wnd.h"
#include "viewer/ui/query_pane.h"
#include "viewer/ui/query_result_model.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/sql_highlighter.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/value_pane.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::ReadBytes;
using testing_support::Sqlite;
using testing_support::TempDir;

// Hashes the file's whole contents, so tests can show a file is unchanged byte for byte. It
// returns an empty array when the file cannot be opened.
QByteArray Md5(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(in.readAll(), QCryptographicHash::Md5).toHex();
}

// The members are built in declaration order and destroyed in reverse, so the harness goes before
// the answerer and the temporary directory. answerer_ records the message boxes the window raises;
// its seen() list is read in the Stop test.
class QueryPaneTest : public testing::Test {
 protected:
  // A failed ASSERT here returns from Open only: the test is marked failed but its body goes on.
  void Open(const std::filesystem::path& file) {
    h_.OpenAndWait(file);
    h_.Command(kQueryCommand);
    ASSERT_TRUE(h_.window().QueryDock()->isVisible());
  }
  QueryPane& Pane() { return *h_.window().Query(); }
  QueryResultModel& Result() { return *Pane().Model(); }
  // Types `sql`, runs it with Ctrl+Enter and waits for its end.
  void Run(const QString& sql) {
    Pane().Editor()->setPlainText(sql);
    QTest::keyClick(Pane().Editor(), Qt::Key_Return, Qt::ControlModifier);
    // Waits up to 20 seconds for the worker to finish, then for the window to go idle, so the
    // status, grid and Output lines are final before anything is checked.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Pane().IsRunning(); }, 20000));
    ASSERT_TRUE(h_.WaitIdle());
  }
  QString Status() { return Pane().StatusLine()->text(); }
  // Failure messages are flagged by the status label's "error" property. An unset property reads
  // as false.
  bool StatusIsError() { return Pane().StatusLine()->property("error").toBool(); }
  QStringList OutputLines() { return h_.window().Output()->Lines(); }

  TempDir dir_;
  BoxAnswerer answerer_;
  MainWindowHarness h_;
};

TEST_F(QueryPaneTest, TypedResultShowsTheListsTextsAndGoesToValueCopyAndExport) {
  const auto db = dir_ / "t.db";
  Sqlite(db,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, i INT, r REAL, s TEXT, b BLOB, n);"
         "INSERT INTO t VALUES(1, 7, 2.5, 'x y', x'00ff', NULL);"
         "INSERT INTO t VALUES(2, -3, 1e20, 'two', x'', NULL);");
  Open(db);
  // The tester is attached before any statement runs, so every row and column change the run makes
  // is checked, and the first inconsistency fails the test.
  QAbstractItemModelTester checker{&Result(), QAbstractItemModelTester::FailureReportingMode::Fatal};
  // Columns 0 to 4 hold the values and 5 to 9 their typeof texts, so value column c has its type
  // at c + 5.
  Run("SELECT i, r, s, b, n, typeof(i), typeof(r), typeof(s), typeof(b), typeof(n) FROM t ORDER BY id");
  EXPECT_EQ(Status(), "2 rows");
  EXPECT_FALSE(StatusIsError());
  ASSERT_EQ(Result().rowCount(), 2);
  ASSERT_EQ(Result().columnCount(), 10);
  EXPECT_EQ(Result().headerData(5, Qt::Horizontal).toString(), "typeof(i)");

  // One value column of result row 0: the type the model must report and the typeof text expected
  // at column + 5.
  struct Cell {
    int column;
    ValueType type;
    const char16_t* typeof_text;
  };
  const Cell cells[] = {{0, ValueType::Integer, u"integer"}, {1, ValueType::Real, u"real"},
                        {2, ValueType::Text, u"text"},       {3, ValueType::Blob, u"blob"},
                        {4, ValueType::Null, u"null"}};
  // The list's texts of the same row, loaded from the table.
  h_.ClickLabel(h_.Object(kTablesGroup, "t"));
  ASSERT_TRUE(h_.WaitIdle());
  RecordListModel& list = *h_.window().RecordModel();
  // The list does not show rows in id order, so the row whose id is 1 is searched for; -1 left
  // over means it was not found.
  int list_row = -1;
  for (int r = 0; r < list.ListRowCount(); ++r)
    if (list.CellText(r, 0) == u"1") list_row = r;
  ASSERT_GE(list_row, 0);
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(Result().CellType(0, c.column), c.type);
    EXPECT_EQ(Result().CellText(0, c.column + 5), c.typeof_text);
    // The table's column 0 is id, which the query did not select, so query column c lines up with
    // list column c + 1.
    EXPECT_EQ(Result().CellText(0, c.column), list.CellText(list_row, c.column + 1));
    const QModelIndex cell = Result().index(0, c.column);
    const bool number = c.type == ValueType::Integer || c.type == ValueType::Real;
    // Only numbers carry an alignment role and only NULL carries a font role.
    EXPECT_EQ(cell.data(Qt::TextAlignmentRole).isValid(), number);
    EXPECT_EQ(cell.data(Qt::FontRole).isValid(), c.type == ValueType::Null);
  }
  // Reals show in fixed notation with six decimals, so 1e20 becomes 100000000000000000000.000000,
  // and 2.5 becomes 2.500000 in the selection text below.
  EXPECT_EQ(Result().CellText(1, 1), u"100000000000000000000.000000");

  // Making a grid cell current feeds the Value pane, whose summary names the column and its type.
  Pane().Grid()->setCurrentIndex(Result().index(0, 1));
  const QString summary = h_.window().ListTools()->Values()->Summary()->text();
  EXPECT_TRUE(summary.startsWith("Column r: real")) << summary.toStdString();

  // Rows 0 and 1, columns 0 to 2. SelectionText joins cells with tabs and rows with newlines, and
  // ends with a newline.
  Pane().Grid()->selectionModel()->select(QItemSelection(Result().index(0, 0), Result().index(1, 2)),
                                          QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(Pane().SelectionText(), "7\t2.500000\tx y\n-3\t100000000000000000000.000000\ttwo\n");

  // Export through the table export's dialog, the format from the chosen filter.
  const auto json = dir_ / "result.json";
  // The runner stands in for the save dialog. It checks that the table kind is asked for with a
  // name ending in query.csv, then answers with a JSON path, so the format written comes from the
  // answer, not from the suggested name.
  h_.window().SetSaveDialogRunner([&](QWidget*, SaveKind kind, const QString& suggested) {
    EXPECT_EQ(kind, SaveKind::Table);
    EXPECT_TRUE(suggested.endsWith("query.csv")) << suggested.toStdString();
    return std::optional<SaveChoice>(SaveChoice{platform::Utf8ToUtf16(json.string()), ExportFormat::Json});
  });
  Pane().ExportButton()->click();
  const std::vector<uint8_t> written = ReadBytes(json);
  const std::string text(written.begin(), written.end());
  // Integers and reals are written as JSON numbers and text is quoted. A blob becomes an object
  // holding its bytes in hex, and NULL becomes null.
  EXPECT_NE(text.find("[7, 2.5, \"x y\", {\"blob\": \"00ff\"}, null, \"integer\""), std::string::npos) << text;
  // Never onto the file read.
  const QByteArray before = Md5(db);
  QString error;
  // Exporting onto the very file that was read must fail with a message, and the file's hash must
  // not change.
  EXPECT_FALSE(Pane().ExportResult(QString::fromStdString(db.string()), ExportFormat::Sql, error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(Md5(db), before);

  // The statements run are the history, newest first; Ctrl+Up brings them back.
  Run("SELECT 1");
  // The first statement and SELECT 1 are both in the history, newest at index 0. After two Ctrl+Up
  // presses the editor holds the earlier statement.
  ASSERT_GE(Pane().History()->count(), 2);
  EXPECT_EQ(Pane().History()->itemData(0).toString(), "SELECT 1");
  QTest::keyClick(Pane().Editor(), Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(Pane().Editor(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_TRUE(Pane().Editor()->toPlainText().startsWith("SELECT i, r, s"));

  // Closed, the pane comes back with its key.
  h_.window().QueryDock()->close();
  ASSERT_FALSE(h_.window().QueryDock()->isVisible());
  // The shortcut goes to the main window, so the window must be active first; Ctrl+Shift+Q then
  // shows the closed dock again.
  h_.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h_.window()));
  QTest::keyClick(&h_.window(), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(h_.window().QueryDock()->isVisible());
}

TEST_F(QueryPaneTest, RefusedOrFailedStatementsSayWhyAndLeaveTheFileAlone) {
  const auto db = dir_ / "t.db";
  Sqlite(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
  const QByteArray before = Md5(db);
  Open(db);
  struct Case {
    QString sql;
    QString message;
  };
  // The cases are refused for starting with a word other than a reading one, for holding two
  // statements, for a WITH that writes, and for a second statement after the first. The last case
  // is the engine's own error, passed through.
  const Case cases[] = {
      {"INSERT INTO t VALUES(2)", "A query may only read the tables: a statement must begin with SELECT, WITH, VALUES or EXPLAIN."},
      {"SELECT 1; SELECT 2", "Only one statement can be run at a time."},
      {"WITH x AS (SELECT 1) DELETE FROM t", "A query may only read the tables: it cannot change a table."},
      {"SELECT * FROM t; ATTACH 'x.db' AS x", "Only one statement can be run at a time."},
      {"SELECT nosuch FROM t", "no such column: nosuch"},
  };
  // Every message must appear in the status with the error flag, and in Output prefixed "Query: ".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql.toStdString());
    Run(c.sql);
    EXPECT_EQ(Status(), c.message);
    EXPECT_TRUE(StatusIsError());
    EXPECT_TRUE(OutputLines().contains("Query: " + c.message));
  }
  // After the refusals a reading statement still runs, and the file's hash is the one taken before
  // opening.
  Run("SELECT count(*) FROM t");
  EXPECT_EQ(Result().CellText(0, 0), u"1");
  EXPECT_EQ(Md5(db), before);
}

TEST_F(QueryPaneTest, StopEndsARunawayStatementAndTheWindowWaitsForIt) {
  const auto db = dir_ / "t.db";
  Sqlite(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);");
  Open(db);
  // The recursive CTE has no bound, so the statement only ends when it is stopped.
  Pane().Editor()->setPlainText("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n");
  Pane().RunButton()->click();
  ASSERT_TRUE(Pane().IsRunning());
  EXPECT_FALSE(Pane().RunButton()->isEnabled());
  // The short wait lets the worker start. Refresh then recomputes the ribbon, where Stop must be
  // enabled while the statement runs.
  QTest::qWait(200);
  h_.window().Refresh();
  EXPECT_TRUE(h_.window().Ribbon()->Action(kStopCommand)->isEnabled());
  // A load waits for the statement, as for any running work.
  h_.ClickLabel(h_.Object(kTablesGroup, "t"));
  // Clicking a table while the statement runs raises the wait message, which the answerer records;
  // the statement keeps running.
  EXPECT_TRUE(QTest::qWaitFor([this] { return !answerer_.seen().empty(); }, 5000));
  EXPECT_EQ(answerer_.seen().back().text, "Please wait for the running process.");
  ASSERT_TRUE(Pane().IsRunning());

  Pane().StopButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !Pane().IsRunning(); }, 5000));
  // Stopping is not an error: the message carries no error flag. Once idle, Stop is disabled again
  // and a new statement runs.
  EXPECT_EQ(Status(), "The query was stopped.");
  EXPECT_FALSE(StatusIsError());
  ASSERT_TRUE(h_.WaitIdle());
  EXPECT_FALSE(h_.window().Ribbon()->Action(kStopCommand)->isEnabled());
  Run("SELECT a FROM t");
  EXPECT_EQ(Status(), "1 row");
}

TEST_F(QueryPaneTest, RecoveredRowsAreTablesAndANewOpenBringsNewTables) {
  const auto db = dir_ / "d.db";
  // With secure_delete off, deleted rows' bytes stay in the file; pages are 1 KiB. Ids 1 to 300
  // minus the multiples of 4 leave 225 live rows, and 75 are deleted.
  Sqlite(db,
         "PRAGMA secure_delete=0; PRAGMA page_size=1024;"
         "CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)"
         " INSERT INTO c SELECT i, 'name ' || i FROM n;"
         "DELETE FROM c WHERE id % 4 = 0;");
  Open(db);
  // Recovered rows are queried as the table c__recovered. substr(name, 6) skips the five
  // characters of "name ", so "name 12" gives 12. Only deleted rows with a multiple of 4 that are
  // absent from the live table are counted.
  Run("SELECT (SELECT count(*) FROM c), count(*) FROM c__recovered r"
      " WHERE r.origin LIKE '%deleted%' AND CAST(substr(r.name, 6) AS INTEGER) % 4 = 0"
      " AND NOT EXISTS (SELECT 1 FROM c WHERE c.name = r.name)");
  ASSERT_EQ(Result().rowCount(), 1) << Status().toStdString();
  EXPECT_EQ(Result().CellText(0, 0), u"225");
  // At least 55 of the 75 deleted rows must come back; Rows() gives the typed values, so the count
  // is read as an integer.
  EXPECT_GE(Result().Rows()[0].At(1).integer, 55);  // of 75 deleted

  const auto other = dir_ / "other.db";
  Sqlite(other, "CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO c VALUES(1, 'only');");
  // Opening a second file replaces the tables: c is now that file's one-row table.
  Open(other);
  Run("SELECT name FROM c");
  ASSERT_EQ(Result().rowCount(), 1);
  EXPECT_EQ(Result().CellText(0, 0), u"only");
}

TEST_F(QueryPaneTest, DamagedAndLoggedFilesAnswerWithTheRowsTheListShows) {
  const auto healthy = dir_ / "healthy.db";
  // 400 rows, each with a 50-character zero-padded text, on 1 KiB pages, so t spans many leaf
  // pages.
  Sqlite(healthy, "PRAGMA page_size=1024; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400)"
                  " INSERT INTO t SELECT i, printf('%050d', i) FROM n;");
  testing_support::DamageMaker maker(healthy);
  // Exactly one leaf page of t is zeroed in memory, and Write puts the damaged copy at z.db.
  ASSERT_EQ(maker.ZeroLeaves("t", 1).size(), 1u);
  const auto damaged = dir_ / "z.db";
  maker.Write(damaged);
  const QByteArray before = Md5(damaged);
  Open(damaged);
  h_.ClickLabel(h_.Object(kTablesGroup, "t"));
  ASSERT_TRUE(h_.WaitIdle());
  // The list shows some rows of t but not all 400, and the query's count must equal the rows the
  // list shows.
  const int listed = h_.window().RecordModel()->ListRowCount();
  ASSERT_GT(listed, 0);
  ASSERT_LT(listed, 400);
  Run("SELECT count(*), max(id) FROM t");
  ASSERT_EQ(Result().rowCount(), 1) << Status().toStdString();
  EXPECT_EQ(Result().CellText(0, 0), platform::Widen(std::to_string(listed)));
  EXPECT_EQ(Result().CellText(0, 1), u"400");
  EXPECT_TRUE(OutputLines().contains("Reading the tables for the query met damage: 1 page could not be read."))
      << OutputLines().join('\n').toStdString();
  EXPECT_EQ(Md5(damaged), before);

  const auto live = dir_ / "live.db";
  const auto copy = dir_ / "copy.db";
  // The first row is written to the main file. WAL mode with automatic checkpoints off keeps the
  // second row in the log only. The .shell line copies the file and its log inside the same
  // session, so the copy's log still holds that row.
  Sqlite(live,
         "CREATE TABLE t(a); INSERT INTO t VALUES('in the file');"
         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES('in the log');\n"
         ".shell cp " + testing_support::ShellQuote(live.string()) + " " + testing_support::ShellQuote(copy.string()) +
             " && cp " + testing_support::ShellQuote(live.string() + "-wal") + " " +
             testing_support::ShellQuote(copy.string() + "-wal") + "\n");
  // The query must read the row from the log and leave the log's bytes as they were.
  const QByteArray log_before = Md5(copy.string() + "-wal");
  Open(copy);
  Run("SELECT group_concat(a, '|') FROM t");
  ASSERT_EQ(Result().rowCount(), 1) << Status().toStdString();
  EXPECT_EQ(Result().CellText(0, 0), u"in the file|in the log");
  EXPECT_EQ(Md5(copy.string() + "-wal"), log_before);
}

// The format at `position` of `document`'s text, as the highlighter left it.
QTextCharFormat FormatAt(QTextDocument& document, int position) {
  // Finds the block holding position, turns position into an offset within that block, and returns
  // the first format range of the block's layout that covers the offset. When none covers it, the
  // default format is returned: the highlighter set nothing there.
  const QTextBlock block = document.findBlock(position);
  const int in_block = position - block.position();
  for (const QTextLayout::FormatRange& range : block.layout()->formats())
    if (in_block >= range.start && in_block < range.start + range.length) return range.format;
  return {};
}

TEST(SqlHighlighter, ColoursTokensAsTheEngineReadsThem) {
  struct Case {
    QString text;
    QString token;  // its first occurrence
    std::optional<SqlHighlighter::Kind> kind;
  };
  using Kind = SqlHighlighter::Kind;
  // Keywords are found in any case. Quoted, bracketed and backticked words are names, even when
  // they spell keywords. Keyword text inside strings or comments takes their colour, also across a
  // newline. Words with digits are not numbers, and hex literals are.
  const Case cases[] = {
      {"select a from t", "select", Kind::Keyword},
      {"SELECT a FROM t", "FROM", Kind::Keyword},
      {"SELECT a FROM t", "a", std::nullopt},
      {"SELECT 'it''s from' FROM t", "from'", Kind::String},
      {"SELECT \"order\" FROM t", "order", Kind::Name},
      {"SELECT [group], `where` FROM t", "where", Kind::Name},
      {"SELECT 1 -- from t", "from", Kind::Comment},
      {"SELECT /* a\nselect */ x", "select */", Kind::Comment},
      {"SELECT /* a\nselect */ x", "x", std::nullopt},
      {"SELECT 'a\nfrom' , y", "from'", Kind::String},
      {"SELECT x1 + 12.5e3", "12.5e3", Kind::Number},
      {"SELECT x1 + 12.5e3", "x1", std::nullopt},
      {"SELECT 0x1F", "0x1F", Kind::Number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.text + " / " + c.token).toStdString());
    QTextDocument document;
    SqlHighlighter highlighter(&document);
    document.setPlainText(c.text);
    highlighter.rehighlight();
    // indexOf finds the first occurrence, so a token such as "from'" is written to pick the
    // occurrence inside the string.
    const int at = static_cast<int>(c.text.indexOf(c.token));
    ASSERT_GE(at, 0);
    // A token ending in a quote is checked without that quote, and spaces are skipped.
    for (int i = at; i < at + c.token.size() - (c.token.endsWith("'") ? 1 : 0); ++i) {
      if (c.text[i].isSpace()) continue;
      const QTextCharFormat format = FormatAt(document, i);
      // A coloured token must have the foreground colour of its kind's format; a plain token must
      // have no foreground brush at all.
      if (c.kind)
        EXPECT_EQ(format.foreground().color().name().toStdString(),
                  SqlHighlighter::FormatOf(*c.kind).foreground().color().name().toStdString())
            << i;
      else
        EXPECT_EQ(format.foreground().style(), Qt::NoBrush) << i;
    }
  }
}

}  // namespace
