/*
 * Holds a query result for a Qt table view as column names plus typed RecordRow values. Reset
 * replaces the columns and drops all rows, and Append adds rows at the end between the insert
 * notifications the view needs. The data method turns each cell into one-line display text, and
 * answers other roles from the cell's type.
 */
#include "viewer/ui/query_result_model.h"

#include <iterator>

#include "export/display_text.h"
#include "viewer/ui/cell_style.h"
#include "viewer/ui/display_text.h"

QueryResultModel::QueryResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void QueryResultModel::Reset(std::vector<CString> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  rows_.clear();
  // shrink_to_fit releases the old result's storage instead of keeping its capacity.
  rows_.shrink_to_fit();
  endResetModel();
}

void QueryResultModel::Append(std::vector<RecordRow> rows) {
  // Rows are ignored until columns are set; an empty batch would give beginInsertRows a last row
  // before its first, so it is skipped.
  if (rows.empty() || columns_.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  endInsertRows();
}

int QueryResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QueryResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

CString QueryResultModel::CellText(int row, int column) const {
  CString text;
  if (row >= 0 && row < rowCount() && column >= 0 && column < columnCount())
    AppendDisplayText(rows_[static_cast<size_t>(row)], static_cast<size_t>(column), text);
  return text;
}

ValueType QueryResultModel::CellType(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return ValueType::Absent;
  return rows_[static_cast<size_t>(row)].At(static_cast<size_t>(column)).type;
}

QVariant QueryResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role == Qt::DisplayRole) return OneLine(CellText(index.row(), index.column()));
  // Other roles come from the cell's type, such as right alignment for numbers and the NULL style.
  return TypedCellStyle(CellType(index.row(), index.column()), role);
}

QVariant QueryResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, so the first result row is labelled 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return OneLine(columns_[static_cast<size_t>(section)]);
}
