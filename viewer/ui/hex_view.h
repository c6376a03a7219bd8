// Bytes as a hex dump: per line of 16 bytes its offset, the bytes in hexadecimal
// and the printable ones as characters ("." for the others). A range of bytes can
// be marked (a page's cell). Only the lines on screen are drawn, so the bytes may
// be of any size.
#pragma once

#include <QAbstractScrollArea>
#include <string>

class HexView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerLine = 16;

  explicit HexView(QWidget* parent = nullptr);

  // `base` is the offset shown for the first byte.
  void SetBytes(std::string bytes, uint64_t base = 0);
  // Marks bytes [begin, end) (indexes into the bytes) and scrolls to them; an empty
  // range marks nothing.
  void SetMark(size_t begin, size_t end);
  const std::string& Bytes() const { return bytes_; }
  size_t MarkBegin() const { return mark_begin_; }
  size_t MarkEnd() const { return mark_end_; }
  // The text of line `line` as drawn (for tests and copying).
  QString LineText(size_t line) const;
  size_t LineCount() const { return (bytes_.size() + kBytesPerLine - 1) / kBytesPerLine; }
  // The first line on screen.
  size_t TopLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateScrollBar();
  int LineHeight() const;

  std::string bytes_;
  uint64_t base_ = 0;
  size_t mark_begin_ = 0;
  size_t mark_end_ = 0;
};
