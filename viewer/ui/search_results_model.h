// The results of Search all tables as a list: one row per hit, in the search's
// order (table, then row), with the columns
//
//   0 "Table"    the name the search gave the table (TABLE__recovered, ...)
//   1 "Row id"   the row's id (a recovered row's own); empty when it was lost
//   2 "Column"   the column holding the match
//   3 "Excerpt"  the match with some text either side; kMatchRole gives where
//                the match lies in it, so that it can be drawn marked
//
// Texts come from the file: they reach the view as plain, one-line text.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "session/table_search.h"

class SearchResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kTableColumn = 0, kRowIdColumn, kColumnColumn, kExcerptColumn, kColumnCount };
  // For the excerpt: QPoint(first character, length) of the match in the shown
  // text; the whole text when what was typed is not in it (a number found as a
  // value, whose text may differ: 7.50 finds 7.5).
  static constexpr int kMatchRole = Qt::UserRole + 1;

  explicit SearchResultsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces the hits shown; `needle` is what was searched for (UTF-8).
  void SetHits(std::vector<SearchHit> hits, const std::string& needle);
  void Clear();
  const SearchHit* Hit(int row) const;

 private:
  struct Shown {
    QString table, row_id, column, excerpt;
    int match_start = 0;
    int match_length = 0;
  };
  std::vector<SearchHit> hits_;
  std::vector<Shown> shown_;
};
