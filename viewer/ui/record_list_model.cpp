#include "viewer/ui/record_list_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLocale>
#include <algorithm>
#include <limits>

#include "viewer/row_store.h"
#include "viewer/ui/display_text.h"

RecordListModel::RecordListModel(RowStore& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), seen_generation_(rows.Generation()) {}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return arranged_ ? static_cast<int>(arrangement_->size()) : shown_;
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : TableColumnCount() + 1;
}

int64_t RecordListModel::DeliveredIndexOf(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  return DeliveredIndex(row);
}

int RecordListModel::DisplayRowOfDelivered(int64_t delivered) const {
  if (delivered < 0 || delivered >= mapped_) return -1;
  // The list's own order puts it here; an arrangement is searched.
  const int own = delivered == 0 ? 0 : static_cast<int>(mapped_ - delivered);
  if (!arranged_) return own < shown_ ? own : -1;
  if (DeliveredIndexOf(own) == delivered) return own;
  for (int row = 0; row < rowCount(); ++row)
    if (DeliveredIndex(row) == delivered) return row;
  return -1;
}

int64_t RecordListModel::DeliveredIndex(int row) const {
  if (arranged_) return (*arrangement_)[static_cast<size_t>(row)];
  // Rows below shown_ keep their delivery index whatever the worker appends, so
  // the mapping uses the model's own count, not the store's.
  return row == 0 ? 0 : int64_t{mapped_} - row;
}

const std::vector<CString>& RecordListModel::CachedRow(int row) const {
  const int64_t delivered = DeliveredIndex(row);
  if (delivered != cached_delivered_) {
    rows_.DeliveredCells(delivered, cached_row_, cached_types_);
    cached_delivered_ = delivered;
  }
  return cached_row_;
}

CString RecordListModel::CellText(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= TableColumnCount()) return {};
  const std::vector<CString>& cells = CachedRow(row);
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : CString();
}

ValueType RecordListModel::CellType(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= TableColumnCount()) return ValueType::Absent;
  CachedRow(row);
  return static_cast<size_t>(column) < cached_types_.size() ? cached_types_[static_cast<size_t>(column)]
                                                            : ValueType::Absent;
}

QString RecordListModel::ToolTip(const CString& text) const {
  if (text.size() <= static_cast<size_t>(kToolTipCharacters)) return ToQString(text);
  QLocale locale;
  locale.setNumberOptions(QLocale::DefaultNumberOptions);  // digit groups even in the C locale
  return ToQString(std::u16string_view(text).substr(0, kToolTipCharacters)) + QStringLiteral("…\n\n") +
         tr("(the first %1 of %2 characters; the Value pane shows more)")
             .arg(locale.toString(kToolTipCharacters), locale.toString(static_cast<qlonglong>(text.size())));
}

std::optional<QString> RecordListModel::DateText(int row, int column) const {
  const auto epoch = date_columns_.find(column);
  if (epoch == date_columns_.end()) return std::nullopt;
  const ValueType type = CellType(row, column);
  if (type != ValueType::Integer && type != ValueType::Real) return std::nullopt;
  const StoredValue value = rows_.DeliveredValue(DeliveredIndex(row), column);
  const std::optional<DateInstant> instant = type == ValueType::Integer ? DateOf(epoch->second, value.integer)
                                                                        : DateOf(epoch->second, value.real);
  if (!instant) return std::nullopt;
  return QString::fromStdU16String(::DateText(*instant));
}

void RecordListModel::SetDateEpoch(int column, std::optional<DateEpoch> epoch) {
  if (column < 0 || column >= TableColumnCount() || DateEpochOf(column) == epoch) return;
  if (epoch)
    date_columns_[column] = *epoch;
  else
    date_columns_.erase(column);
  emit headerDataChanged(Qt::Horizontal, column, column);
  if (rowCount() > 0) emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

std::optional<DateEpoch> RecordListModel::DateEpochOf(int column) const {
  const auto found = date_columns_.find(column);
  return found != date_columns_.end() ? std::optional(found->second) : std::nullopt;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const bool table_cell = index.row() < rowCount() && index.column() < TableColumnCount();
  switch (role) {
    case Qt::DisplayRole: {
      if (!table_cell) return QString();
      if (!date_columns_.empty())
        if (std::optional<QString> date = DateText(index.row(), index.column())) return *date;
      const std::vector<CString>& cells = CachedRow(index.row());
      const auto column = static_cast<size_t>(index.column());
      return column < cells.size() ? OneLine(cells[column]) : QString();
    }
    case Qt::ToolTipRole: return table_cell ? ToolTip(CellText(index.row(), index.column())) : QVariant();
    case kValueTypeRole: return static_cast<int>(CellType(index.row(), index.column()));
    case Qt::TextAlignmentRole: {
      const ValueType type = CellType(index.row(), index.column());
      if (type == ValueType::Integer || type == ValueType::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    }
    case Qt::FontRole: {
      if (CellType(index.row(), index.column()) != ValueType::Null) return {};
      QFont font;
      font.setItalic(true);
      return font;
    }
    case Qt::ForegroundRole:
      if (CellType(index.row(), index.column()) != ValueType::Null) return {};
      return QBrush(QColor(0x80, 0x80, 0x80));
    default: return {};
  }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > TableColumnCount()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole) {
    const std::optional<DateEpoch> epoch = DateEpochOf(section);
    if (!epoch) return {};
    return tr("Shown as dates: %1, in UTC").arg(QString::fromStdU16String(std::u16string(EpochName(*epoch))));
  }
  if (role != Qt::DisplayRole) return {};
  return section < TableColumnCount() ? headings_[static_cast<size_t>(section)] : QString();
}

void RecordListModel::Rearrange(int rows, const std::function<void()>& change) {
  if (rows != rowCount()) {
    beginResetModel();
    change();
    cached_delivered_ = -1;
    endResetModel();
    return;
  }
  // A reset would make the view drop and build again a record per row: at tens of
  // millions of rows, longer than the window may freeze.
  emit layoutAboutToBeChanged();
  const QModelIndexList held = persistentIndexList();
  changePersistentIndexList(held, QModelIndexList(held.size()));
  change();
  cached_delivered_ = -1;
  emit layoutChanged();
}

void RecordListModel::SetArrangement(Order rows) {
  if (rows == nullptr) rows = std::make_shared<const std::vector<uint32_t>>();
  const auto count = static_cast<int>(rows->size());
  Rearrange(count, [&] {
    arranged_ = true;
    arrangement_ = std::move(rows);
  });
}

void RecordListModel::ClearArrangement() {
  if (!arranged_) return;
  Rearrange(shown_, [&] {
    arranged_ = false;
    arrangement_.reset();
  });
}

void RecordListModel::CatchUp(bool more_coming) {
  cached_delivered_ = -1;
  if (arranged_ && (rows_.Generation() != seen_generation_ || rows_.RowCount() != shown_)) {
    ClearArrangement();
    emit ArrangementDropped();
  }
  if (rows_.Generation() != seen_generation_) {
    // Emptied behind the model's back: forget every row.
    if (shown_ > 0) {
      beginRemoveRows(QModelIndex(), 0, shown_ - 1);
      shown_ = mapped_ = 0;
      endRemoveRows();
    }
    seen_generation_ = rows_.Generation();
    newest_cells_ = 0;
  }
  const int64_t available = std::min<int64_t>(rows_.RowCount(), std::numeric_limits<int>::max());
  if (available > mapped_ || (available > shown_ && !more_coming)) {
    ShowNewRows(static_cast<int>(available), more_coming);
    newest_cells_ = rows_.DeliveredRow(mapped_ - 1).size();
    return;
  }
  // No new row: the newest one may still have received cells since it was shown.
  if (shown_ == 0) return;
  const size_t cells = rows_.DeliveredRow(mapped_ - 1).size();
  if (cells == newest_cells_) return;
  newest_cells_ = cells;
  const int display = shown_ == 1 ? 0 : 1;
  emit dataChanged(index(display, 0), index(display, columnCount() - 1), {Qt::DisplayRole});
}

bool RecordListModel::HoldsPlacesBelowTheFirstRow() const {
  const QModelIndexList held = persistentIndexList();
  return std::any_of(held.begin(), held.end(), [](const QModelIndex& index) { return index.row() > 0; });
}

void RecordListModel::ShowNewRows(int available, bool more_coming) {
  if (arranged_ || shown_ < 2 || HoldsPlacesBelowTheFirstRow()) {
    // Exactly as they come: at position 1, pushing every shown row down; rows held
    // back (see below) then join at the end, where they belong.
    if (available > mapped_) {
      beginInsertRows(QModelIndex(), shown_ == 0 ? 0 : 1, (shown_ == 0 ? 0 : 1) + (available - mapped_) - 1);
      shown_ += available - mapped_;
      mapped_ = available;
      endInsertRows();
    }
    AppendHeldBackRows();
    return;
  }
  // The same list in two steps the view handles in time independent of its length:
  // positions 1 .. shown_-1 take the rows the insertion moves there, then the rows
  // pushed out of them are added at the end. Nothing holds a place below row 0,
  // so no selection or current row follows a row to the wrong one.
  if (available > mapped_) {
    mapped_ = available;
    emit dataChanged(index(1, 0), index(shown_ - 1, columnCount() - 1), {Qt::DisplayRole});
  }
  // Each change of the view's row count costs it a pass over its record of every
  // row: from kPacedRows on, while a load runs, the rows at the end wait until they
  // add a quarter to the list (paced_rows_ is kPacedRows but in tests).
  if (more_coming && shown_ >= paced_rows_ && available - shown_ < shown_ / 4) return;
  AppendHeldBackRows();
}

void RecordListModel::AppendHeldBackRows() {
  if (mapped_ <= shown_) return;
  beginInsertRows(QModelIndex(), shown_, mapped_ - 1);
  shown_ = mapped_;
  endInsertRows();
}

void RecordListModel::DeleteAllRows() {
  ClearArrangement();
  if (shown_ > 0) {
    beginRemoveRows(QModelIndex(), 0, shown_ - 1);
    shown_ = mapped_ = 0;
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
  std::map<int, DateEpoch> shifted;
  for (const auto& [column, epoch] : date_columns_) shifted.emplace(column >= at ? column + 1 : column, epoch);
  date_columns_ = std::move(shifted);
  endInsertColumns();
}

void RecordListModel::DeleteColumn(int32_t index) {
  if (index < 0 || index >= TableColumnCount()) return;
  beginRemoveColumns(QModelIndex(), index, index);
  headings_.erase(headings_.begin() + index);
  std::map<int, DateEpoch> shifted;
  for (const auto& [column, epoch] : date_columns_)
    if (column != index) shifted.emplace(column > index ? column - 1 : column, epoch);
  date_columns_ = std::move(shifted);
  endRemoveColumns();
}

QStringList RecordListModel::Headings() const {
  QStringList headings(headings_.begin(), headings_.end());
  headings.push_back(QString());
  return headings;
}
