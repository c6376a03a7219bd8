/*
 * Serves a window of the record list to a Qt view. The list holds shown_ delivered rows, either in
 * delivery order with the newest first after row 0, or in an arrangement set from outside. Qt sees
 * only window_count_ of those rows, starting at offset_. Every change to rows, window or
 * arrangement goes through ChangeList, which applies it, clamps the window and tells Qt which rows
 * came, went or changed. CatchUp pulls new rows from the store, cells are read one row at a time
 * into a one-row cache, and date columns show numeric cells as dates.
 */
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

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : window_count_; }

int RecordListModel::columnCount(const QModelIndex& parent) const {
  // One column more than the table has: the trailing column shows empty text and has an empty
  // heading.
  return parent.isValid() ? 0 : TableColumnCount() + 1;
}

QModelIndex RecordListModel::IndexOfListRow(int row, int column) const {
  // List rows outside the window have no Qt index.
  if (row < offset_ || row - offset_ >= window_count_) return {};
  return index(row - offset_, column);
}

int64_t RecordListModel::DeliveredIndexOf(int row) const {
  if (row < 0 || row >= ListRowCount()) return -1;
  return DeliveredIndex(row);
}

int RecordListModel::DisplayRowOfDelivered(int64_t delivered) const {
  if (delivered < 0 || delivered >= shown_) return -1;
  // The list's own order puts it here; an arrangement is searched.
  const int own = delivered == 0 ? 0 : static_cast<int>(shown_ - delivered);
  if (!arranged_) return own;
  // Under an arrangement the row's own position is tried first, before a linear search over all
  // list rows.
  if (DeliveredIndexOf(own) == delivered) return own;
  for (int row = 0; row < ListRowCount(); ++row)
    if (DeliveredIndex(row) == delivered) return row;
  return -1;
}

int64_t RecordListModel::DeliveredIndex(int row) const {
  if (arranged_) return (*arrangement_)[static_cast<size_t>(row)];
  // Rows below shown_ keep their delivery index whatever the worker appends, so
  // the mapping uses the model's own count, not the store's.
  return row == 0 ? 0 : int64_t{shown_} - row;
}

const std::vector<CString>& RecordListModel::CachedRow(int row) const {
  const int64_t delivered = DeliveredIndex(row);
  // Only one row is cached, so several cell reads of the same row fetch it once; cached_delivered_
  // -1 forces a reload after a list change.
  if (delivered != cached_delivered_) {
    rows_.DeliveredCells(delivered, cached_row_, cached_types_);
    cached_delivered_ = delivered;
  }
  return cached_row_;
}

CString RecordListModel::CellText(int row, int column) const {
  if (row < 0 || row >= ListRowCount() || column < 0 || column >= TableColumnCount()) return {};
  const std::vector<CString>& cells = CachedRow(row);
  // A row may hold fewer cells than the table has columns, as a row still receiving cells does;
  // the missing cells read as empty.
  return static_cast<size_t>(column) < cells.size() ? cells[static_cast<size_t>(column)] : CString();
}

ValueType RecordListModel::CellType(int row, int column) const {
  if (row < 0 || row >= ListRowCount() || column < 0 || column >= TableColumnCount()) return ValueType::Absent;
  CachedRow(row);
  return static_cast<size_t>(column) < cached_types_.size() ? cached_types_[static_cast<size_t>(column)]
                                                            : ValueType::Absent;
}

QString RecordListModel::ToolTip(const CString& text) const {
  // A text within the limit is shown whole; a longer one is cut to kToolTipCharacters UTF-16 units
  // and followed by a note giving both counts.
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
  // Only numeric cells in a date column become dates; other types, and values DateOf rejects, fall
  // back to the usual text.
  if (type != ValueType::Integer && type != ValueType::Real) return std::nullopt;
  const StoredValue value = rows_.DeliveredValue(DeliveredIndex(row), column);
  const std::optional<DateInstant> instant = type == ValueType::Integer ? DateOf(epoch->second, value.integer)
                                                                        : DateOf(epoch->second, value.real);
  if (!instant) return std::nullopt;
  return QString::fromStdU16String(::DateText(*instant));
}

void RecordListModel::SetDateEpoch(int column, std::optional<DateEpoch> epoch) {
  // Setting the epoch a column already has, or none where there is none, emits nothing.
  if (column < 0 || column >= TableColumnCount() || DateEpochOf(column) == epoch) return;
  if (epoch)
    date_columns_[column] = *epoch;
  else
    date_columns_.erase(column);
  emit headerDataChanged(Qt::Horizontal, column, column);
  // Only the window's rows are reported, as those are all that Qt holds.
  if (window_count_ > 0) emit dataChanged(index(0, column), index(window_count_ - 1, column), {Qt::DisplayRole});
}

std::optional<DateEpoch> RecordListModel::DateEpochOf(int column) const {
  const auto found = date_columns_.find(column);
  return found != date_columns_.end() ? std::optional(found->second) : std::nullopt;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= window_count_) return {};
  // Rows leaving the window are asked for after the list changed (ChangeList).
  const int row = offset_ + index.row();
  if (row >= ListRowCount()) return {};
  const bool table_cell = index.column() < TableColumnCount();
  switch (role) {
    case Qt::DisplayRole: {
      if (!table_cell) return QString();
      // The date lookup is skipped whenever no column is a date column.
      if (!date_columns_.empty())
        if (std::optional<QString> date = DateText(row, index.column())) return *date;
      const std::vector<CString>& cells = CachedRow(row);
      const auto column = static_cast<size_t>(index.column());
      return column < cells.size() ? OneLine(cells[column]) : QString();
    }
    case Qt::ToolTipRole: return table_cell ? ToolTip(CellText(row, index.column())) : QVariant();
    case kValueTypeRole: return static_cast<int>(CellType(row, index.column()));
    // The extra column reaches this role and the two below as well; CellType gives Absent there,
    // so each of them returns nothing.
    case Qt::TextAlignmentRole: {
      const ValueType type = CellType(row, index.column());
      if (type == ValueType::Integer || type == ValueType::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    }
    case Qt::FontRole: {
      // Only NULL cells are drawn in italics and in grey.
      if (CellType(row, index.column()) != ValueType::Null) return {};
      QFont font;
      font.setItalic(true);
      return font;
    }
    case Qt::ForegroundRole:
      if (CellType(row, index.column()) != ValueType::Null) return {};
      return QBrush(QColor(0x80, 0x80, 0x80));
    default: return {};
  }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // section may equal TableColumnCount, the extra column, which gets left alignment and an empty
  // heading.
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

// The list changes first, then Qt hears of the window's rows going or coming: while
// Qt is told rows go, they may already lie beyond the list, and read as empty.
void RecordListModel::ChangeList(bool rows_changed, const std::function<void()>& change) {
  emit WindowAboutToChange();
  change();
  // The change may have moved any row, so the one-row cache is dropped.
  cached_delivered_ = -1;
  const int rows = ListRowCount();
  // Example: with 10 list rows an offset of 15 becomes 9, and an empty list gives offset 0.
  offset_ = std::clamp(offset_, 0, std::max(rows - 1, 0));
  // Example: a window of 50 rows at offset 9 with 10 list rows holds 1 row, so Qt is told that
  // rows 1 to 49 go.
  const int count = std::min(window_rows_, rows - offset_);
  const int kept = std::min(count, window_count_);
  if (count > window_count_) {
    beginInsertRows(QModelIndex(), window_count_, count - 1);
    window_count_ = count;
    endInsertRows();
  } else if (count < window_count_) {
    beginRemoveRows(QModelIndex(), count, window_count_ - 1);
    window_count_ = count;
    endRemoveRows();
  }
  // Kept Qt rows may now show other list rows, so with rows_changed every kept row is reported
  // changed in all its columns.
  if (rows_changed && kept > 0) emit dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
  emit WindowChanged();
}

void RecordListModel::SetWindowOffset(int offset) {
  if (offset == offset_) return;
  // Moving the window leaves the list as it is but changes what each Qt row shows.
  ChangeList(true, [&] { offset_ = offset; });
}

void RecordListModel::SetWindowRows(int rows) {
  // The window holds at least one row.
  ChangeList(true, [&] { window_rows_ = std::max(rows, 1); });
}

void RecordListModel::Rearrange(const std::function<void()>& change) {
  ChangeList(true, [&] {
    change();
    // The selection is kept in list rows, which a new arrangement reorders, so it is cleared.
    selection_.Reset();
  });
}

void RecordListModel::SetArrangement(Order rows) {
  // A null order becomes an empty one: the list is then arranged and shows no row, rather than
  // falling back to its own order.
  if (rows == nullptr) rows = std::make_shared<const std::vector<uint32_t>>();
  Rearrange([&] {
    arranged_ = true;
    arrangement_ = std::move(rows);
  });
}

void RecordListModel::ClearArrangement() {
  if (!arranged_) return;
  Rearrange([&] {
    arranged_ = false;
    arrangement_.reset();
  });
}

void RecordListModel::CatchUp() {
  cached_delivered_ = -1;
  // An arrangement covers only the rows it was made for. A new table or any change in row count
  // drops it, and ArrangementDropped lets the arranger work out a new one.
  if (arranged_ && (rows_.Generation() != seen_generation_ || rows_.RowCount() != shown_)) {
    ClearArrangement();
    emit ArrangementDropped();
  }
  if (rows_.Generation() != seen_generation_) {
    // Emptied behind the model's back: forget every row.
    ChangeList(true, [&] {
      shown_ = offset_ = 0;
      selection_.Reset();
    });
    seen_generation_ = rows_.Generation();
    newest_cells_ = 0;
  }
  // The row count is capped at the largest int, since Qt counts rows in int.
  const int available = static_cast<int>(std::min<int64_t>(rows_.RowCount(), std::numeric_limits<int>::max()));
  if (available > shown_) {
    // The new rows go in at list row 1 (row 0 first, when the list was empty);
    // what the selection holds moves down with its rows.
    ChangeList(true, [&] {
      // New rows enter at list row 1, so selected older rows move down by the number added;
      // example: shown_ 5 and available 8 insert 3 rows at row 1.
      if (shown_ > 0) selection_.Insert(1, available - shown_);
      shown_ = available;
    });
    // Remembers the newest row's cell count, so that cells arriving later are noticed.
    newest_cells_ = rows_.DeliveredRow(shown_ - 1).size();
    return;
  }
  // No new row: the newest one may still have received cells since it was shown.
  if (shown_ == 0) return;
  const size_t cells = rows_.DeliveredRow(shown_ - 1).size();
  if (cells == newest_cells_) return;
  newest_cells_ = cells;
  // The newest row is list row 1, or row 0 when it is the only row; if it lies outside the window
  // nothing is emitted.
  const QModelIndex newest = IndexOfListRow(shown_ == 1 ? 0 : 1, 0);
  if (newest.isValid())
    emit dataChanged(newest, index(newest.row(), columnCount() - 1), {Qt::DisplayRole});
}

void RecordListModel::DeleteAllRows() {
  // Unlike the drop in CatchUp, this one emits no ArrangementDropped.
  ClearArrangement();
  ChangeList(true, [&] {
    shown_ = offset_ = 0;
    rows_.Clear();
    selection_.Reset();
  });
  // Taking the store's new generation here keeps CatchUp from treating this emptying as one done
  // behind the model's back.
  seen_generation_ = rows_.Generation();
  newest_cells_ = 0;
}

void RecordListModel::InsertColumn(int32_t index, const CString& heading) {
  // Example: with 4 columns, an index of 9 appends at 4 and an index of -2 inserts at 0.
  const int at = std::clamp(index, 0, TableColumnCount());
  emit WindowAboutToChange();
  beginInsertColumns(QModelIndex(), at, at);
  headings_.insert(headings_.begin() + at, OneLine(heading));
  std::map<int, DateEpoch> shifted;
  // Date columns at or after the new column move right by one.
  for (const auto& [column, epoch] : date_columns_) shifted.emplace(column >= at ? column + 1 : column, epoch);
  date_columns_ = std::move(shifted);
  endInsertColumns();
  emit WindowChanged();
}

void RecordListModel::DeleteColumn(int32_t index) {
  if (index < 0 || index >= TableColumnCount()) return;
  emit WindowAboutToChange();
  beginRemoveColumns(QModelIndex(), index, index);
  headings_.erase(headings_.begin() + index);
  std::map<int, DateEpoch> shifted;
  for (const auto& [column, epoch] : date_columns_)
    if (column != index) shifted.emplace(column > index ? column - 1 : column, epoch);
  date_columns_ = std::move(shifted);
  endRemoveColumns();
  emit WindowChanged();
}

QStringList RecordListModel::Headings() const {
  QStringList headings(headings_.begin(), headings_.end());
  // The trailing empty heading belongs to the extra column that columnCount adds.
  headings.push_back(QString());
  return headings;
}
