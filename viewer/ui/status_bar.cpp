/*
 * Builds the status bar: an underlined link button on the left, a separator, a fixed label on the
 * right, and a hidden progress bar placed by hand over the middle. The link calls the function
 * passed in, when one is set. resizeEvent keeps the progress bar's size and stacking in step with
 * the bar's width.
 */
#include "viewer/ui/status_bar.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace {
constexpr int kProgressX = 250;
constexpr int kProgressY = 3;
constexpr int kProgressHeight = 17;
constexpr int kProgressWidthLess = 560;
}  // namespace

StatusBar::StatusBar(const QString& link_text, std::function<void()> open_link, QWidget* parent)
    : QStatusBar(parent),
      link_(new QToolButton(this)),
      pane_(new QLabel(QStringLiteral("Quorlex v18.0"), this)),
      progress_(new QProgressBar(this)) {
  setSizeGripEnabled(false);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Tall enough for the progress bar with its top offset above and below, plus two: 3 * 2 + 17 + 2
  // = 25 pixels.
  setMinimumHeight(kProgressY * 2 + kProgressHeight + 2);

  link_->setObjectName(QStringLiteral("StatusLink"));
  link_->setText(link_text);
  link_->setToolTip(QStringLiteral("Quorlex"));
  link_->setAutoRaise(true);
  link_->setCursor(Qt::PointingHandCursor);
  QFont underlined = link_->font();
  underlined.setUnderline(true);
  link_->setFont(underlined);
  // An empty function is allowed; a click then does nothing.
  connect(link_, &QToolButton::clicked, this, [open = std::move(open_link)] {
    if (open) open();
  });
  addWidget(link_);
  auto* separator = new QFrame(this);
  separator->setFrameShape(QFrame::VLine);
  addWidget(separator);

  pane_->setTextFormat(Qt::PlainText);
  addPermanentWidget(pane_);

  // Placed by hand, not by the bar's layout: it lies over the free middle.
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->hide();
  progress_->setGeometry(ProgressGeometry());
}

QRect StatusBar::ProgressGeometry() const {
  // The width follows the bar's: a 1000 pixel bar gives QRect(250, 3, 440, 17), and below 560
  // pixels the width is 0.
  return QRect(kProgressX, kProgressY, std::max(0, width() - kProgressWidthLess), kProgressHeight);
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  progress_->setGeometry(ProgressGeometry());
  // Raised after each resize so the progress bar stays above the widgets the layout places.
  progress_->raise();
}
