// The splash screen: a frameless picture shown over the main window at start-up.
//
// The picture's magenta pixels (255, 0, 255) are cut out of the window's shape. The
// window fades in, stays, fades out and then deletes itself; clicks and keys do not
// dismiss it. It is a tool window of its owner: always above it, no taskbar entry.
#pragma once

#include <QImage>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>
#include <QWidget>

struct SplashTimings {
  int fade_in_ms = 500;
  int hold_ms = 2000;
  int fade_out_ms = 200;
};

class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  // Creates the splash over `owner` with the program's own picture, centred on the
  // owner's screen, and starts it. The owner owns it; it deletes itself when done.
  static SplashScreen* Start(QWidget* owner, SplashTimings timings = {});

  SplashScreen(QWidget* owner, const QImage& picture, SplashTimings timings = {});

  // Shows the window without activating it and starts the fade-in.
  void Run();

  // The part of `picture` that is not magenta, as the union of its pixel runs row
  // by row.
  static QRegion OpaqueRegion(const QImage& picture);

  // Where a picture of `size` sits centred in `available` (the screen's work area).
  static QPoint CentredPosition(const QRect& available, const QSize& size);

  // The program's picture (from the resources).
  static QImage DefaultPicture();

 signals:
  // Emitted when the fade-out has ended and the window is hidden, just before it
  // deletes itself.
  void Finished();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FadeOut();

  QImage picture_;
  SplashTimings timings_;
  QPropertyAnimation* fade_ = nullptr;
  QTimer hold_timer_;
};
