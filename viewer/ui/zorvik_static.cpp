#include "viewer/ui/zorvik_static.h"

#include <QFontMetrics>
#include <QPlainTextEdit>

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

void CZorvikStatic::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  list_->setGeometry(rect());
  sql_box_->setGeometry(rect());
}
