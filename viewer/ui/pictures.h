// The program's pictures, compiled into the resources (made by
// resources/make_pictures.py).
//
// Strips are rows of square cells; picture n starts at x = n * cell size.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace pictures {

// Ribbon strips: 16 x 16 and 32 x 32 cells. The commands' pictures sit at these
// indexes; the cells between them are empty.
inline constexpr char kRibbonSmall[] = ":/resources/ribbon_small.png";
inline constexpr char kRibbonLarge[] = ":/resources/ribbon_large.png";
inline constexpr int kOpenPicture = 0;
inline constexpr int kStopPicture = 1;
inline constexpr int kSaveRecoveredPicture = 2;
inline constexpr int kExportTablePicture = 3;
inline constexpr int kHelpPicture = 8;
inline constexpr int kAboutPicture = 9;
inline constexpr int kUpgradePicture = 10;
// An empty cell: Search all tables has a drawn picture (SearchIcon).
inline constexpr int kSearchPicture = 4;

// The application button's picture (42 x 42).
inline constexpr char kAppButton[] = ":/resources/app_button.png";
// The caption bar's information picture (16 x 16, transparent background).
inline constexpr char kCaptionInfo[] = ":/resources/caption_info.png";
// The tree's strip: 16 x 16 cells, magenta marks transparent pixels.
inline constexpr char kTreeStrip[] = ":/resources/tree_strip.png";
// The splash picture: magenta marks the pixels cut out of the window.
inline constexpr char kSplash[] = ":/resources/splash.png";
// The about box's banner (drawn at twice its 263 x 52 dialog-unit size at 7 x 16
// pixel dialog metrics; scaled to the box).
inline constexpr char kAboutBanner[] = ":/resources/about_banner.png";

inline constexpr QRgb kMagenta = qRgb(255, 0, 255);

// Picture `index` of a strip of `cell` x `cell` pictures; a null pixmap when the
// strip is missing or too short.
QPixmap StripPicture(const char* strip, int index, int cell);

// The ribbon command's icon with both sizes (16 and 32).
QIcon RibbonIcon(int index);

// `picture` with every magenta pixel made transparent (ARGB32).
QImage MagentaToTransparent(const QImage& picture);

// The tree's picture `index` with magenta made transparent.
QPixmap TreePicture(int index);

// A magnifying glass in both ribbon sizes, drawn.
QIcon SearchIcon();

}  // namespace pictures
