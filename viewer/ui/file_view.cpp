/*
 * Keeps the objects tree and a line of text under it in step: each check-box change, row
 * insertion, row removal or model reset reruns ShowChoice, which words the line from the tree's
 * checked-table count. Layout places both children by hand inside the one-pixel frame that
 * paintEvent draws.
 */
#include "viewer/ui/file_view.h"

#include <QLabel>
#include <algorithm>
#include <QPainter>

#include "viewer/ui/objects_tree.h"

CFileView::CFileView(QWidget* parent)
    : QWidget(parent), tree_(new ObjectsTree(this)), choice_line_(new QLabel(this)) {
  setContextMenuPolicy(Qt::NoContextMenu);
  setFocusProxy(tree_);
  setMinimumSize(60, 60);
  tree_->setFrameShape(QFrame::NoFrame);
  choice_line_->setTextFormat(Qt::PlainText);
  choice_line_->setWordWrap(true);
  choice_line_->setContentsMargins(4, 2, 4, 2);
  connect(tree_, &QTreeWidget::itemChanged, this, &CFileView::ShowChoice);
  connect(tree_->model(), &QAbstractItemModel::rowsInserted, this, &CFileView::ShowChoice);
  connect(tree_->model(), &QAbstractItemModel::rowsRemoved, this, &CFileView::ShowChoice);
  connect(tree_->model(), &QAbstractItemModel::modelReset, this, &CFileView::ShowChoice);
  // Fills the line once at construction, before any of the signals above has fired.
  ShowChoice();
}

void CFileView::ShowChoice() {
  const int checked = tree_->CheckedTableCount();
  const QString text = checked == 0 ? tr("Save recovered database writes every table; check tables to choose.")
                       : checked == 1 ? tr("Save recovered database writes the checked table.")
                                      : tr("Save recovered database writes the %1 checked tables.").arg(checked);
  // Equal text returns early, so the frequent itemChanged signals cost no relayout when the count
  // is unchanged.
  if (choice_line_->text() == text) return;
  choice_line_->setText(text);
  choice_line_->setToolTip(text);
  Layout();
}

void CFileView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

void CFileView::Layout() {
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  // The line gets the height its wrapped text needs, but never more than half the inside; e.g.
  // inside 300 by 100 with text needing 40 gives a 40-pixel line and a 60-pixel tree, while text
  // needing 70 is cut to 50.
  const int line_height = std::min(choice_line_->heightForWidth(inside.width()), inside.height() / 2);
  tree_->setGeometry(inside.adjusted(0, 0, 0, -line_height));
  // inside.bottom() is the last pixel row, so bottom()+1-line_height makes the line end exactly on
  // that row, right under the tree.
  choice_line_->setGeometry(inside.left(), inside.bottom() + 1 - line_height, inside.width(), line_height);
}

void CFileView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

