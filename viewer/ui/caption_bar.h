// The bar under the ribbon: a small information picture and one line of text,
// left-aligned. The text may be a database path or an object's name, so it is shown
// as plain text on one line.
#pragma once

#include <QWidget>

#include "platform/cstring.h"

class QLabel;

class CaptionBar : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionBar(QWidget* parent = nullptr);

  void SetText(const CString& text);
  QString Text() const;  // as shown

 private:
  QLabel* picture_;
  QLabel* text_;
};
