// The record list's tools in the window, on a table made by sqlite3: the Value pane
// on a text, a blob, a PNG picture and a NULL, the page view marking a cell, the
// look of NULL and numbers, copying and exporting a selection, Ctrl+F.
#include <QBuffer>
#include <QClipboard>
#include <QDockWidget>
#include <QFont>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>
#include <sstream>

#include "viewer/ui/hex_view.h"
#include "viewer/ui/record_list_commands.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/record_search_bar.h"
#include "viewer/ui/tests/main_window_harness.h"
#include "viewer/ui/value_pane.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

using gui_testing::BoxAnswerer;
using gui_testing::MainWindowHarness;
using testing_support::Sqlite;
using testing_support::TempDir;

// A 4 x 3 PNG picture, red with one blue pixel.
QByteArray Png() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.setPixel(1, 1, qRgb(0, 0, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Each test gets a new temporary directory, database and window: SetUp writes table v with a text,
// a five-byte blob, the PNG as a blob, an SQL NULL and the text 'NULL', then opens the table. The
// n column holds 42, 1.5, -7, NULL and 0, so numbers and NULL can be checked there too.
class ToolsOnATable : public testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_ / "values.db";
    // The PNG goes into the SQL as a hex blob literal, X'…', built from Png()'s bytes.
    Sqlite(db_, "CREATE TABLE v(id INTEGER PRIMARY KEY, val, n);"
                "INSERT INTO v VALUES (1, 'hello world', 42);"
                "INSERT INTO v VALUES (2, X'00010203FF', 1.5);"
                "INSERT INTO v VALUES (3, X'" + Png().toHex().toStdString() + "', -7);"
                "INSERT INTO v VALUES (4, NULL, NULL);"
                "INSERT INTO v VALUES (5, 'NULL', 0);");
    h_.OpenAndWait(db_);
    // An ASSERT failing in SetUp stops the test before its body runs, so no test runs against an
    // unopened table.
    QTreeWidgetItem* table = h_.Object(kTablesGroup, "v");
    ASSERT_NE(table, nullptr);
    h_.ClickLabel(table);
    ASSERT_TRUE(h_.WaitIdle());
    ASSERT_EQ(Model().ListRowCount(), 5);
  }

  RecordListModel& Model() { return *h_.window().RecordModel(); }
  CZorvikListCtrl& List() { return *h_.window().RecordList(); }
  ValuePane& Pane() { return *h_.window().ListTools()->Values(); }
  // The list row of the row with id `id`.
  int RowOf(int id) {
    // Scans the list, because list order is not id order (the copy test sees 1, 5, 4, 3, 2).
    // Column 0 is compared with the id as decimal text, and -1 comes back when no row matches.
    for (int r = 0; r < Model().ListRowCount(); ++r)
      if (Model().CellText(r, 0) == platform::Widen(std::to_string(id))) return r;
    return -1;
  }
  // Setting the current index is what the tests rely on to refill the Value pane: they read the
  // pane right after this call.
  void Select(int id, int column) { List().setCurrentIndex(Model().index(RowOf(id), column)); }

  // Members are destroyed in reverse order, so the harness, and the window that holds the file
  // open, goes before the temporary directory.
  TempDir dir_;
  std::filesystem::path db_;
  BoxAnswerer answerer_;
  MainWindowHarness h_;
};

TEST_F(ToolsOnATable, ValuePaneShowsTextBlobPictureAndNullWithTheirRowAndOrigin) {
  EXPECT_TRUE(h_.window().ListTools()->ValueDock()->isVisible());
  Select(1, 1);
  EXPECT_EQ(Pane().TextView()->toPlainText(), "hello world");
  EXPECT_EQ(Pane().Tabs()->currentIndex(), 0);
  const QString text_summary = Pane().Summary()->text();
  // 'hello world' is 11 bytes of UTF-8 and 11 characters, so both counts read 11.
  EXPECT_TRUE(text_summary.contains("Column val: text (UTF-8), 11 bytes")) << text_summary.toStdString();
  EXPECT_TRUE(text_summary.contains("11 characters")) << text_summary.toStdString();
  EXPECT_TRUE(text_summary.contains("Row id 1")) << text_summary.toStdString();
  // Table v is the first table made, so its b-tree starts at page 2, the page after the schema.
  EXPECT_TRUE(text_summary.contains("Read from the table's b-tree, page 2, cell at offset")) << text_summary.toStdString();
  EXPECT_TRUE(Pane().ShowPageButton()->isEnabled());

  Select(2, 1);
  EXPECT_EQ(Pane().Tabs()->currentIndex(), 1);  // hex: no picture in it
  EXPECT_FALSE(Pane().Tabs()->isTabEnabled(2));
  // The five bytes are followed by padding up to the character column. None of 00, 01, 02, 03 and
  // ff is printable, so each shows as a dot.
  EXPECT_EQ(Pane().Hex()->LineText(0), "00000000  00 01 02 03 ff" + QString(36, u' ') + ".....");
  EXPECT_TRUE(Pane().Summary()->text().contains("blob, 5 bytes"));

  Select(3, 1);
  // The picture tab is enabled only for bytes that decode as a picture; row 2's blob left it
  // disabled. The hex view still holds the whole blob.
  ASSERT_TRUE(Pane().Tabs()->isTabEnabled(2));
  EXPECT_EQ(Pane().Tabs()->currentIndex(), 2);
  const QPixmap picture = Pane().Picture()->pixmap();
  EXPECT_EQ(picture.size(), QSize(4, 3));
  EXPECT_EQ(picture.toImage().pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_TRUE(Pane().Note()->text().contains("A PNG picture, 4 × 3.")) << Pane().Note()->text().toStdString();
  EXPECT_EQ(Pane().Hex()->Bytes(), Png().toStdString());

  Select(4, 1);
  // NULL has no bytes, so the text view is empty and the hex view has no lines.
  EXPECT_TRUE(Pane().Summary()->text().startsWith("Column val: NULL\nRow id 4")) << Pane().Summary()->text().toStdString();
  EXPECT_EQ(Pane().TextView()->toPlainText(), "");
  EXPECT_EQ(Pane().Hex()->LineCount(), 0u);
}

TEST_F(ToolsOnATable, ShowPageMarksTheCellInThePagesBytes) {
  Select(1, 1);
  Pane().ShowPageButton()->click();
  const std::string& page = Pane().Hex()->Bytes();
  ASSERT_EQ(page.size(), 4096u);  // sqlite3's page size
  EXPECT_EQ(Pane().Tabs()->currentIndex(), 1);
  const size_t begin = Pane().Hex()->MarkBegin(), end = Pane().Hex()->MarkEnd();
  ASSERT_LT(begin, end);
  // The cell: payload size, row id 1, then the record with the text and 42.
  const std::string cell = page.substr(begin, end - begin);
  EXPECT_EQ(static_cast<uint8_t>(cell[1]), 1);
  EXPECT_NE(cell.find("hello world"), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(cell.back()), 42);
  // Worked cell for row 1: the record header is 4 bytes (size, NULL for the row-id alias, 35 for
  // 11 text bytes, 1 for a one-byte integer). The body is 11 + 1 bytes, so the payload is 16. With
  // one payload-size byte and one row-id byte the cell is 18 bytes, which is why cell[0] + 2
  // equals its size.
  EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(cell[0])) + 2, cell.size());
  // Page 2 starts at (2 - 1) × 4096 = 4,096 in the file.
  EXPECT_TRUE(Pane().Note()->text().startsWith("Page 2 (file offset 4,096, 4,096 bytes)")) << Pane().Note()->text().toStdString();
}

TEST_F(ToolsOnATable, NullIsMutedAndNumbersRightAligned) {
  struct Expect {
    int id;
    int column;
    bool muted;
    bool right;
  };
  for (const Expect e : {Expect{4, 1, true, false}, Expect{5, 1, false, false}, Expect{1, 2, false, true},
                         Expect{2, 2, false, true}, Expect{1, 1, false, false}}) {
    const QModelIndex index = Model().index(RowOf(e.id), e.column);
    // Muted means both an italic font and a foreground colour given. Only the SQL NULL gets them;
    // the text 'NULL' in row 5 does not.
    EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().italic(), e.muted) << e.id << "," << e.column;
    EXPECT_EQ(index.data(Qt::ForegroundRole).isValid(), e.muted) << e.id << "," << e.column;
    const auto alignment = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_EQ((alignment & Qt::AlignRight) != 0, e.right) << e.id << "," << e.column;
  }
  // NULL and the text "NULL" read the same.
  EXPECT_EQ(Model().CellText(RowOf(4), 1), u"NULL");
  EXPECT_EQ(Model().CellText(RowOf(5), 1), u"NULL");
}

TEST_F(ToolsOnATable, CopyAndExportTheSelectedRowsInListOrder) {
  // The list shows 1, 5, 4, 3, 2: select 5 and 4 and 2.
  List().setFocus();
  List().selectRow(RowOf(5));
  List().selectionModel()->select(Model().index(RowOf(4), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  List().selectionModel()->select(Model().index(RowOf(2), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QApplication::clipboard()->clear();
  QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
  // Copy gives the list's texts, tab-separated and in list order: a placeholder for the blob and
  // 1.5 as 1.500000.
  EXPECT_EQ(QApplication::clipboard()->text(), "5\tNULL\t0\n4\tNULL\tNULL\n2\t< Blob Data >\t1.500000\n");
  RecordListCommands& commands = *h_.window().ListTools()->Commands();
  commands.CopyWithHeadingsAction()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(),
            "id< P.K >\tval\tn\n5\tNULL\t0\n4\tNULL\tNULL\n2\t< Blob Data >\t1.500000\n");

  // Export writes the values themselves under the columns' names: NULL empty, the
  // blob in hex.
  const auto out = dir_ / "selection.csv";
  // Replacing the asker gives the export a fixed path, so no file dialog opens.
  commands.SetSavePathAsker([&](QWidget*) { return QString::fromStdString(out.string()); });
  commands.ExportAction()->trigger();
  std::ifstream file(out);
  std::stringstream written;
  written << file.rdbuf();
  // The CSV lines end in CRLF. The text 'NULL' stays NULL, while the SQL NULLs of row 4 are empty
  // fields.
  EXPECT_EQ(written.str(), "id,val,n\r\n5,NULL,0\r\n4,,\r\n2,00010203ff,1.5\r\n");

  // The file being read is never written.
  QString error;
  // Exporting over the open database is refused, and the refusal fills in error.
  EXPECT_FALSE(commands.ExportSelection(QString::fromStdString(db_.string()), error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ToolsOnATable, CtrlFFocusesTheSearchFieldAndAHeadingClickSorts) {
  RecordSearchBar& bar = *h_.window().ListTools()->SearchBar();
  EXPECT_TRUE(bar.isVisible());
  // The window must be active before the Ctrl+F key click is sent.
  h_.window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&h_.window()));
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar.Field()->hasFocus());
  QTest::keyClicks(bar.Field(), "null");
  // "null" matches row 4's NULL cells and row 5's text 'NULL', leaving 2 of 5 rows. The wait is
  // there because the filter is applied asynchronously.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().ListRowCount() == 2; }, 5000));
  EXPECT_EQ(bar.CountLabel()->text(), "2 of 5 rows");

  QHeaderView* headings = List().horizontalHeader();
  // The click lands 10 pixels inside the heading of column 2 (n), at half the header's height.
  QTest::mouseClick(headings->viewport(), Qt::LeftButton, {},
                    QPoint(headings->sectionViewportPosition(2) + 10, headings->height() / 2));
  // In ascending order on n, row 4's NULL comes before row 5's 0, so id 4 is on top.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().Arranged() && Model().CellText(0, 0) == u"4"; }, 5000));
  EXPECT_EQ(Model().CellText(1, 0), u"5");  // NULL before 0
  EXPECT_TRUE(headings->isSortIndicatorShown());
  EXPECT_EQ(headings->sortIndicatorSection(), 2);
}

}  // namespace
