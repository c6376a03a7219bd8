// The main view's container: the record list and the SQL text box both cover its
// whole area, and exactly one of them is meant to be visible. It owns their two
// fonts (Arial 16, bold for the list's headings, normal for the SQL box). A search
// bar, when given, stands above the list and is shown with it.
#pragma once

#include <QWidget>

class CZorvikListCtrl;
class QPlainTextEdit;

class CZorvikStatic : public QWidget {
  Q_OBJECT

 public:
  explicit CZorvikStatic(QWidget* parent = nullptr);

  CZorvikListCtrl* List() const { return list_; }
  QPlainTextEdit* SqlBox() const { return sql_box_; }
  // Takes `bar` as the list's search bar.
  void SetSearchBar(QWidget* bar);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CZorvikListCtrl* list_;
  QPlainTextEdit* sql_box_;
  QWidget* search_bar_ = nullptr;

  void Arrange();
};
