// The shipped pictures: each one loads at its size, the ribbon's commands find a
// picture at their indexes and the empty cells stay empty, magenta keys turn
// transparent.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "viewer/ui/pictures.h"

namespace {

// Converts to ARGB32 first so qAlpha reads a real alpha channel whatever format the picture was
// stored in. It returns true at the first pixel with alpha above zero. It returns false for a
// fully transparent image and for an image with no rows.
bool HasVisiblePixel(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(argb.pixel(x, y)) > 0) return true;
  return false;
}

// One shipped picture: the name that labels its test, the path QImage loads it from, and the pixel
// size it must have.
struct PictureCase {
  const char* name;
  const char* path;
  QSize size;
};
// gtest calls this to print a failing parameter, so a failure shows the case's name instead of the
// struct's raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class ShippedPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(ShippedPicture, LoadsAtItsSize) {
  const QImage image(QString::fromLatin1(GetParam().path));
  ASSERT_FALSE(image.isNull()) << GetParam().path;
  EXPECT_EQ(image.size(), GetParam().size) << GetParam().path;
}

// Each ribbon strip holds 11 square cells side by side, so the small strip is 16*11 = 176 wide and
// the large one 32*11 = 352. The lambda turns each case's name into the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Resources, ShippedPicture,
    ::testing::Values(PictureCase{"RibbonSmall", pictures::kRibbonSmall, QSize(16 * 11, 16)},
                      PictureCase{"RibbonLarge", pictures::kRibbonLarge, QSize(32 * 11, 32)},
                      PictureCase{"AppButton", pictures::kAppButton, QSize(42, 42)},
                      PictureCase{"CaptionInfo", pictures::kCaptionInfo, QSize(16, 16)},
                      PictureCase{"TreeStrip", pictures::kTreeStrip, QSize(32, 16)},
                      PictureCase{"Splash", pictures::kSplash, QSize(480, 270)},
                      PictureCase{"AboutBanner", pictures::kAboutBanner, QSize(526, 104)}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

TEST(RibbonPictures, CommandsHavePicturesAndTheCellsBetweenAreEmpty) {
  const int commands[] = {pictures::kOpenPicture,          pictures::kStopPicture,
                          pictures::kSaveRecoveredPicture, pictures::kExportTablePicture,
                          pictures::kHelpPicture,          pictures::kAboutPicture,
                          pictures::kUpgradePicture};
  // Walks all 11 cells of both strips. A cell must hold a visible pixel exactly when its index is
  // one of the seven commands, so the four remaining cells must be wholly transparent.
  for (int index = 0; index < 11; ++index) {
    const bool command = std::find(std::begin(commands), std::end(commands), index) != std::end(commands);
    for (int cell : {16, 32}) {
      const char* strip = cell == 16 ? pictures::kRibbonSmall : pictures::kRibbonLarge;
      const QPixmap picture = pictures::StripPicture(strip, index, cell);
      ASSERT_EQ(picture.size(), QSize(cell, cell)) << index;
      EXPECT_EQ(HasVisiblePixel(picture.toImage()), command) << "index " << index << " size " << cell;
    }
    if (command) {
      // A command's icon must offer both cell sizes, 16 then 32, in that order.
      const QIcon icon = pictures::RibbonIcon(index);
      EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)})) << index;
    }
  }
  // Index 11 is one past the last cell and -1 is before the first; both must give a null pixmap.
  EXPECT_TRUE(pictures::StripPicture(pictures::kRibbonSmall, 11, 16).isNull());
  EXPECT_TRUE(pictures::StripPicture(pictures::kRibbonSmall, -1, 16).isNull());
}

TEST(TreePictures, MagentaBecomesTransparent) {
  // StripPicture hands the cell over as stored, so its corner still holds the key colour.
  const QImage raw = pictures::StripPicture(pictures::kTreeStrip, 0, 16).toImage();
  ASSERT_EQ(raw.pixel(0, 0) & 0xFFFFFFu, pictures::kMagenta & 0xFFFFFFu);  // keyed, not alpha
  // TreePicture keys the same cell: the magenta corner becomes fully transparent, while the centre
  // at (8, 8) stays opaque.
  const QImage keyed = pictures::TreePicture(0).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(keyed.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(keyed.pixel(8, 8)), 255);
  // No pixel of the keyed 16 by 16 cell may be both visible and magenta; the masks compare RGB
  // only.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_FALSE(qAlpha(keyed.pixel(x, y)) > 0 && (keyed.pixel(x, y) & 0xFFFFFFu) == (pictures::kMagenta & 0xFFFFFFu));
}

}  // namespace
