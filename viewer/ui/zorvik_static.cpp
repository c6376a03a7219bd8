#include "viewer/ui/zorvik_static.h"

#include <QFontMetrics>
#include <QEvent>
#include <QPlainTextEdit>
#include <algorithm>

#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

QFont Arial16(bool bold) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(16);
  font.setBold(bold);
  // Resolving the family can take the font system a moment the first time: do it
  // now rather than when the first table is drawn, in the middle of a load.
  (void)QFontMetrics(font).height();
  return font;
}

}  // namespace

CZorvikStatic::CZorvikStatic(QWidget* parent)
    : QWidget(parent), list_(new CZorvikListCtrl(this)), sql_box_(new QPlainTextEdit(this)) {
  list_->SetHeadingFont(Arial16(true));
  list_->hide();

  // Stored SQL is shown as it is stored: plain text, no wrapping, read-only.
  sql_box_->setReadOnly(true);
  sql_box_->setFont(Arial16(false));
  sql_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  sql_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  sql_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  sql_box_->setUndoRedoEnabled(false);
  sql_box_->show();
}

void CZorvikStatic::SetSearchBar(QWidget* bar) {
  search_bar_ = bar;
  bar->setParent(this);
  bar->setVisible(!list_->isHidden());
  list_->installEventFilter(this);
  Arrange();
}

bool CZorvikStatic::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && search_bar_ != nullptr &&
      (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    search_bar_->setVisible(event->type() == QEvent::Show);
    Arrange();
  }
  return QWidget::eventFilter(watched, event);
}

void CZorvikStatic::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void CZorvikStatic::Arrange() {
  sql_box_->setGeometry(rect());
  if (search_bar_ == nullptr || search_bar_->isHidden()) {
    list_->setGeometry(rect());
    return;
  }
  const int bar_height = search_bar_->sizeHint().height();
  search_bar_->setGeometry(0, 0, width(), bar_height);
  list_->setGeometry(0, bar_height, width(), std::max(0, height() - bar_height));
}
