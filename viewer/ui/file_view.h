// The "SQLite Database Objects" pane's content: the objects tree, inset by one
// pixel on every side inside a one-pixel frame. The pane hands its focus to the tree
// and opens no menu on a right-click.
#pragma once

#include <QWidget>

class ObjectsTree;

class CFileView : public QWidget {
  Q_OBJECT

 public:
  explicit CFileView(QWidget* parent = nullptr);

  ObjectsTree* Tree() const { return tree_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ObjectsTree* tree_;
};
