// The query pane's result grid: a statement's columns and rows, kept typed as the
// statement gave them. A cell's text is made by the record list's rules
// (export/display_text.h) and shown on one line; numbers stand at the right and
// NULL in the list's NULL style.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "catalog/typed_value.h"
#include "platform/cstring.h"

class QueryResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit QueryResultModel(QObject* parent = nullptr);

  // Empties the grid and sets its columns.
  void Reset(std::vector<CString> columns);
  // Appends rows at the end.
  void Append(std::vector<RecordRow> rows);

  const std::vector<CString>& Columns() const { return columns_; }
  const std::vector<RecordRow>& Rows() const { return rows_; }
  // The display text of a cell, as stored (line breaks kept).
  CString CellText(int row, int column) const;
  ValueType CellType(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<CString> columns_;
  std::vector<RecordRow> rows_;
};
