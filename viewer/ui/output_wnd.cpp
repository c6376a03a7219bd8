/*
 * Builds the Output pane's list of log lines: each row shows its line flattened to one line for
 * display, while the full text is kept under Qt::UserRole, which is what Lines reads back.
 */
#include "viewer/ui/output_wnd.h"

#include <QFontDatabase>

#include "viewer/ui/display_text.h"

COutputWnd::COutputWnd(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setContextMenuPolicy(Qt::NoContextMenu);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  setTextElideMode(Qt::ElideNone);
}

void COutputWnd::InsertLine(int32_t index, const CString& line) {
  auto* row = new QListWidgetItem(OneLine(line));
  row->setData(Qt::UserRole, ToQString(line));
  // A negative index, or one beyond the last row, appends; with 3 rows, for example, index 7
  // becomes 3.
  const int at = index < 0 || index > count() ? count() : index;
  insertItem(at, row);
  // The latest step is what the user is waiting for: keep it in view.
  scrollToItem(row);
}

QStringList COutputWnd::Lines() const {
  QStringList lines;
  lines.reserve(count());
  for (int row = 0; row < count(); ++row) lines.push_back(item(row)->data(Qt::UserRole).toString());
  return lines;
}
