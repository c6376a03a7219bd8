/*
 * Measures a font's average letter width and line height, and turns dialog units into pixels with
 * them.
 */
#include "viewer/ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // For a width of 286 pixels: 286 / 26 = 11, and (11 + 1) / 2 = 6, which is 5.5 rounded up.
  const int letters_width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Half-up rounding of width / 52, in integers: (width / 26 + 1) / 2.
  average_char_width_ = (letters_width / 26 + 1) / 2;
  char_height_ = metrics.height();
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

QSize DialogUnits::ToPixels(int width, int height) const {
  return QSize(ToPixelsX(width), ToPixelsY(height));
}
