// The splash screen: its shape (magenta cut out), placement, window kind, and its
// run from fade-in to destruction, driven with short durations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "viewer/ui/pictures.h"
#include "viewer/ui/splash_screen.h"

namespace {

// Processes events until `done` holds or `timeout_ms` passes; returns `done()`.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeout_ms) QTest::qWait(2);
  return done();
}

// A picture from rows of characters: 'M' magenta, 'n' a near-magenta (254, 0, 255),
// anything else dark grey.
QImage Picture(const std::vector<std::string>& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const char c = rows[y][x];
      image.setPixel(x, y, c == 'M' ? qRgb(255, 0, 255) : c == 'n' ? qRgb(254, 0, 255) : qRgb(40, 40, 40));
    }
  }
  return image;
}

struct ShapeCase {
  const char* name;
  std::vector<std::string> rows;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class SplashShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SplashShape, KeepsExactlyThePixelsThatAreNotMagenta) {
  const QImage picture = Picture(GetParam().rows);
  const QRegion region = SplashScreen::OpaqueRegion(picture);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const bool magenta = GetParam().rows[y][x] == 'M';
      EXPECT_EQ(region.contains(QPoint(x, y)), !magenta) << "pixel " << x << "," << y;
    }
  }
  EXPECT_TRUE(QRect(QPoint(0, 0), picture.size()).contains(region.boundingRect()) || region.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SplashShape,
    ::testing::Values(ShapeCase{"AllMagenta", {"MMM", "MMM"}},
                      ShapeCase{"NoMagenta", {"...", "..."}},
                      ShapeCase{"RunsAtBothEdges", {".MM.", "M..M", "MMMM", "..M."}},
                      ShapeCase{"HolesInsideARow", {"..M..M..", "M.M.M.M.", "........"}},
                      ShapeCase{"NearMagentaIsKept", {"MnM", "nMn"}},
                      ShapeCase{"SinglePixel", {"."}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

struct CentreCase {
  const char* name;
  QRect available;
  QSize picture;
  QPoint expected;
};
void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.name; }

class SplashCentre : public ::testing::TestWithParam<CentreCase> {};

TEST_P(SplashCentre, CentresOnTheWorkArea) {
  EXPECT_EQ(SplashScreen::CentredPosition(GetParam().available, GetParam().picture), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, SplashCentre,
    ::testing::Values(CentreCase{"FullHdScreen", QRect(0, 0, 1920, 1080), QSize(480, 270), QPoint(720, 405)},
                      // A panel at the top and a second screen to the left.
                      CentreCase{"PanelAtTopAndScreenToTheLeft", QRect(-1280, 32, 1280, 992), QSize(480, 270), QPoint(-880, 393)},
                      CentreCase{"PictureLargerThanTheArea", QRect(0, 0, 400, 200), QSize(480, 270), QPoint(-40, -35)}),
    [](const ::testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

// The shipped picture: something is cut out, something is left, the window's
// shape is that of the picture.
TEST(SplashScreen, TheProgramsPictureShapesTheWindow) {
  QWidget owner;
  const QImage picture = SplashScreen::DefaultPicture();
  ASSERT_FALSE(picture.isNull());
  SplashScreen splash(&owner, picture, {});

  const QRegion mask = splash.mask();
  EXPECT_EQ(mask, SplashScreen::OpaqueRegion(picture));
  EXPECT_EQ(splash.size(), picture.size());
  EXPECT_FALSE(mask.isEmpty());
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));  // a magenta corner
  EXPECT_TRUE(mask.contains(QPoint(picture.width() / 2, picture.height() / 2)));
}

TEST(SplashScreen, IsAFramelessTopmostToolWindowOfItsOwner) {
  QWidget owner;
  owner.show();
  QPointer<SplashScreen> splash = SplashScreen::Start(&owner, {0, 60000, 0});
  ASSERT_TRUE(splash);
  EXPECT_EQ(splash->parentWidget(), &owner);
  EXPECT_TRUE(splash->isWindow());
  EXPECT_EQ(splash->windowType(), Qt::Tool);  // no taskbar entry
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(splash->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(splash->isVisible());
  const QRect area = owner.screen()->availableGeometry();
  EXPECT_EQ(splash->pos(), SplashScreen::CentredPosition(area, splash->size()));

  // Clicks and keys do not dismiss it.
  QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(splash->width() / 2, splash->height() / 2));
  QTest::mouseDClick(splash, Qt::LeftButton, {}, QPoint(splash->width() / 2, splash->height() / 2));
  QTest::keyClick(splash, Qt::Key_Escape);
  QTest::keyClick(splash, Qt::Key_Return);
  QTest::qWait(50);
  ASSERT_TRUE(splash);
  EXPECT_TRUE(splash->isVisible());

  delete splash.data();
}

TEST(SplashScreen, FadesInHoldsFadesOutThenDeletesItself) {
  constexpr SplashTimings kTimings{80, 150, 60};
  QWidget owner;
  QElapsedTimer clock;
  clock.start();
  QPointer<SplashScreen> splash = SplashScreen::Start(&owner, kTimings);
  ASSERT_TRUE(splash);
  QSignalSpy finished(splash.data(), &SplashScreen::Finished);
  EXPECT_LT(splash->windowOpacity(), 1.0);  // starts transparent

  ASSERT_TRUE(WaitUntil([&] { return !splash || splash->windowOpacity() == 1.0; }, 5000));
  ASSERT_TRUE(splash) << "deleted before it was ever fully shown";
  const qint64 shown_at = clock.elapsed();
  // Animations advance in frames of about 16 ms, so the bounds allow one frame.
  constexpr int kFrameMs = 20;
  EXPECT_GE(shown_at, kTimings.fade_in_ms - kFrameMs);
  EXPECT_TRUE(splash->isVisible());

  ASSERT_TRUE(WaitUntil([&] { return !splash; }, 10000)) << "never went away";
  const qint64 gone_at = clock.elapsed();
  EXPECT_GE(gone_at - shown_at, kTimings.hold_ms + kTimings.fade_out_ms - kFrameMs);
  EXPECT_EQ(finished.count(), 1);
}

// Started with a file, the program opens its dialog as the splash finishes; a
// modal dialog run from there must not have the splash standing over it.
TEST(SplashScreen, IsHiddenWhenItSaysItHasFinished) {
  QWidget owner;
  QPointer<SplashScreen> splash = SplashScreen::Start(&owner, {10, 10, 10});
  bool visible_at_finish = true;
  bool dialog_ran = false;
  QObject::connect(splash.data(), &SplashScreen::Finished, &owner, [&] {
    visible_at_finish = splash && splash->isVisible();
    QDialog dialog(&owner);
    QTimer::singleShot(20, &dialog, [&] {
      dialog_ran = true;
      EXPECT_TRUE(!splash || !splash->isVisible());
      dialog.accept();
    });
    dialog.exec();
  });
  ASSERT_TRUE(WaitUntil([&] { return dialog_ran; }, 5000));
  EXPECT_FALSE(visible_at_finish);
  EXPECT_TRUE(WaitUntil([&] { return !splash; }, 5000));
}

TEST(SplashScreen, DeletingTheOwnerEndsTheSplash) {
  auto* owner = new QWidget;
  QPointer<SplashScreen> splash = SplashScreen::Start(owner, {10, 60000, 10});
  delete owner;
  EXPECT_FALSE(splash);
  QTest::qWait(30);  // no timer of the splash outlives it
}

}  // namespace
