#include "viewer/ui/about_dialog.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include "viewer/host.h"
#include "viewer/ui/dialog_units.h"
#include "viewer/ui/pictures.h"
#include "viewer/web_addresses.h"

namespace {

QString Text(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The product name's and the notice's font: Arial, 15 pixels high, semi-bold.
QFont HeadingFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  return font;
}

void OpenWithDesktop(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace

// Layout in dialog units (the box is 263 x 166):
//
//   control               x    y    w    h
//   banner                0    0  263   52
//   product name         36   60  215   12
//   maker's web page     81   81  122   14   link
//   support e-mail       81   91  113   14   link
//   sales e-mail         81  103  105   14   link
//   maker's notice       34  120  205   15
//   underscores          21  132  223   14
//   "OK"                109  147   50   16
CZorvikAboutDlg::CZorvikAboutDlg(QWidget* parent)
    : QDialog(parent), opener_(OpenWithDesktop) {
  setWindowTitle(QString::fromStdU16String(kAppCaption));
  setModal(true);
  const DialogUnits du(font());
  setFixedSize(du.ToPixels(263, 166));

  auto* banner = new QLabel(this);
  banner->setPixmap(QPixmap(QString::fromLatin1(pictures::kAboutBanner)));
  banner->setScaledContents(true);
  banner->setGeometry(du.ToPixels(0, 0, 263, 52));

  auto label = [&](const QString& text, const QRect& geometry, const QFont& label_font) {
    auto* item = new QLabel(text, this);
    item->setTextFormat(Qt::PlainText);
    item->setFont(label_font);
    item->setGeometry(geometry);
    return item;
  };
  title_label_ = label(QString::fromStdU16String(kAppCaption), du.ToPixels(36, 60, 215, 12),
                       HeadingFont());

  using namespace web_addresses;
  web_link_ = AddLink(Text(kMakerAddress), QUrl(Text(kMakerPage)),
                      QStringLiteral("Company website"), du.ToPixels(81, 81, 122, 14));
  support_link_ = AddLink(Text(kSupportEmail), QUrl(QStringLiteral("mailto:") + Text(kSupportEmail)),
                          QStringLiteral("Support email address"), du.ToPixels(81, 91, 113, 14));
  sales_link_ = AddLink(Text(kSalesEmail), QUrl(QStringLiteral("mailto:") + Text(kSalesEmail)),
                        QStringLiteral("Sales email address"), du.ToPixels(81, 103, 105, 14));

  label(Text(kMakerNotice), du.ToPixels(34, 120, 205, 15), HeadingFont());
  label(QString(64, QLatin1Char('_')), du.ToPixels(21, 132, 223, 14), font());

  ok_button_ = new QPushButton(QStringLiteral("OK"), this);
  ok_button_->setGeometry(du.ToPixels(109, 147, 50, 16));
  // Enter must not press it: neither default nor default-on-focus.
  ok_button_->setAutoDefault(false);
  ok_button_->setDefault(false);
  connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);
}

QPushButton* CZorvikAboutDlg::AddLink(const QString& text, const QUrl& target,
                                      const QString& tooltip, const QRect& geometry) {
  auto* link = new QPushButton(text, this);
  link->setFlat(true);
  link->setAutoDefault(false);
  link->setFocusPolicy(Qt::NoFocus);  // no focus rectangle
  link->setCursor(Qt::PointingHandCursor);
  link->setToolTip(tooltip);
  link->setStyleSheet(QStringLiteral(
      "QPushButton { border: none; background: transparent; color: palette(link);"
      " text-decoration: underline; text-align: left; padding: 0; }"));
  link->setGeometry(geometry);
  connect(link, &QPushButton::clicked, this, [this, target] { opener_(target); });
  return link;
}

void CZorvikAboutDlg::SetLinkOpener(LinkOpener opener) {
  opener_ = opener ? std::move(opener) : LinkOpener(OpenWithDesktop);
}

void CZorvikAboutDlg::reject() {
  // Escape and the caption's close box end up here; only OK closes the box.
}

void CZorvikAboutDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// Presses that reach the box itself are outside every control (labels let them
// through): they drag the box, by the window system where it can, else by hand.
void CZorvikAboutDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
  event->accept();
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  drag_offset_ = event->globalPosition().toPoint() - pos();
}

void CZorvikAboutDlg::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QDialog::mouseMoveEvent(event);
  event->accept();
  move(event->globalPosition().toPoint() - drag_offset_);
}

void CZorvikAboutDlg::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QDialog::mouseReleaseEvent(event);
  event->accept();
  dragging_ = false;
}
