/*
 * A table view over a list that can be far longer than the rows its model holds at once. A
 * RecordListModel exposes a window of rows starting at WindowOffset, and this view keeps its
 * scroll position, selection and current row in list rows rather than window rows. rows_bar_
 * drives the window offset, and the model's ListSelection is the list-wide selection.
 * MirrorSelection copies the visible part of that selection into Qt's selection model whenever the
 * window moves, while TakeSelection and TakeCurrent carry Qt's changes back; mirroring_ keeps the
 * two directions from feeding each other. Keys, Shift-clicks, drags and the wheel are worked out
 * here in list rows, and with any other model the view acts as a plain QTableView.
 */
#include "viewer/ui/zorvik_list_ctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <limits>

#include "viewer/ui/record_list_model.h"

namespace {

// How often a drag held outside the viewport scrolls.
constexpr int kDragStepMs = 40;

// Rows one drag step moves: 1 within a row's height of the edge, growing with the
// square of the distance, so that a long list is crossed quickly from far out.
int DragRowsPerStep(int pixels_out, int row_height) {
  // The distance is clamped to 4000 px. With 20-px rows, 50 px out gives rows_out 2 and 1 + 4/2 =
  // 3 rows per step; 400 px out gives 20 and 201 rows.
  const int64_t rows_out = std::clamp(pixels_out, 0, 4000) / std::max(1, row_height);
  return static_cast<int>(1 + rows_out * rows_out / 2);
}

}  // namespace

CZorvikListCtrl::CZorvikListCtrl(QWidget* parent) : QTableView(parent) {
  setShowGrid(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setContextMenuPolicy(Qt::NoContextMenu);

  // Rows all have one height, so a million of them cost the header nothing per row
  // beyond its count.
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Six pixels of room over the font height. VisibleRows and the drag arithmetic divide by this
  // same section size.
  rows->setDefaultSectionSize(fontMetrics().height() + 6);

  QHeaderView* headings = horizontalHeader();
  headings->setSectionResizeMode(QHeaderView::Interactive);
  headings->setStretchLastSection(false);
  headings->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  headings->setHighlightSections(false);
  // Headings take no clicks, so clicking a heading neither sorts nor selects a column.
  headings->setSectionsClickable(false);

  // The list's own scroll bar takes the place of the view's, which stays hidden
  // at 0 while a record model is shown.
  rows_bar_ = new QScrollBar(Qt::Vertical, this);
  rows_bar_->hide();
  // Sits in the scroll bar area; setModel shows it, and hides the view's own bar, only for a
  // record model.
  addScrollBarWidget(rows_bar_, Qt::AlignTop);
  // Moving the bar shifts the model's window. The model's WindowChanged then refits the bar and
  // mirrors the selection.
  connect(rows_bar_, &QScrollBar::valueChanged, this, [this](int top) {
    if (rows_ != nullptr) rows_->SetWindowOffset(top);
  });

  drag_timer_ = new QTimer(this);
  drag_timer_->setInterval(kDragStepMs);
  connect(drag_timer_, &QTimer::timeout, this, &CZorvikListCtrl::DragStep);
}

void CZorvikListCtrl::SetHeadingFont(const QFont& font) { horizontalHeader()->setFont(font); }

void CZorvikListCtrl::setModel(QAbstractItemModel* model) {
  // Drops every connection from the previous record model, so its window signals stop reaching
  // this view before the switch.
  if (rows_ != nullptr) disconnect(rows_, nullptr, this, nullptr);
  QTableView::setModel(model);
  // rows_ stays null for any model that is not a RecordListModel, and the list-row paths below
  // check it.
  rows_ = qobject_cast<RecordListModel*>(model);
  rows_bar_->setVisible(rows_ != nullptr);
  verticalScrollBar()->setVisible(rows_ == nullptr);
  if (model == nullptr) return;
  connect(model, &QAbstractItemModel::columnsInserted, this,
          [this](const QModelIndex&, int first, int last) { SizeColumns(first, last); });
  // An empty model gives SizeColumns(0, -1), which sizes nothing. Columns inserted later are sized
  // through the connection above.
  SizeColumns(0, model->columnCount() - 1);
  if (rows_ == nullptr) return;
  // WindowAboutToChange raises mirroring_, so the selection changes Qt makes while the window is
  // rebuilt are not taken as user edits. MirrorSelection lowers it after WindowChanged.
  connect(rows_, &RecordListModel::WindowAboutToChange, this, [this] { mirroring_ = true; });
  connect(rows_, &RecordListModel::WindowChanged, this, [this] {
    UpdateRowsBar();
    MirrorSelection();
  });
  // Connected after QTableView::setModel, which gives the view a new selection model.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CZorvikListCtrl::TakeSelection);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { TakeCurrent(current); });
  UpdateRowsBar();
  MirrorSelection();
}

int CZorvikListCtrl::VisibleRows() const {
  // Whole rows that fit, at least 1. A 400-px viewport with 26-px rows gives 15.
  return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

int CZorvikListCtrl::CurrentListRow() const {
  return rows_ != nullptr ? static_cast<int>(rows_->Selection().Current()) : currentIndex().row();
}

void CZorvikListCtrl::updateGeometries() {
  QTableView::updateGeometries();
  if (rows_ == nullptr) return;
  // Qt recomputes the view's own bar range on each layout. Pinning it to 0..0 keeps the view from
  // scrolling vertically itself, and rows_bar_ is refitted to the new height.
  verticalScrollBar()->setRange(0, 0);
  UpdateRowsBar();
}

void CZorvikListCtrl::UpdateRowsBar() {
  if (rows_ == nullptr) return;
  const int visible = VisibleRows();
  // The largest window offset. With 1,000 rows and 15 visible it is 985, so the last page is full;
  // a list shorter than the viewport gives 0.
  const int top = std::max(rows_->ListRowCount() - visible, 0);
  {
    // Signals are blocked so that setting the range and value does not call SetWindowOffset from
    // inside a WindowChanged.
    const QSignalBlocker quiet(rows_bar_);
    rows_bar_->setRange(0, top);
    rows_bar_->setPageStep(visible);
    rows_bar_->setSingleStep(1);
    rows_bar_->setValue(std::min(rows_->WindowOffset(), top));
  }
  // The list got shorter than the rows below the window's top: show its end.
  if (rows_->WindowOffset() > top) rows_->SetWindowOffset(top);
}

// Works out a new top list row and applies it through rows_bar_, whose valueChanged moves the
// window. With EnsureVisible, top 100, 15 visible and row 120, the top becomes 106.
void CZorvikListCtrl::ScrollToListRow(int row, ScrollHint hint) {
  const int visible = VisibleRows();
  int top = rows_->WindowOffset();
  switch (hint) {
    case EnsureVisible:
      if (row < top) top = row;
      else if (row >= top + visible) top = row - visible + 1;
      break;
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - visible + 1; break;
    case PositionAtCenter: top = row - visible / 2; break;
  }
  // Clamped to the bar's range, so PositionAtCenter near the start (row 3 with 15 visible gives
  // -4) goes to 0.
  rows_bar_->setValue(std::clamp(top, 0, rows_bar_->maximum()));
}

void CZorvikListCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Plain Qt scrolling is used for other models, for invalid indexes, and while mirroring, when
  // the index belongs to a window being rebuilt.
  if (rows_ == nullptr || !index.isValid() || mirroring_) return QTableView::scrollTo(index, hint);
  const int row = rows_->ListRowOf(index);
  const int column = index.column();
  // Called for a new current index before the model's current row has heard of it.
  if (index == selectionModel()->currentIndex()) TakeCurrent(index);
  ScrollToListRow(row, hint);
  // The view's own scrolling is left the columns.
  const QModelIndex moved = rows_->IndexOfListRow(row, column);
  if (moved.isValid()) QTableView::scrollTo(moved, hint);
}

void CZorvikListCtrl::MirrorSelection() {
  if (rows_ == nullptr) return;
  // Held for the whole copy, so the selectionChanged and currentChanged that Qt emits for it are
  // ignored by TakeSelection and TakeCurrent.
  mirroring_ = true;
  const ListSelection& selection = rows_->Selection();
  const int first = rows_->WindowOffset();
  const int count = rows_->rowCount();
  const int last_column = rows_->columnCount() - 1;
  QItemSelection mirror;
  for (const ListSelection::Range& range : selection.Ranges()) {
    // Each list range is cut to the window and shifted into window rows. A range of 90..120, with
    // the window at 100 holding 50 rows, selects window rows 0..20.
    const int64_t top = std::max<int64_t>(range.first, first);
    const int64_t bottom = std::min<int64_t>(range.last, int64_t{first} + count - 1);
    if (top <= bottom)
      mirror.select(rows_->index(static_cast<int>(top - first), 0),
                    rows_->index(static_cast<int>(bottom - first), last_column));
  }
  // ClearAndSelect replaces Qt's selection entirely, so no window row keeps a selection left over
  // from an earlier window.
  selectionModel()->select(mirror, QItemSelectionModel::ClearAndSelect);
  const QModelIndex current =
      rows_->IndexOfListRow(static_cast<int>(selection.Current()), std::clamp(current_column_, 0, last_column));
  // NoUpdate only moves the current index and leaves the selection just set.
  if (current != selectionModel()->currentIndex()) selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  mirroring_ = false;
  TellCurrent();
}

void CZorvikListCtrl::TakeSelection(const QItemSelection& selected, const QItemSelection& deselected) {
  if (mirroring_ || rows_ == nullptr) return;
  ListSelection& selection = rows_->Selection();
  const int first = rows_->WindowOffset();
  // Qt reports window rows, which become list rows by adding the offset. Deselections go first, so
  // a row in both sets ends up selected.
  for (const QItemSelectionRange& range : deselected) selection.Deselect(first + range.top(), first + range.bottom());
  for (const QItemSelectionRange& range : selected) selection.Select(first + range.top(), first + range.bottom());
}

void CZorvikListCtrl::TakeCurrent(const QModelIndex& current) {
  // A signal for an index the window has moved away from since is stale.
  if (mirroring_ || rows_ == nullptr || current != selectionModel()->currentIndex()) return;
  ListSelection& selection = rows_->Selection();
  selection.SetCurrent(rows_->ListRowOf(current));
  // An invalid index still sets the current row, but it keeps the remembered column and the
  // anchor.
  if (current.isValid()) {
    current_column_ = current.column();
    // The anchor follows each current change made through Qt, so a later Shift range starts from
    // here.
    selection.SetAnchor(selection.Current());
  }
  TellCurrent();
}

void CZorvikListCtrl::TellCurrent() {
  // Rows arriving in front move the current row's place, not what it shows.
  const int64_t delivered = rows_ != nullptr ? rows_->DeliveredIndexOf(CurrentListRow()) : CurrentListRow();
  // Signals only a real change, so the mirroring after each window move does not report the same
  // row again.
  if (delivered == told_delivered_ && current_column_ == told_column_) return;
  told_delivered_ = delivered;
  told_column_ = current_column_;
  emit CurrentMoved();
}

QItemSelectionModel::SelectionFlags CZorvikListCtrl::selectionCommand(const QModelIndex& index,
                                                                      const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
  if (rows_ != nullptr && !mirroring_ && command.testFlag(QItemSelectionModel::Clear)) {
    // Qt clears what the window holds; the rest of the list is cleared here.
    ListSelection& selection = rows_->Selection();
    const int first = rows_->WindowOffset();
    if (first > 0) selection.Deselect(0, first - 1);
    // Together with the previous line, this covers every list row outside the window. For a window
    // of 100..149, that is rows 0..99 and 150 onward.
    selection.Deselect(int64_t{first} + rows_->rowCount(), std::numeric_limits<int64_t>::max() - 1);
  }
  return command;
}

// extend selects the range from the anchor to row, clearing other ranges unless keep_others is
// set. With neither flag, the row alone becomes selected and becomes the anchor. With keep_others
// alone, only the current row moves. The window then scrolls to the row, and the selection is
// mirrored.
void CZorvikListCtrl::MoveCurrentTo(int row, bool extend, bool keep_others) {
  ListSelection& selection = rows_->Selection();
  if (extend) {
    // Without an anchor, the range starts at the current row, or at row itself when there is no
    // current row.
    if (selection.Anchor() < 0) selection.SetAnchor(selection.Current() >= 0 ? selection.Current() : row);
    if (!keep_others) selection.Clear();
    selection.Select(selection.Anchor(), row);
  } else if (!keep_others) {
    selection.Clear();
    selection.Select(row, row);
    selection.SetAnchor(row);
  }
  selection.SetCurrent(row);
  ScrollToListRow(row, EnsureVisible);
  MirrorSelection();
}

void CZorvikListCtrl::SetCurrentListRow(int row, int column, ScrollHint hint) {
  // Ignored for a non-record model or a row outside the list.
  if (rows_ == nullptr || row < 0 || row >= rows_->ListRowCount()) return;
  current_column_ = column;
  ListSelection& selection = rows_->Selection();
  selection.Clear();
  selection.Select(row, row);
  selection.SetAnchor(row);
  selection.SetCurrent(row);
  ScrollToListRow(row, hint);
  MirrorSelection();
}

void CZorvikListCtrl::selectAll() {
  if (rows_ == nullptr) return QTableView::selectAll();
  ListSelection& selection = rows_->Selection();
  selection.Clear();
  // An empty list is left with nothing selected.
  if (rows_->ListRowCount() > 0) selection.Select(0, rows_->ListRowCount() - 1);
  MirrorSelection();
}

bool CZorvikListCtrl::MoveByKey(const QKeyEvent& event) {
  // Returns false for the keys it leaves to Qt, which keyPressEvent then passes on. PageDown from
  // row 10 with 15 visible goes to 25, clamped to the last row.
  const int rows = rows_->ListRowCount();
  if (rows == 0) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  // With no current row, moves are counted from the window's top.
  const int from = CurrentListRow() >= 0 ? CurrentListRow() : rows_->WindowOffset();
  int to = from;
  switch (event.key()) {
    case Qt::Key_Up: to = from - 1; break;
    case Qt::Key_Down: to = from + 1; break;
    case Qt::Key_PageUp: to = from - VisibleRows(); break;
    case Qt::Key_PageDown: to = from + VisibleRows(); break;
    // Without Ctrl, Home and End go to the row's first and last column (the view's).
    case Qt::Key_Home:
      if (!control) return false;
      to = 0;
      break;
    case Qt::Key_End:
      if (!control) return false;
      to = rows - 1;
      break;
    default: return false;
  }
  const bool extend = modifiers.testFlag(Qt::ShiftModifier);
  // Ctrl alone moves the current row and leaves the selection.
  MoveCurrentTo(std::clamp(to, 0, rows - 1), extend, control && !extend);
  return true;
}

void CZorvikListCtrl::keyPressEvent(QKeyEvent* event) {
  if (rows_ != nullptr && MoveByKey(*event)) return event->accept();
  QTableView::keyPressEvent(event);
}

void CZorvikListCtrl::mousePressEvent(QMouseEvent* event) {
  EndDrag();
  // Only a record model with a cell under the pointer gets the list handling.
  const QModelIndex index = rows_ != nullptr ? indexAt(event->position().toPoint()) : QModelIndex();
  // Other buttons, other models and presses outside any cell go to Qt unchanged and start no drag.
  if (!index.isValid() || event->button() != Qt::LeftButton) return QTableView::mousePressEvent(event);
  const bool control = event->modifiers().testFlag(Qt::ControlModifier);
  if (event->modifiers().testFlag(Qt::ShiftModifier)) {
    // From the anchor, wherever it lies in the list.
    setFocus(Qt::MouseFocusReason);
    current_column_ = index.column();
    MoveCurrentTo(rows_->ListRowOf(index), true, control);
    event->accept();
  } else {
    // A plain press is left to Qt; the resulting selection signals reach TakeSelection and
    // TakeCurrent.
    QTableView::mousePressEvent(event);
  }
  // Every left press on a cell starts a drag. Ctrl held at the press makes the drag add to the
  // existing selection.
  dragging_ = true;
  drag_keeps_others_ = control;
  drag_y_ = event->position().toPoint().y();
}

void CZorvikListCtrl::mouseMoveEvent(QMouseEvent* event) {
  // Qt's own drag selection works in window rows, which scrolling moves under it,
  // and its own scrolling uses the view's hidden bar: the drag is worked out here.
  if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton)) {
    // Also ends a drag whose release was never received, once a move arrives with the button up.
    EndDrag();
    return QTableView::mouseMoveEvent(event);
  }
  DragTo(event->position().toPoint().y());
  event->accept();
}

void CZorvikListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  const bool moved = dragging_ && drag_moved_;
  EndDrag();
  // Qt would select the row under the release (none, outside the viewport) in
  // place of what the drag selected.
  if (!moved || event->button() != Qt::LeftButton) return QTableView::mouseReleaseEvent(event);
  // Ends Qt's own drag-select state without letting it apply the release.
  setState(NoState);
  event->accept();
}

void CZorvikListCtrl::EndDrag() {
  dragging_ = false;
  drag_moved_ = false;
  drag_timer_->stop();
}

void CZorvikListCtrl::DragTo(int y) {
  drag_y_ = y;
  if (rows_->ListRowCount() == 0) return;
  // Outside the viewport the timer takes over, with one step taken at once so the movement starts
  // without waiting 40 ms.
  if (y < 0 || y >= viewport()->height()) {
    if (!drag_timer_->isActive()) {
      drag_timer_->start();
      DragStep();
    }
    return;
  }
  drag_timer_->stop();
  const int row_height = std::max(1, verticalHeader()->defaultSectionSize());
  // With the window at 100, y 130 and 26-px rows, this gives row 105. Below the list's end it is
  // clamped to the last row.
  const int row = std::min(rows_->WindowOffset() + y / row_height, rows_->ListRowCount() - 1);
  if (row == CurrentListRow()) return;
  drag_moved_ = true;
  MoveCurrentTo(row, true, drag_keeps_others_);
}

void CZorvikListCtrl::DragStep() {
  const int rows = rows_ != nullptr ? rows_->ListRowCount() : 0;
  const int height = viewport()->height();
  // Stops itself once the drag has ended, the list is empty or the pointer is back inside the
  // viewport.
  if (!dragging_ || rows == 0 || (drag_y_ >= 0 && drag_y_ < height)) return drag_timer_->stop();
  const int row_height = std::max(1, verticalHeader()->defaultSectionSize());
  const int top = rows_->WindowOffset();
  // Above the viewport, the target is the top minus the step. Below it, the target is the last
  // visible row plus the step, with the distance counted so that 1 px below the edge is 1.
  const int64_t target =
      drag_y_ < 0 ? int64_t{top} - DragRowsPerStep(-drag_y_, row_height)
                  : int64_t{top} + VisibleRows() - 1 + DragRowsPerStep(drag_y_ - height + 1, row_height);
  const int row = static_cast<int>(std::clamp<int64_t>(target, 0, rows - 1));
  if (row == CurrentListRow()) return;
  drag_moved_ = true;
  MoveCurrentTo(row, true, drag_keeps_others_);
}

void CZorvikListCtrl::wheelEvent(QWheelEvent* event) {
  const bool rows_wheel = rows_ != nullptr && event->angleDelta().y() != 0 &&
                          !event->modifiers().testFlag(Qt::AltModifier);
  // Alt, a purely horizontal wheel, and other models are left to Qt. Vertical wheel turns over a
  // record list go to rows_bar_, which moves the window.
  if (!rows_wheel) return QTableView::wheelEvent(event);
  QApplication::sendEvent(rows_bar_, event);
}

void CZorvikListCtrl::SizeColumns(int first, int last) {
  // The model's last column is the filler. It gets kFillerColumnWidth, and every other column in
  // first..last gets kTableColumnWidth.
  const int filler = model()->columnCount() - 1;
  for (int column = first; column <= last; ++column)
    setColumnWidth(column, column == filler ? kFillerColumnWidth : kTableColumnWidth);
}

bool CZorvikListCtrl::viewportEvent(QEvent* event) {
  // Only tooltip events over a model are handled here; the rest go to Qt.
  if (event->type() != QEvent::ToolTip || model() == nullptr) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString shown = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
  // Cell padding on both sides, as the delegate draws it.
  const int room = visualRect(index).width() - 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
  const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
  // The tip appears only when the shown text is wider than that room. Otherwise any tip is hidden,
  // and returning true keeps Qt from showing one of its own.
  if (shown.isEmpty() || tip.isEmpty() || fontMetrics().horizontalAdvance(shown) <= room) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // The text is the file's: escaped, so that no markup in it is ever interpreted.
  QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), viewport(),
                     visualRect(index));
  return true;
}
