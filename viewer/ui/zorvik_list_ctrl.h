// The record list: a report-style table with grid lines and full-row selection over
// the record-list model. Table columns are 120 pixels wide; the model's last column,
// the empty filler, is 1500. Headings are drawn in the font the container gives.
// A cell whose text does not fit its column shows the model's tooltip for it, as
// plain text.
#pragma once

#include <QTableView>

class CZorvikListCtrl : public QTableView {
  Q_OBJECT

 public:
  explicit CZorvikListCtrl(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  void SetHeadingFont(const QFont& font);

  static constexpr int kTableColumnWidth = 120;
  static constexpr int kFillerColumnWidth = 1500;

 protected:
  bool viewportEvent(QEvent* event) override;

 private:
  void SizeColumns(int first, int last);
};
