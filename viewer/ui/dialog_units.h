// Dialog units: the font-relative measure in which the dialogs' layouts are given.
//
// A horizontal unit is a quarter of the font's average character width, a vertical
// unit an eighth of its character height, as the classic dialog manager converts
// them: x * avgCharWidth / 4 and y * charHeight / 8, each rounded down.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class DialogUnits {
 public:
  // The metrics of `font`. The average width is that of the 52 letters A-Z a-z,
  // rounded to the nearest pixel.
  explicit DialogUnits(const QFont& font);

  int ToPixelsX(int units) const { return units * average_char_width_ / 4; }
  int ToPixelsY(int units) const { return units * char_height_ / 8; }
  QRect ToPixels(int x, int y, int width, int height) const;
  QSize ToPixels(int width, int height) const;

  int average_char_width() const { return average_char_width_; }
  int char_height() const { return char_height_; }

 private:
  int average_char_width_;
  int char_height_;
};
