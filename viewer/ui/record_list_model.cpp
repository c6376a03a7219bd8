#include "viewer/ui/record_list_model.h"

#include <algorithm>
#include <limits>

#include "viewer/row_store.h"
#include "viewer/ui/display_text.h"

RecordListModel::RecordListModel(RowStore& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), seen_generation_(rows.Generation()) {}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TableColumnCount() + 1;
}

int64_t RecordListModel::DeliveredIndex(int row) const {
  // Rows below shown_ keep their delivery index whatever the worker appends, so
  // the mapping uses the model's own count, not the store's.
  return row == 0 ? 0 : int64_t{shown_} - row;
}

const std::vector<CString>& RecordListModel::CachedRow(int row) const {
  const int64_t delivered = DeliveredIndex(row);
  if (delivered != cached_delivered_) {
    cached_row_ = rows_.DeliveredRow(delivered);
    cached_delivered_ = delivered;
  }
  return cached_row_;
}

CString RecordListModel::CellText(int row, int column) const {
  if (row < 0 || row >= shown_ || column < 0 || column >= TableColumnCount()) return {};
  const std::vector<CString>& cells = CachedRow(row);
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : CString();
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  if (index.row() >= shown_ || index.column() >= TableColumnCount()) return QString();
  const std::vector<CString>& cells = CachedRow(index.row());
  const auto column = static_cast<size_t>(index.column());
  return column < cells.size() ? OneLine(cells[column]) : QString();
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > TableColumnCount()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  return section < TableColumnCount() ? headings_[static_cast<size_t>(section)] : QString();
}

void RecordListModel::CatchUp() {
  cached_delivered_ = -1;
  if (rows_.Generation() != seen_generation_) {
    // Emptied behind the model's back: forget every row.
    if (shown_ > 0) {
      beginRemoveRows(QModelIndex(), 0, shown_ - 1);
      shown_ = 0;
      endRemoveRows();
    }
    seen_generation_ = rows_.Generation();
    newest_cells_ = 0;
  }
  const int64_t available = std::min<int64_t>(rows_.RowCount(), std::numeric_limits<int>::max());
  if (available > shown_) {
    const auto [first, last] = RowStore::InsertedDisplayRows(shown_, available);
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(last));
    shown_ = static_cast<int>(available);
    endInsertRows();
    newest_cells_ = rows_.DeliveredRow(shown_ - 1).size();
    return;
  }
  // No new row: the newest one may still have received cells since it was shown.
  if (shown_ == 0) return;
  const size_t cells = rows_.DeliveredRow(shown_ - 1).size();
  if (cells == newest_cells_) return;
  newest_cells_ = cells;
  const int display = shown_ == 1 ? 0 : 1;
  emit dataChanged(index(display, 0), index(display, columnCount() - 1), {Qt::DisplayRole});
}

void RecordListModel::DeleteAllRows() {
  if (shown_ > 0) {
    beginRemoveRows(QModelIndex(), 0, shown_ - 1);
    shown_ = 0;
    rows_.Clear();
    endRemoveRows();
  } else {
    rows_.Clear();
  }
  seen_generation_ = rows_.Generation();
  cached_delivered_ = -1;
  newest_cells_ = 0;
}

void RecordListModel::InsertColumn(int32_t index, const CString& heading) {
  const int at = std::clamp(index, 0, TableColumnCount());
  beginInsertColumns(QModelIndex(), at, at);
  headings_.insert(headings_.begin() + at, OneLine(heading));
  endInsertColumns();
}

void RecordListModel::DeleteColumn(int32_t index) {
  if (index < 0 || index >= TableColumnCount()) return;
  beginRemoveColumns(QModelIndex(), index, index);
  headings_.erase(headings_.begin() + index);
  endRemoveColumns();
}

QStringList RecordListModel::Headings() const {
  QStringList headings(headings_.begin(), headings_.end());
  headings.push_back(QString());
  return headings;
}
