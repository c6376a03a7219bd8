/*
 * Draws a hex dump of a byte string held in memory on a scroll area's viewport. The vertical
 * scroll bar counts lines rather than pixels, so its value is TopLine. paintEvent walks only the
 * lines from TopLine that fit the viewport: it shades marked bytes in both the hex and the
 * character columns, then draws the line's text from LineText. SetBytes and SetMark reset or move
 * the scroll position, and each resize recomputes both bars' ranges.
 */
#include "viewer/ui/hex_view.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr char kDigits[] = "0123456789abcdef";
// Columns of a line: 10 for the offset and its gap, 3 per byte (one more gap after
// the eighth), 2 before the characters.
constexpr int kHexColumn = 10;
// Example: byte 0 sits at column 10, byte 7 at 31, byte 8 at 35 (10 + 24 plus the extra gap), and
// byte 15 at 56.
constexpr int HexColumnOf(int byte) { return kHexColumn + 3 * byte + (byte >= 8 ? 1 : 0); }
// HexColumnOf(16) is 59, so kTextColumn is 60: byte 15's digits take 56 and 57, and columns 58 and
// 59 stay blank.
constexpr int kTextColumn = HexColumnOf(HexView::kBytesPerLine) + 1;

}  // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
}

void HexView::SetBytes(std::string bytes, uint64_t base) {
  bytes_ = std::move(bytes);
  base_ = base;
  // The old mark's indexes may lie past the new bytes, so it is dropped.
  mark_begin_ = mark_end_ = 0;
  verticalScrollBar()->setValue(0);
  UpdateScrollBar();
  viewport()->update();
}

void HexView::SetMark(size_t begin, size_t end) {
  mark_begin_ = std::min(begin, bytes_.size());
  // Clamping with mark_begin_ as the floor turns an end before the beginning into an empty range;
  // e.g. begin 5, end 3 gives 5..5, which marks nothing.
  mark_end_ = std::clamp(end, mark_begin_, bytes_.size());
  if (mark_end_ > mark_begin_) {
    const int line = static_cast<int>(mark_begin_ / kBytesPerLine);
    QScrollBar* bar = verticalScrollBar();
    // Scrolls only when the mark's first line is off screen, and then leaves two lines above it;
    // setValue keeps the value within the bar's range.
    if (line < bar->value() || line >= bar->value() + bar->pageStep()) bar->setValue(std::max(0, line - 2));
  }
  viewport()->update();
}

size_t HexView::TopLine() const { return static_cast<size_t>(verticalScrollBar()->value()); }

int HexView::LineHeight() const { return fontMetrics().height(); }

QString HexView::LineText(size_t line) const {
  const size_t first = line * kBytesPerLine;
  // A line at or past the end gives an empty string.
  if (first >= bytes_.size()) return {};
  QString text(kTextColumn + kBytesPerLine, u' ');
  const uint64_t offset = base_ + first;
  // The offset always takes eight hex digits, with the lowest nibble at column 7, so only its low
  // 32 bits show.
  for (int i = 0; i < 8; ++i) text[7 - i] = QLatin1Char(kDigits[(offset >> (4 * i)) & 0xF]);
  const size_t count = std::min<size_t>(kBytesPerLine, bytes_.size() - first);
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<uint8_t>(bytes_[first + i]);
    const int at = HexColumnOf(static_cast<int>(i));
    text[at] = QLatin1Char(kDigits[byte >> 4]);
    text[at + 1] = QLatin1Char(kDigits[byte & 0xF]);
    // Bytes 0x20 to 0x7E show as themselves; every other byte shows as ".".
    text[kTextColumn + static_cast<int>(i)] = byte >= 0x20 && byte < 0x7F ? QChar(byte) : QChar(u'.');
  }
  // A short last line ends after its last character; e.g. 5 bytes give length 65, with the hex
  // columns of the missing bytes left as spaces.
  text.truncate(kTextColumn + static_cast<int>(count));
  return text;
}

void HexView::UpdateScrollBar() {
  const int visible = std::max(1, viewport()->height() / LineHeight());
  // LineCount is a size_t and the bar holds ints, so the count is capped at INT32_MAX.
  const auto lines = static_cast<int>(std::min<size_t>(LineCount(), INT32_MAX));
  // The largest value is lines minus the lines that fit, so the last line can sit at the bottom;
  // when every line fits, the range is 0..0.
  verticalScrollBar()->setRange(0, std::max(0, lines - visible));
  verticalScrollBar()->setPageStep(visible);
  // The pixel width of a full line plus one spare column, based on the width of '0' in the fixed
  // font.
  const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * (kTextColumn + kBytesPerLine + 1);
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int height = LineHeight();
  const int char_width = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  // A 4-pixel left margin, shifted left by the horizontal scroll.
  const int left = 4 - horizontalScrollBar()->value();
  const QColor mark = palette().color(QPalette::Highlight).lighter(150);
  const size_t top = TopLine();
  for (int y = 0, i = 0; y < viewport()->height(); y += height, ++i) {
    const size_t line = top + static_cast<size_t>(i);
    if (line >= LineCount()) break;
    const size_t first = line * kBytesPerLine;
    for (size_t b = 0; b < kBytesPerLine; ++b) {
      const size_t at = first + b;
      if (at < mark_begin_ || at >= mark_end_ || at >= bytes_.size()) continue;
      painter.fillRect(left + HexColumnOf(static_cast<int>(b)) * char_width, y, 2 * char_width, height, mark);
      painter.fillRect(left + (kTextColumn + static_cast<int>(b)) * char_width, y, char_width, height, mark);
    }
    painter.setPen(palette().color(QPalette::Text));
    // The rectangle is as wide as the full line that UpdateScrollBar measured, and TextDontClip
    // keeps the glyphs from being cut at its edge.
    painter.drawText(left, y, char_width * (kTextColumn + kBytesPerLine + 1), height,
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, LineText(line));
  }
}
