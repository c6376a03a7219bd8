// The record-list model over the row store: the order rows show in while a worker
// delivers them, the filler column, and the model's consistency under Qt's own
// model checker.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "platform/cstring.h"
#include "viewer/row_store.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

CString Cell(int row, int column) {
  return platform::Widen("r" + std::to_string(row) + "c" + std::to_string(column));
}

// Delivers `rows` rows the way the parsers do: each inserted at position 1 with its
// first cell, then its other cells by column.
void Deliver(RowStore& store, int first, int rows, int columns) {
  for (int r = first; r < first + rows; ++r) {
    const int64_t at = store.InsertRow(1, Cell(r, 0));
    for (int c = 1; c < columns; ++c) store.SetCell(at, c, Cell(r, c));
  }
}

QString Shown(const RecordListModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

// The text of list row `row`, in or out of the window.
QString Listed(const RecordListModel& model, int row, int column) {
  return QString::fromStdU16String(model.CellText(row, column));
}

TEST(RecordListModel, RowsDeliveredByAWorkerShowInListOrderUnderTheModelChecker) {
  constexpr int kRows = 20000;
  constexpr int kColumns = 3;
  RowStore store;
  RecordListModel model(store);
  QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  for (int c = 0; c < kColumns; ++c) model.InsertColumn(c, platform::Widen("h" + std::to_string(c)));

  std::atomic<bool> done{false};
  std::thread worker([&] {
    Deliver(store, 0, kRows, kColumns);
    done = true;
  });
  // The UI thread catches up in batches while rows keep arriving.
  int batches = 0;
  while (!done.load()) {
    model.CatchUp();
    ++batches;
    QTest::qWait(1);
  }
  worker.join();
  model.CatchUp();
  model.CatchUp();

  ASSERT_EQ(model.ListRowCount(), kRows);
  // Qt is told of the window only.
  EXPECT_EQ(model.rowCount(), RecordListModel::kWindowRows);
  EXPECT_GE(batches, 1);
  // Delivered R0 ... R(n-1) show as R0, R(n-1), R(n-2), ..., R1.
  struct Expect {
    int list_row;
    int delivered;
  };
  for (const Expect e : {Expect{0, 0}, Expect{1, kRows - 1}, Expect{2, kRows - 2}, Expect{kRows - 1, 1}})
    for (int c = 0; c < kColumns; ++c)
      EXPECT_EQ(Listed(model, e.list_row, c), QString::fromStdU16String(Cell(e.delivered, c)))
          << e.list_row << "," << c;
  // The filler column is empty on every row.
  EXPECT_EQ(Shown(model, 5, kColumns), QString());
}

// New rows go in at list row 1: the selection, current row and anchor (list rows)
// move down with the rows they hold, whether or not the window holds them.
TEST(RecordListModel, TheSelectionAndCurrentRowFollowTheirRowsWhenABatchArrives) {
  struct Case {
    const char* what;
    int window_rows;
    int held_row;  // selected, current and anchor
    int expected;  // where it is after 3 new rows
  };
  const Case cases[] = {
      {"in the window", 100, 2, 5},
      {"the first row stays first", 100, 0, 0},
      {"pushed out of the window", 4, 2, 5},
      {"beyond the window", 4, 4, 7},
  };
  for (const Case& c : cases) {
    RowStore store;
    RecordListModel model(store);
    QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetWindowRows(c.window_rows);
    model.InsertColumn(0, u"a");
    Deliver(store, 0, 5, 1);
    model.CatchUp();
    const QString held = Listed(model, c.held_row, 0);
    model.Selection().Select(c.held_row, c.held_row);
    model.Selection().SetCurrent(c.held_row);
    model.Selection().SetAnchor(c.held_row);

    Deliver(store, 5, 3, 1);
    model.CatchUp();
    ASSERT_EQ(model.ListRowCount(), 8) << c.what;
    EXPECT_EQ(model.rowCount(), std::min(c.window_rows, 8)) << c.what;
    const ListSelection& selection = model.Selection();
    EXPECT_EQ(selection.Ranges(), (std::vector<ListSelection::Range>{{c.expected, c.expected}})) << c.what;
    EXPECT_EQ(selection.Current(), c.expected) << c.what;
    EXPECT_EQ(selection.Anchor(), c.expected) << c.what;
    EXPECT_EQ(Listed(model, c.expected, 0), held) << c.what;
    // The list's own order either way: R0, R7, R6, ..., R1.
    EXPECT_EQ(Listed(model, 1, 0), QString::fromStdU16String(Cell(7, 0))) << c.what;
    EXPECT_EQ(Listed(model, 7, 0), QString::fromStdU16String(Cell(1, 0))) << c.what;
  }
}

// The window over a list longer than it: Qt sees its rows only, as list rows from
// the offset on, while rows arrive, the window moves and arrangements come and go.
TEST(RecordListModel, QtSeesAWindowOfTheListThatMovesAndFollowsTheListsChanges) {
  RowStore store;
  RecordListModel model(store);
  QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetWindowRows(10);
  model.InsertColumn(0, u"a");
  Deliver(store, 0, 30, 1);
  model.CatchUp();
  ASSERT_EQ(model.ListRowCount(), 30);
  EXPECT_EQ(model.rowCount(), 10);

  struct Step {
    const char* what;
    std::function<void()> change;
    int offset;
    int window;  // rows Qt sees
  };
  const Step steps[] = {
      {"moved", [&] { model.SetWindowOffset(12); }, 12, 10},
      {"near the end", [&] { model.SetWindowOffset(25); }, 25, 5},
      {"past the end", [&] { model.SetWindowOffset(40); }, 29, 1},
      {"rows arrive", [&] { Deliver(store, 30, 5, 1);
         model.CatchUp(); }, 29, 6},
      {"arranged shorter", [&] {
         model.SetArrangement(std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{4, 3, 2, 1, 0}));
       }, 4, 1},
      {"back to the top", [&] { model.SetWindowOffset(0); }, 0, 5},
      {"arrangement dropped", [&] { model.ClearArrangement(); }, 0, 10},
      {"emptied", [&] { model.DeleteAllRows(); }, 0, 0},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(model.WindowOffset(), step.offset) << step.what;
    ASSERT_EQ(model.rowCount(), step.window) << step.what;
    for (int row = 0; row < model.rowCount(); ++row) {
      EXPECT_EQ(Shown(model, row, 0), Listed(model, model.WindowOffset() + row, 0)) << step.what << " " << row;
      EXPECT_EQ(model.ListRowOf(model.index(row, 0)), model.WindowOffset() + row) << step.what;
      EXPECT_EQ(model.IndexOfListRow(model.WindowOffset() + row, 0), model.index(row, 0)) << step.what;
    }
    EXPECT_FALSE(model.IndexOfListRow(model.WindowOffset() + model.rowCount(), 0).isValid()) << step.what;
  }
}

TEST(RecordListModel, TheNewestRowShowsCellsThatArriveAfterItWasShown) {
  RowStore store;
  RecordListModel model(store);
  QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.InsertColumn(0, u"a");
  model.InsertColumn(1, u"b");
  Deliver(store, 0, 2, 2);
  const int64_t at = store.InsertRow(1, u"late");
  model.CatchUp();
  EXPECT_EQ(Shown(model, 1, 0), "late");
  EXPECT_EQ(Shown(model, 1, 1), "");

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  store.SetCell(at, 1, u"arrived");
  model.CatchUp();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(Shown(model, 1, 1), "arrived");
  model.CatchUp();
  EXPECT_EQ(changed.count(), 1);  // nothing new, nothing redrawn
}

TEST(RecordListModel, TableColumnsComeAndGoInFrontOfTheFillerWhichStays) {
  RowStore store;
  RecordListModel model(store);
  QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  CZorvikListCtrl list;
  list.setModel(&model);
  const auto widths = [&] {
    std::vector<int> w;
    for (int c = 0; c < model.columnCount(); ++c) w.push_back(list.columnWidth(c));
    return w;
  };
  EXPECT_EQ(model.Headings(), QStringList{""});
  EXPECT_EQ(widths(), std::vector<int>{1500});

  model.InsertColumn(0, u"a");
  model.InsertColumn(1, u"b< P.K >");
  model.InsertColumn(7, u"past the end");  // lands just before the filler
  model.InsertColumn(-2, u"first");
  EXPECT_EQ(model.Headings(), (QStringList{"first", "a", "b< P.K >", "past the end", ""}));
  EXPECT_EQ(widths(), (std::vector<int>{120, 120, 120, 120, 1500}));

  // The controller removes its columns from the back; the filler and indexes that
  // do not name a table column stay.
  model.DeleteColumn(4);
  model.DeleteColumn(-1);
  for (int c = 3; c >= 0; --c) model.DeleteColumn(c);
  EXPECT_EQ(model.Headings(), QStringList{""});
  EXPECT_EQ(widths(), std::vector<int>{1500});
}

TEST(RecordListModel, DeleteAllRowsEmptiesStoreAndListButKeepsColumns) {
  RowStore store;
  RecordListModel model(store);
  QAbstractItemModelTester checker(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.InsertColumn(0, u"a");
  Deliver(store, 0, 50, 1);
  model.CatchUp();
  Deliver(store, 50, 10, 1);  // delivered but not yet shown

  model.DeleteAllRows();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(store.RowCount(), 0);
  EXPECT_EQ(model.Headings(), (QStringList{"a", ""}));

  // A fresh load starts from an empty list again.
  Deliver(store, 0, 3, 1);
  model.CatchUp();
  EXPECT_EQ(Shown(model, 0, 0), "r0c0");
  EXPECT_EQ(Shown(model, 1, 0), "r2c0");
  EXPECT_EQ(Shown(model, 2, 0), "r1c0");

  // Emptied by someone else: the model follows.
  store.Clear();
  model.CatchUp();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(RecordListModel, CellTextsShowOnOneLine) {
  RowStore store;
  RecordListModel model(store);
  model.InsertColumn(0, u"multi\nline heading");
  store.InsertRow(1, u"line one\r\nline two\tend");
  model.CatchUp();
  EXPECT_EQ(Shown(model, 0, 0), "line one  line two end");
  EXPECT_EQ(model.CellText(0, 0), u"line one\r\nline two\tend");
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "multi line heading");
}

TEST(RecordListModel, ToolTipsHoldTheWholeTextUpToTheirBoundAsPlainText) {
  RowStore store;
  RecordListModel model(store);
  model.InsertColumn(0, u"a");
  struct Case {
    const char* name;
    CString text;
    QString tip;
  };
  const CString long_text(RecordListModel::kToolTipCharacters + 10, u'x');
  const Case cases[] = {
      {"markup stays text", u"<b>bold</b>\nnext", "<b>bold</b>\nnext"},
      {"at the bound", CString(RecordListModel::kToolTipCharacters, u'y'),
       QString(RecordListModel::kToolTipCharacters, u'y')},
      {"beyond the bound", long_text,
       QString(RecordListModel::kToolTipCharacters, u'x') +
           "\u2026\n\n(the first 4,000 of 4,010 characters; the Value pane shows more)"},
  };
  for (const Case& c : cases) store.InsertRow(1, c.text);
  model.CatchUp();
  // Delivered 0, 1, 2 show as 0, 2, 1.
  const int rows[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(model.data(model.index(rows[i], 0), Qt::ToolTipRole).toString(), cases[i].tip) << cases[i].name;
}

// Opening a search hit finds its delivered row in whatever order the list shows.
TEST(RecordListModel, DisplayRowOfDeliveredFollowsTheListsOrderAndAnArrangement) {
  RowStore store;
  RecordListModel model(store);
  model.InsertColumn(0, u"h0");
  Deliver(store, 0, 10, 1);
  model.CatchUp();
  struct Case {
    const char* order;
    int64_t delivered;
    int list_row;  // -1: not shown
  };
  const Case cases[] = {
      {"own", 0, 0}, {"own", 9, 1}, {"own", 1, 9}, {"own", 10, -1}, {"own", -1, -1},
      {"arranged", 7, 1}, {"arranged", 0, 2}, {"arranged", 5, -1},
  };
  for (const Case& c : cases) {
    if (std::string(c.order) == "arranged" && !model.Arranged()) model.SetArrangement(std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{3, 7, 0}));
    EXPECT_EQ(model.DisplayRowOfDelivered(c.delivered), c.list_row) << c.order << " " << c.delivered;
    if (c.list_row >= 0) {
      EXPECT_EQ(model.DeliveredIndexOf(c.list_row), c.delivered);
    }
  }
}

}  // namespace
