// The record list's model: the columns of the loaded table, then one empty filler
// column that is never removed, over the rows of the row store.
//
// The list (every row the table shows, in the order it shows them) may hold tens
// of millions of rows; Qt's view keeps a record per row it is told of and walks it
// on every change of count or order. So the model tells Qt only of a window of the
// list: at most WindowRows() rows from WindowOffset() on. Every change of the list
// then costs the view O(window), whatever the list's length. Positions in the whole
// list are "list rows"; a QModelIndex's row is a row of the window (ListRowOf).
// The list's own scroll bar, selection and current row are in list rows
// (CZorvikListCtrl, ListSelection), and the selection lives here because the model
// knows how a change of the list moves its rows.
//
// A worker appends rows to the store under its short lock; the model learns of them
// in batches (CatchUp, on the window's timer), so the UI thread spends nothing per
// delivered row and the view asks only for the rows it shows. Every row is inserted
// at list row 1, so with n rows, list row 0 is delivered row 0 and list row p >= 1
// is delivered row n - p: a batch of k new rows appears at list rows 1 to k, and the
// selection and current row move down by k with the rows they hold.
//
// An arrangement (a sort, a filter, or both, made elsewhere) replaces that order
// with an explicit list of delivered rows; without one the list shows its own
// order. Rows that arrive while an arrangement is shown drop it (ArrangementDropped):
// it covers only the rows it was made from. A new or dropped arrangement keeps no
// selection or current row.
//
// Besides the texts the model gives the look of a value: NULL muted (grey,
// italic; its text stays "NULL"), numbers right-aligned, and as a tooltip the
// whole text of a cell, cut at kToolTipCharacters with a note.
//
// A column may be set to show its integers and reals as dates of one epoch
// (date_readings.h), in UTC; other values, and numbers with no date in years 1 to
// 9999, keep their text. Only the shown text changes: the cell's text for copying,
// its type and its sort order stay those of the number.
//
// Everything here runs on the UI thread.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/typed_value.h"
#include "viewer/date_readings.h"
#include "platform/cstring.h"
#include "viewer/ui/list_selection.h"

class RowStore;

class RecordListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The value type of a cell (ValueType as int), for the view and the panes.
  static constexpr int kValueTypeRole = Qt::UserRole + 1;
  static constexpr int kToolTipCharacters = 4000;

  explicit RecordListModel(RowStore& rows, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The most rows Qt is told of; more than any screen shows.
  static constexpr int kWindowRows = 2048;

  // Shows the rows delivered since the last call and the cells set since then.
  void CatchUp();
  // Empties the store and the list; the columns stay.
  void DeleteAllRows();
  // A table column with `heading` at `index`, in front of the filler (an index past
  // the table columns puts it just before the filler).
  void InsertColumn(int32_t index, const CString& heading);
  // Removes table column `index`; the filler and indexes outside stay.
  void DeleteColumn(int32_t index);

  int TableColumnCount() const { return static_cast<int>(headings_.size()); }
  // Every heading as shown, the filler's (empty) last.
  QStringList Headings() const;
  // Rows in the whole list, in or out of the window.
  int ListRowCount() const { return arranged_ ? static_cast<int>(arrangement_->size()) : shown_; }
  // The first list row of the window, and the most rows it holds.
  int WindowOffset() const { return offset_; }
  int WindowRows() const { return window_rows_; }
  // Moves the window to start at list row `offset` (kept within the list).
  void SetWindowOffset(int offset);
  // Another window size than kWindowRows: for tests.
  void SetWindowRows(int rows);
  // The list row of a window index; -1 for an invalid one.
  int ListRowOf(const QModelIndex& index) const { return index.isValid() ? offset_ + index.row() : -1; }
  // The window index of list row `row`; invalid outside the window.
  QModelIndex IndexOfListRow(int row, int column) const;

  // The selection, current row and anchor, in list rows. Changes the model makes
  // to the list move or drop them; whoever changes them tells Qt (the view does).
  ListSelection& Selection() { return selection_; }
  const ListSelection& Selection() const { return selection_; }

  // The cell text as stored, at list row `row`.
  CString CellText(int row, int column) const;
  ValueType CellType(int row, int column) const;
  // The delivered row list row `row` shows; -1 outside the list.
  int64_t DeliveredIndexOf(int row) const;
  // The list row that shows delivered row `delivered`, in the list's own order or
  // the arrangement shown; -1 when no row shows it (not caught up yet, or left out
  // by a filter).
  int DisplayRowOfDelivered(int64_t delivered) const;

  // Shows table column `column`'s numbers as dates of `epoch`, or as numbers again
  // (nullopt). Kept with the column as columns come and go around it.
  void SetDateEpoch(int column, std::optional<DateEpoch> epoch);
  std::optional<DateEpoch> DateEpochOf(int column) const;

  // Delivered rows in the order to show them, shared with whoever made it.
  using Order = std::shared_ptr<const std::vector<uint32_t>>;
  // Shows the delivered rows `rows` in this order; no selection or current row is
  // kept.
  void SetArrangement(Order rows);
  // Back to the list's own order with every row.
  void ClearArrangement();
  bool Arranged() const { return arranged_; }
  // Rows the store held when last caught up, whatever the arrangement shows.
  int AllRowCount() const { return shown_; }
  const RowStore& Store() const { return rows_; }

 signals:
  void ArrangementDropped();
  // Around every change of the window's rows, columns or the selection the model
  // makes (emitted directly, never queued): Qt's selection is out of step between
  // the two, and the view brings it back after.
  void WindowAboutToChange();
  void WindowChanged();

 private:
  int64_t DeliveredIndex(int row) const;
  // Runs `change` to the list, then tells Qt what the window holds now: rows added
  // or removed at its end, and with `rows_changed` every row it kept as changed.
  void ChangeList(bool rows_changed, const std::function<void()>& change);
  // Runs `change`, then drops selection and current row (see SetArrangement).
  void Rearrange(const std::function<void()>& change);
  // The cells of list row `row`; the view asks for a row's cells one after another,
  // so the last row read is kept.
  const std::vector<CString>& CachedRow(int row) const;
  QString ToolTip(const CString& text) const;
  // The date text of a cell in a date column; nullopt when it shows its own text.
  std::optional<QString> DateText(int row, int column) const;

  RowStore& rows_;
  std::vector<QString> headings_;  // table columns; the filler follows them
  std::map<int, DateEpoch> date_columns_;
  int shown_ = 0;                  // rows of the list's own order (caught up)
  int offset_ = 0;                 // the window's first list row
  int window_rows_ = kWindowRows;
  int window_count_ = 0;           // rows Qt is told of
  ListSelection selection_;
  uint64_t seen_generation_ = 0;   // the store's generation the rows belong to
  size_t newest_cells_ = 0;        // cells the newest row had when last shown
  mutable int64_t cached_delivered_ = -1;
  mutable std::vector<CString> cached_row_;
  mutable std::vector<ValueType> cached_types_;
  bool arranged_ = false;
  Order arrangement_;  // list position -> delivered row, when arranged
};
