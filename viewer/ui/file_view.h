// The "SQLite Database Objects" pane's content: the objects tree, inset by one
// pixel on every side inside a one-pixel frame, and under it a line that says what
// the tree's check boxes choose (the tables "Save recovered database" writes). The
// pane hands its focus to the tree and opens no menu on a right-click.
#pragma once

#include <QWidget>

class ObjectsTree;
class QLabel;

class CFileView : public QWidget {
  Q_OBJECT

 public:
  explicit CFileView(QWidget* parent = nullptr);

  ObjectsTree* Tree() const { return tree_; }
  QLabel* ChoiceLine() const { return choice_line_; }
  // Brings the line up to date with the check boxes.
  void ShowChoice();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();

  ObjectsTree* tree_;
  QLabel* choice_line_;
};
