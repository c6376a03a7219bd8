/*
 * Shows a picture in a frameless, shaped window and runs it through a fixed sequence. Run fades
 * the opacity from 0 to 1, the end of that fade starts the single-shot hold timer, the timer calls
 * FadeOut, and the end of the fade-out hides the window, emits Finished and schedules its
 * deletion. One animation object serves both fades and is set up anew for each.
 */
#include "viewer/ui/splash_screen.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "viewer/ui/pictures.h"

SplashScreen* SplashScreen::Start(QWidget* owner, SplashTimings timings) {
  auto* splash = new SplashScreen(owner, DefaultPicture(), timings);
  splash->Run();
  return splash;
}

// The picture is converted once, so painting and the mask both work on the same 32-bit pixels.
SplashScreen::SplashScreen(QWidget* owner, const QImage& picture, SplashTimings timings)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      picture_(picture.convertToFormat(QImage::Format_RGB32)),
      timings_(timings) {
  setObjectName(QStringLiteral("SplashScreenExClass"));
  // The window is shown and stays up without taking focus, so typing keeps going to the main
  // window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setFixedSize(picture_.size());
  setMask(OpaqueRegion(picture_));

  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  // Without a screen the window keeps its default position.
  if (screen != nullptr) move(CentredPosition(screen->availableGeometry(), picture_.size()));

  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  hold_timer_.setSingleShot(true);
  hold_timer_.setTimerType(Qt::PreciseTimer);
  connect(&hold_timer_, &QTimer::timeout, this, &SplashScreen::FadeOut);
}

void SplashScreen::Run() {
  // Opacity is zero before show, so the full picture never flashes before the fade-in starts.
  setWindowOpacity(0.0);
  show();
  fade_->setDuration(timings_.fade_in_ms);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  // SingleShotConnection drops this handler after its first run, so the end of the later fade-out
  // does not start the hold timer again.
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    hold_timer_.start(timings_.hold_ms);
  }, Qt::SingleShotConnection);
  fade_->start();
}

void SplashScreen::FadeOut() {
  fade_->stop();
  fade_->setDuration(timings_.fade_out_ms);
  // The fade-out starts from the opacity the window has now rather than from 1.
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    // Gone from the screen before anyone hears of it: a receiver may run a modal
    // dialog right away, and the deletion waits for that dialog's loop to end.
    hide();
    emit Finished();
    deleteLater();
  }, Qt::SingleShotConnection);
  fade_->start();
}

void SplashScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

QRegion SplashScreen::OpaqueRegion(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  // The alpha byte is masked off, so only the colour bits are compared.
  auto is_magenta = [](QRgb pixel) { return (pixel & 0x00FFFFFFu) == (pictures::kMagenta & 0x00FFFFFFu); };
  // Runs are added top to bottom, left to right, the order in which a region
  // appends without rebuilding itself.
  QRegion region;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width()) {
      while (x < image.width() && is_magenta(row[x])) ++x;
      const int start = x;
      while (x < image.width() && !is_magenta(row[x])) ++x;
      // Each row yields one rectangle per run of non-magenta pixels: a row M M X X X M X, with M
      // magenta, gives rectangles at x 2 of width 3 and at x 6 of width 1, both one pixel high.
      if (x > start) region += QRect(start, y, x - start, 1);
    }
  }
  return region;
}

QPoint SplashScreen::CentredPosition(const QRect& available, const QSize& size) {
  // Integer halves of the spare room: a 400 by 300 picture in a 1920 by 1040 area at the origin
  // sits at (760, 370). A picture larger than the area gets a negative offset.
  return QPoint(available.x() + (available.width() - size.width()) / 2,
                available.y() + (available.height() - size.height()) / 2);
}

QImage SplashScreen::DefaultPicture() { return QImage(QString::fromLatin1(pictures::kSplash)); }
