// The "Output" pane's list: one row per log line, no heading, one wide column.
//
// Lines go in at the session's LogLineIndex, so the lines of the latest file stand
// at the top, above those of files opened before.
#pragma once

#include <QListWidget>

#include "platform/cstring.h"

class COutputWnd : public QListWidget {
  Q_OBJECT

 public:
  explicit COutputWnd(QWidget* parent = nullptr);

  // Inserts `line` as the row `index` (the end when `index` lies beyond it).
  void InsertLine(int32_t index, const CString& line);
  // The row texts as stored, top to bottom.
  QStringList Lines() const;
};
