// The record list over a list much longer than the window of rows Qt is told of:
// its own scroll bar over the whole list, scrolling by bar, wheel, keys and
// scrollTo, and a selection in list rows that reaches across the window's edge
// (Shift+click, Shift+keys, Select All, Copy, a drag past the viewport's edge), all
// under Qt's model checker.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <functional>
#include <string>

#include "platform/cstring.h"
#include "viewer/row_store.h"
#include "viewer/ui/record_list_commands.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

constexpr int kRows = 500;
constexpr int kWindowRows = 40;

CString Cell(int row, int column) {
  return platform::Widen("r" + std::to_string(row) + "c" + std::to_string(column));
}

// A list of kRows rows delivered as the parsers do (each at list row 1), so list row
// 0 shows R0 and list row p >= 1 shows R(kRows - p); a window of kWindowRows rows.
class LongList : public testing::Test {
 protected:
  void SetUp() override {
    model_.SetWindowRows(kWindowRows);
    model_.InsertColumn(0, u"a");
    model_.InsertColumn(1, u"b");
    Deliver(0, kRows);
    list_.setModel(&model_);
    list_.resize(400, 300);
    list_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
    ASSERT_EQ(model_.rowCount(), kWindowRows);
    visible_ = list_.VisibleRows();
    ASSERT_GT(visible_, 2);
    ASSERT_LT(visible_, kWindowRows);
  }

  void Deliver(int first, int rows) {
    for (int r = first; r < first + rows; ++r) {
      const int64_t at = store_.InsertRow(1, Cell(r, 0));
      store_.SetCell(at, 1, Cell(r, 1));
    }
    model_.CatchUp();
  }
  // What list row `row` shows in column 0.
  QString Text(int row) const { return QString::fromStdU16String(model_.CellText(row, 0)); }
  int Top() const { return model_.ListRowOf(list_.indexAt(QPoint(2, 2))); }
  QScrollBar& Bar() const { return *list_.RowsScrollBar(); }
  // Clicks list row `row`, which the viewport shows.
  void Click(int row, Qt::KeyboardModifiers modifiers = {}) {
    const QModelIndex index = model_.IndexOfListRow(row, 0);
    ASSERT_TRUE(index.isValid()) << row;
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, modifiers, list_.visualRect(index).center());
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&list_, static_cast<Qt::Key>(key), modifiers);
  }
  std::vector<ListSelection::Range> Selected() const { return model_.Selection().Ranges(); }
  // The list rows Qt's selection model holds, from the window.
  std::vector<int> MirroredRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_.selectionModel()->selectedRows()) rows.push_back(model_.ListRowOf(index));
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  RowStore store_;
  RecordListModel model_{store_};
  QAbstractItemModelTester checker_{&model_, QAbstractItemModelTester::FailureReportingMode::Fatal};
  CZorvikListCtrl list_;
  RecordListCommands commands_{list_, model_, [] { return QString(); }};
  int visible_ = 0;
};

TEST_F(LongList, TheScrollBarSpansTheWholeListAndEveryWayOfScrollingMovesTheWindow) {
  EXPECT_FALSE(list_.verticalScrollBar()->isVisible());
  EXPECT_TRUE(Bar().isVisible());
  EXPECT_EQ(Bar().maximum(), kRows - visible_);
  EXPECT_EQ(Bar().pageStep(), visible_);
  const int wheel_rows = QApplication::wheelScrollLines() * Bar().singleStep();

  struct Step {
    const char* what;
    std::function<void()> act;
    std::function<int()> top;      // the list row expected at the top
    std::function<int()> current;  // -1: not checked
  };
  const Step steps[] = {
      {"bar dragged", [&] { Bar().setValue(200); }, [] { return 200; }, [] { return -1; }},
      {"wheel down",
       [&] {
         QWheelEvent wheel(QPointF(5, 5), list_.viewport()->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(list_.viewport(), &wheel);
       },
       [&] { return 200 + wheel_rows; }, [] { return -1; }},
      {"Ctrl+End", [&] { Key(Qt::Key_End, Qt::ControlModifier); }, [&] { return kRows - visible_; },
       [] { return kRows - 1; }},
      {"Ctrl+Home", [&] { Key(Qt::Key_Home, Qt::ControlModifier); }, [] { return 0; }, [] { return 0; }},
      {"PageDown", [&] { Key(Qt::Key_PageDown); }, [] { return 1; }, [&] { return visible_; }},
      {"Down at the bottom edge", [&] { Key(Qt::Key_Down); }, [] { return 2; }, [&] { return visible_ + 1; }},
      {"Up inside", [&] { Key(Qt::Key_Up); }, [] { return 2; }, [&] { return visible_; }},
      {"made current far away", [&] { list_.SetCurrentListRow(300, 1, QAbstractItemView::PositionAtCenter); },
       [&] { return 300 - visible_ / 2; }, [] { return 300; }},
      {"scrollTo a window row below the viewport",
       [&] { list_.scrollTo(model_.index(visible_ + 5, 0)); }, [&] { return 300 - visible_ / 2 + 6; },
       [] { return 300; }},
  };
  for (const Step& step : steps) {
    step.act();
    const int top = step.top();
    EXPECT_EQ(Bar().value(), top) << step.what;
    EXPECT_EQ(model_.WindowOffset(), top) << step.what;
    EXPECT_EQ(Top(), top) << step.what;
    EXPECT_EQ(list_.indexAt(QPoint(2, 2)).data().toString(), Text(top)) << step.what;
    if (step.current() >= 0) {
      EXPECT_EQ(list_.CurrentListRow(), step.current()) << step.what;
      EXPECT_EQ(model_.ListRowOf(list_.currentIndex()), step.current()) << step.what;
    }
  }
}

TEST_F(LongList, ASelectionReachesAcrossTheWindowsEdgeAndFollowsItsRowsWhenRowsArrive) {
  Click(5);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{5, 5}}));
  // Far beyond the window that held row 5.
  Bar().setValue(300);
  Click(310, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{5, 310}}));
  EXPECT_EQ(list_.CurrentListRow(), 310);
  std::vector<int> window_rows;
  for (int row = 300; row < 300 + kWindowRows; ++row)
    if (row <= 310) window_rows.push_back(row);
  EXPECT_EQ(MirroredRows(), window_rows);

  // Shift+PageDown extends from the same anchor, on past the window's end.
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  const int end = 310 + 3 * visible_;
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{5, end}}));
  EXPECT_EQ(list_.CurrentListRow(), end);
  // Ctrl+click takes one row out; the rest stays.
  Click(end - 1, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{5, end - 2}, {end, end}}));

  // Three rows arrive at list row 1: the selection moves with its rows.
  const QString first = Text(5);
  Deliver(kRows, 3);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{8, end + 1}, {end + 3, end + 3}}));
  EXPECT_EQ(Text(8), first);
  EXPECT_EQ(list_.CurrentListRow(), end + 2);  // the Ctrl+click made its row current

  // A plain click leaves the clicked row alone selected, in the window and out.
  Click(model_.WindowOffset() + 1);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{model_.WindowOffset() + 1, model_.WindowOffset() + 1}}));
  EXPECT_EQ(MirroredRows(), std::vector<int>{model_.WindowOffset() + 1});
}

TEST_F(LongList, SelectAllAndCopyTakeEveryRowOfTheList) {
  list_.setFocus();
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(model_.Selection().Count(), kRows);
  EXPECT_EQ(static_cast<int>(MirroredRows().size()), kWindowRows);

  const QStringList lines = commands_.SelectionText(true).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kRows + 1);
  EXPECT_EQ(lines[0], "a\tb");
  EXPECT_EQ(lines[1], "r0c0\tr0c1");
  EXPECT_EQ(lines[2], QString("r%1c0\tr%1c1").arg(kRows - 1));
  EXPECT_EQ(lines[kRows], "r1c0\tr1c1");

  // A plain Down clears what lies outside the window too.
  Key(Qt::Key_Down);
  EXPECT_EQ(model_.Selection().Count(), 1);
}

// The current row keeps its place in the list while the window shows other rows,
// and Qt's current index comes back with it.
TEST_F(LongList, TheCurrentRowOutsideTheWindowStaysCurrent) {
  int moved = 0;
  QObject::connect(&list_, &CZorvikListCtrl::CurrentMoved, [&] { ++moved; });
  Click(3);
  EXPECT_EQ(moved, 1);
  // Rows arriving in front move it down; it shows the same row, so nothing is told.
  Deliver(kRows, 2);
  EXPECT_EQ(list_.CurrentListRow(), 5);
  EXPECT_EQ(moved, 1);
  Bar().setValue(400);
  EXPECT_FALSE(list_.currentIndex().isValid());
  EXPECT_EQ(list_.CurrentListRow(), 5);
  EXPECT_EQ(moved, 1);
  Bar().setValue(0);
  EXPECT_EQ(model_.ListRowOf(list_.currentIndex()), 5);
  // Down from there moves on from row 5, not from the window's top.
  Bar().setValue(400);
  Key(Qt::Key_Down);
  EXPECT_EQ(list_.CurrentListRow(), 6);
  EXPECT_EQ(Bar().value(), 6);
  EXPECT_EQ(moved, 2);
}

// A drag with the button held past the viewport's edge scrolls the list, more rows
// a step the further out, and the selection runs from the pressed row over the
// whole list, across the window's edge, with the current row at its end.
TEST_F(LongList, DraggingPastTheViewportScrollsAndExtendsTheSelection) {
  QWidget* viewport = list_.viewport();
  const int height = viewport->height();
  const QPoint row3 = list_.visualRect(model_.IndexOfListRow(3, 0)).center();
  const auto below = [&](int pixels) { return QPoint(row3.x(), height + pixels); };
  // Waits (the scroll runs on a timer) until `done`, or fails after 10 s.
  const auto wait_until = [&](const std::function<bool()>& done, const char* what) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) QTest::qWait(10);
    EXPECT_TRUE(done()) << what << ": current row " << list_.CurrentListRow();
  };

  // The first step, taken as the mouse leaves the viewport: one row just below the
  // edge, many from far out.
  std::vector<int> first_steps;
  for (const int pixels : {2, 300}) {
    Bar().setValue(0);
    QTest::mousePress(viewport, Qt::LeftButton, {}, row3);
    QTest::mouseMove(viewport, below(pixels));
    first_steps.push_back(list_.CurrentListRow() - (visible_ - 1));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below(pixels));
  }
  EXPECT_EQ(first_steps[0], 1);
  EXPECT_GT(first_steps[1], 10);

  // Held below: on past the rows the first window held.
  Bar().setValue(0);
  QTest::mousePress(viewport, Qt::LeftButton, {}, row3);
  QTest::mouseMove(viewport, list_.visualRect(model_.IndexOfListRow(6, 0)).center());
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{3, 6}}));
  QTest::mouseMove(viewport, below(40));
  wait_until([&] { return list_.CurrentListRow() > 2 * kWindowRows; }, "scrolled down");
  const int current = list_.CurrentListRow();
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{3, current}}));
  // The current row is the bottom row shown, and Qt's current index is on it.
  EXPECT_EQ(Top(), current - visible_ + 1);
  EXPECT_EQ(model_.ListRowOf(list_.currentIndex()), current);
  EXPECT_EQ(MirroredRows().front(), Top());
  EXPECT_EQ(MirroredRows().back(), current);

  // Back inside: the selection ends at the row under the mouse; then above, back
  // over the pressed row to the list's start.
  const int top = Top();
  QTest::mouseMove(viewport, list_.visualRect(model_.IndexOfListRow(top + 1, 0)).center());
  EXPECT_EQ(list_.CurrentListRow(), top + 1);
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{3, top + 1}}));
  QTest::mouseMove(viewport, QPoint(row3.x(), -200));
  wait_until([&] { return list_.CurrentListRow() == 0; }, "scrolled up");
  EXPECT_EQ(Top(), 0);
  // Releasing outside the viewport keeps what the drag selected.
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(row3.x(), -200));
  EXPECT_EQ(Selected(), (std::vector<ListSelection::Range>{{0, 3}}));
  EXPECT_EQ(list_.CurrentListRow(), 0);
  // With the button up, moving outside scrolls nothing.
  QTest::mouseMove(viewport, below(100));
  QTest::qWait(100);
  EXPECT_EQ(Top(), 0);
}

}  // namespace
