// The record list's model: the columns of the loaded table, then one empty filler
// column that is never removed, over the rows of the row store.
//
// A worker appends rows to the store under its short lock; the model learns of them
// in batches (CatchUp, on the window's timer), so the UI thread spends nothing per
// delivered row and the view asks only for the rows it shows. Every row is inserted
// at position 1, so with n rows shown, position 0 is delivered row 0 and position
// p >= 1 is delivered row n - p: a batch of k new rows appears at positions 1 to k.
// The view keeps a record per row and moves all of them for an insertion in front
// (at 30 million rows, longer than the window may freeze); so while nothing holds
// a place below row 0 (a selection, a current row), a batch is told as the rows
// at positions 1 .. n-1 changing and k rows added at the end, which is the same
// list.
//
// An arrangement (a sort, a filter, or both, made elsewhere) replaces that order
// with an explicit list of delivered rows; without one the list shows its own
// order. Rows that arrive while an arrangement is shown drop it (ArrangementDropped):
// it covers only the rows it was made from.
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

  // From this many rows on, a running load adds rows to the view in steps (CatchUp).
  static constexpr int kPacedRows = 1 << 22;

  // Shows the rows delivered since the last call and the cells set since then.
  // With `more_coming` (a load runs) and kPacedRows rows shown, the newest rows
  // take their places at the top at once, but the view's row count grows only by
  // a quarter at a time; the rows it does not count yet are the list's last.
  void CatchUp(bool more_coming = false);
  // Paces from `rows` rows on instead of kPacedRows: for tests.
  void SetPacedRows(int rows) { paced_rows_ = rows; }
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
  // The cell text as stored, at list position `row`.
  CString CellText(int row, int column) const;
  ValueType CellType(int row, int column) const;
  // The delivered row list position `row` shows; -1 outside the list.
  int64_t DeliveredIndexOf(int row) const;
  // The list position that shows delivered row `delivered`, in the list's own order
  // or the arrangement shown; -1 when no position shows it (not caught up yet, or
  // left out by a filter).
  int DisplayRowOfDelivered(int64_t delivered) const;

  // Shows table column `column`'s numbers as dates of `epoch`, or as numbers again
  // (nullopt). Kept with the column as columns come and go around it.
  void SetDateEpoch(int column, std::optional<DateEpoch> epoch);
  std::optional<DateEpoch> DateEpochOf(int column) const;

  // Delivered rows in the order to show them, shared with whoever made it.
  using Order = std::shared_ptr<const std::vector<uint32_t>>;
  // Shows the delivered rows `rows` in this order. The same count of rows as shown
  // is a new layout (the view keeps its records of the rows), another count a
  // reset; either way no selection or current row is kept.
  void SetArrangement(Order rows);
  // Back to the list's own order with every row.
  void ClearArrangement();
  bool Arranged() const { return arranged_; }
  // Rows the store held when last caught up, whatever the arrangement shows.
  int AllRowCount() const { return shown_; }
  const RowStore& Store() const { return rows_; }

 signals:
  void ArrangementDropped();

 private:
  int64_t DeliveredIndex(int row) const;
  // Shows the rows delivered up to `available` (> shown_) in the list's own order.
  void ShowNewRows(int available, bool more_coming);
  // Adds to the view the rows of the list's own order it does not count yet.
  void AppendHeldBackRows();
  bool HoldsPlacesBelowTheFirstRow() const;
  // Runs `change`, after which the list has `rows` rows, told as a new layout or a
  // reset (see SetArrangement).
  void Rearrange(int rows, const std::function<void()>& change);
  // The cells of list row `row`; the view asks for a row's cells one after another,
  // so the last row read is kept.
  const std::vector<CString>& CachedRow(int row) const;
  QString ToolTip(const CString& text) const;
  // The date text of a cell in a date column; nullopt when it shows its own text.
  std::optional<QString> DateText(int row, int column) const;

  RowStore& rows_;
  std::vector<QString> headings_;  // table columns; the filler follows them
  std::map<int, DateEpoch> date_columns_;
  int shown_ = 0;                  // rows the view knows of
  int paced_rows_ = kPacedRows;
  int mapped_ = 0;                 // rows in the list's own order; the view counts its first shown_
  uint64_t seen_generation_ = 0;   // the store's generation the rows belong to
  size_t newest_cells_ = 0;        // cells the newest row had when last shown
  mutable int64_t cached_delivered_ = -1;
  mutable std::vector<CString> cached_row_;
  mutable std::vector<ValueType> cached_types_;
  bool arranged_ = false;
  Order arrangement_;  // list position -> delivered row, when arranged
};
