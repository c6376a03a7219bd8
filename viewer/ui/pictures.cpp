/*
 * Cuts square cells out of the picture strips in the resources and builds the program's icons from
 * them. RibbonIcon puts a 16-pixel and a 32-pixel cell of the same index into one icon.
 * TreePicture clears the magenta key colour of a tree cell, and SearchIcon paints its picture
 * rather than reading one.
 */
#include "viewer/ui/pictures.h"

#include <QPainter>
#include <QString>

namespace pictures {

QPixmap StripPicture(const char* strip, int index, int cell) {
  const QPixmap whole(QString::fromLatin1(strip));
  // The cell must fit wholly inside the strip: a 160-pixel strip of 16-pixel cells has indexes 0
  // to 9, so index 10 gives a null pixmap.
  if (whole.isNull() || index < 0 || cell <= 0 || whole.height() < cell ||
      (index + 1) > whole.width() / cell) {
    return QPixmap();
  }
  return whole.copy(index * cell, 0, cell, cell);
}

QIcon RibbonIcon(int index) {
  QIcon icon;
  const QPixmap small = StripPicture(kRibbonSmall, index, 16);
  const QPixmap large = StripPicture(kRibbonLarge, index, 32);
  if (!small.isNull()) icon.addPixmap(small);
  if (!large.isNull()) icon.addPixmap(large);
  return icon;
}

QImage MagentaToTransparent(const QImage& picture) {
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Alpha is masked off on both sides, so a magenta pixel matches whatever its alpha.
      if ((row[x] & 0x00FFFFFFu) == (kMagenta & 0x00FFFFFFu)) row[x] = qRgba(0, 0, 0, 0);
    }
  }
  return image;
}

QPixmap TreePicture(int index) {
  const QPixmap cell = StripPicture(kTreeStrip, index, 16);
  if (cell.isNull()) return cell;
  return QPixmap::fromImage(MagentaToTransparent(cell.toImage()));
}

QIcon SearchIcon() {
  QIcon icon;
  for (const int size : {16, 32}) {
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 32-unit grid and scaled, so the 16-pixel picture is the 32-pixel
    // one at half size.
    const qreal unit = size / 32.0;
    painter.setPen(QPen(QColor(0x3A, 0x6E, 0xB4), 3.5 * unit));
    painter.setBrush(QColor(0xDC, 0xEB, 0xFA));
    painter.drawEllipse(QRectF(3 * unit, 3 * unit, 18 * unit, 18 * unit));
    painter.setPen(QPen(QColor(0x5A, 0x4A, 0x3A), 5 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(19.5 * unit, 19.5 * unit), QPointF(28 * unit, 28 * unit));
    painter.end();
    icon.addPixmap(picture);
  }
  return icon;
}

}  // namespace pictures
