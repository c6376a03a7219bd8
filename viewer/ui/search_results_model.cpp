/*
 * Holds the hits of the last search twice: as handed over, for Hit() to return, and as display
 * strings prepared once in SetHits, which data() then only reads. SetHits resets the model around
 * replacing both lists, so the two always have the same length and a view never reads one while
 * the other changes.
 */
#include "viewer/ui/search_results_model.h"

#include <QPoint>

#include "platform/cstring.h"
#include "viewer/ui/display_text.h"

namespace {

QString FromUtf8(const std::string& text) { return OneLine(platform::Utf8ToUtf16(text)); }

}  // namespace

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: items have no children.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int SearchResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
  // Indexes out of range answer an empty value rather than reading past shown_.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount) return {};
  const Shown& row = shown_[static_cast<size_t>(index.row())];
  const QString* text = nullptr;
  switch (index.column()) {
    case kTableColumn: text = &row.table; break;
    case kRowIdColumn: text = &row.row_id; break;
    case kColumnColumn: text = &row.column; break;
    default: text = &row.excerpt; break;
  }
  switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the text so that a cell cut short by its width can be read in full.
    case Qt::ToolTipRole: return *text;
    case Qt::TextAlignmentRole:
      return index.column() == kRowIdColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case kMatchRole:
      return index.column() == kExcerptColumn ? QVariant(QPoint(row.match_start, row.match_length)) : QVariant();
    default: break;
  }
  return {};
}

QVariant SearchResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kTableColumn: return tr("Table");
    case kRowIdColumn: return tr("Row id");
    case kColumnColumn: return tr("Column");
    case kExcerptColumn: return tr("Excerpt");
    default: break;
  }
  return {};
}

void SearchResultsModel::SetHits(std::vector<SearchHit> hits, const std::string& needle) {
  beginResetModel();
  hits_ = std::move(hits);
  shown_.clear();
  shown_.reserve(hits_.size());
  const QString wanted = FromUtf8(needle);
  for (const SearchHit& hit : hits_) {
    Shown row;
    row.table = FromUtf8(hit.table_name);
    // A hit without a row id shows an empty cell, not 0.
    row.row_id = hit.has_row_id ? QString::number(hit.row_id) : QString();
    row.column = FromUtf8(hit.column_name);
    row.excerpt = FromUtf8(hit.excerpt);
    // The search ignores ASCII case.
    const qsizetype at = row.excerpt.indexOf(wanted, 0, Qt::CaseInsensitive);
    // When the typed text is not found, the whole excerpt counts as the match: searching 7.50 in
    // the excerpt 7.5 gives (0, 3), so all of it is drawn marked.
    row.match_start = at < 0 ? 0 : static_cast<int>(at);
    row.match_length = at < 0 ? static_cast<int>(row.excerpt.size()) : static_cast<int>(wanted.size());
    shown_.push_back(std::move(row));
  }
  endResetModel();
}

void SearchResultsModel::Clear() { SetHits({}, {}); }

const SearchHit* SearchResultsModel::Hit(int row) const {
  // Rows outside the list, such as -1 or any row after Clear, give nullptr.
  return row >= 0 && static_cast<size_t>(row) < hits_.size() ? &hits_[static_cast<size_t>(row)] : nullptr;
}
