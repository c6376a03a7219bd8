/*
 * Builds the caption bar from an information picture and a stretching, non-interactive plain-text
 * label, and updates the label with single-line text.
 */
#include "viewer/ui/caption_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "viewer/ui/display_text.h"
#include "viewer/ui/pictures.h"

CaptionBar::CaptionBar(QWidget* parent)
    : QWidget(parent), picture_(new QLabel(this)), text_(new QLabel(this)) {
  setObjectName(QStringLiteral("CaptionBar"));
  // Without this attribute a plain QWidget subclass would not paint the #CaptionBar background
  // from the style sheet.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->setSpacing(6);

  QPixmap info(QString::fromLatin1(pictures::kCaptionInfo));
  // If the bundled picture fails to load, the style's standard information icon is used instead.
  if (info.isNull()) info = style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16);
  picture_->setPixmap(info);
  picture_->setFixedSize(16, 16);
  picture_->setScaledContents(true);

  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::NoTextInteraction);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The Ignored width lets a long path be cut off instead of widening the bar or the window.
  text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(picture_);
  layout->addWidget(text_, 1);
}

void CaptionBar::SetText(const CString& text) {
  text_->setText(OneLine(text));
  // Repaints at once, so the new text shows even before control returns to the event loop.
  text_->repaint();
}

QString CaptionBar::Text() const { return text_->text(); }
