#include "viewer/ui/file_view.h"

#include <QPainter>

#include "viewer/ui/objects_tree.h"

CFileView::CFileView(QWidget* parent) : QWidget(parent), tree_(new ObjectsTree(this)) {
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusProxy(tree_);
  setMinimumSize(60, 60);
  tree_->setFrameShape(QFrame::NoFrame);
}

void CFileView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tree_->setGeometry(rect().adjusted(1, 1, -1, -1));
}

void CFileView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

