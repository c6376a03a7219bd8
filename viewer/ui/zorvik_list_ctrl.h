// The record list: a report-style table with grid lines and full-row selection over
// the record-list model. Table columns are 120 pixels wide; the model's last column,
// the empty filler, is 1500. Headings are drawn in the font the container gives.
// A cell whose text does not fit its column shows the model's tooltip for it, as
// plain text.
//
// Over a RecordListModel, Qt's view holds only the model's window of rows (see
// record_list_model.h) and never scrolls by itself: the window's first row is the
// top row shown, and the list's own vertical scroll bar, beside the viewport,
// spans the whole list. Wheel, keys and scrollTo move the window. The selection
// and current row are the model's, in list rows; Qt's selection model mirrors the
// part of them in the window. Row selection by keyboard (arrows, PageUp/PageDown,
// Home/End, with Shift to extend), Shift+click and Select All are worked out here
// in list rows, so they reach rows outside the window; clicks, Ctrl+clicks and
// selection made through Qt's selection model are taken back into list rows.
// Dragging with the left button extends the selection from the anchor to the row
// under the mouse; held above or below the viewport, the list scrolls on a timer,
// more rows a step the further out, and the selection follows across the window's
// edge.
#pragma once

#include <QAbstractItemView>
#include <cstdint>
#include <QTableView>

class QScrollBar;
class QTimer;
class RecordListModel;

class CZorvikListCtrl : public QTableView {
  Q_OBJECT

 public:
  explicit CZorvikListCtrl(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  void SetHeadingFont(const QFont& font);

  static constexpr int kTableColumnWidth = 120;
  static constexpr int kFillerColumnWidth = 1500;

  // The scroll bar over the whole list (its value is the top row shown).
  QScrollBar* RowsScrollBar() const { return rows_bar_; }
  // Rows the viewport shows whole; at least 1.
  int VisibleRows() const;
  // Makes list row `row` current (and the only one selected) at `column`, scrolled
  // into view as `hint` says.
  void SetCurrentListRow(int row, int column, ScrollHint hint = EnsureVisible);
  // The current list row (-1: none) and its column.
  int CurrentListRow() const;
  int CurrentColumn() const { return current_column_; }

  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void selectAll() override;

 signals:
  // The current row or column changed, whether or not the window shows it (not
  // when rows arriving in front only move the current row down).
  void CurrentMoved();

 protected:
  bool viewportEvent(QEvent* event) override;
  void updateGeometries() override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;

 private:
  void SizeColumns(int first, int last);
  // Scrolls so that list row `row` shows as `hint` says.
  void ScrollToListRow(int row, ScrollHint hint);
  // The scroll bar's range over the list, and the window kept within it.
  void UpdateRowsBar();
  // Qt's selection and current index made again from the model's, for the window.
  void MirrorSelection();
  // Qt's selection or current index changed by Qt (a click, a call on the
  // selection model): the model's follows.
  void TakeSelection(const QItemSelection& selected, const QItemSelection& deselected);
  void TakeCurrent(const QModelIndex& current);
  void TellCurrent();
  // A row key (arrows, pages, Home/End) moves the current row; false for other keys.
  bool MoveByKey(const QKeyEvent& event);
  // Makes `row` current; with `extend` selects anchor..row, else only `row`.
  void MoveCurrentTo(int row, bool extend, bool keep_others);
  // A drag at viewport height `y`: inside the viewport the selection runs to the
  // row there; outside it the timer scrolls (DragStep).
  void DragTo(int y);
  // One step of the scroll while the mouse is held outside the viewport.
  void DragStep();
  void EndDrag();

  RecordListModel* rows_ = nullptr;
  QScrollBar* rows_bar_ = nullptr;
  bool mirroring_ = false;  // Qt's selection is being set from the model's
  int current_column_ = 0;
  int64_t told_delivered_ = -1;  // the current row (as delivered) and column last told
  int told_column_ = 0;
  // A left-button drag over a record model is under way.
  bool dragging_ = false;
  bool drag_moved_ = false;         // it left the row it started on
  bool drag_keeps_others_ = false;  // Ctrl was held at the press
  int drag_y_ = 0;                  // the mouse's last height in the viewport
  QTimer* drag_timer_ = nullptr;
};
