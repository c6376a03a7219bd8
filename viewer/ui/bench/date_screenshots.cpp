// Pictures of the window's dates for the documentation: the Value pane reading a
// number as dates, a heading's menu of epochs, and the column shown as dates.
//
//   date_screenshots DATABASE TABLE ROW_ID VALUE_COLUMN DATE_COLUMN OUT_FOLDER
//
// Writes value_dates.png, date_menu.png and date_column.png into OUT_FOLDER, each a
// picture of the whole screen. Run it on a display (xvfb-run works); the run's log
// goes to a scratch folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "viewer/ui/bench/screenshot_window.h"
#include "viewer/ui/date_columns.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

void Shoot(const QDir& out, const char* name) {
  QTest::qWait(300);
  QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(QString::fromLatin1(name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE ROW_ID VALUE_COLUMN DATE_COLUMN OUT_FOLDER\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const std::string db = argv[1];
  const QString table = QString::fromLocal8Bit(argv[2]);
  const QString row_id = QString::fromLocal8Bit(argv[3]);
  const int value_column = std::atoi(argv[4]);
  const int date_column = std::atoi(argv[5]);
  const QDir out(QString::fromLocal8Bit(argv[6]));
  ScreenshotWindow shots(db);
  CMainFrame& window = shots.window();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.show();
  if (!shots.OpenAndLoad(table)) return 1;

  RecordListModel* model = window.RecordModel();
  for (int r = 0; r < model->ListRowCount(); ++r)
    if (QString::fromStdU16String(model->CellText(r, 0)) == row_id)
      window.RecordList()->SetCurrentListRow(r, value_column);
  Shoot(out, "value_dates.png");

  QHeaderView* headings = window.RecordList()->horizontalHeader();
  QMenu* menu = window.ListTools()->Dates()->MenuFor(date_column);
  if (menu == nullptr) return 1;
  const QPoint at(headings->sectionViewportPosition(date_column) + 20, headings->height() / 2);
  menu->popup(headings->mapToGlobal(at));
  Shoot(out, "date_menu.png");
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Date: Unix seconds")) action->trigger();
  menu->close();
  Shoot(out, "date_column.png");
  std::fflush(stdout);
  std::_Exit(0);
}
