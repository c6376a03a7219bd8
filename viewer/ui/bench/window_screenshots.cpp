// Pictures of the window for the documentation: a table loaded, sorted by a
// heading, filtered, and the Value pane on a picture stored as a blob.
//
//   window_screenshots DATABASE TABLE SORT_COLUMN FILTER PICTURE_ROW PICTURE_COLUMN OUT_FOLDER
//
// Writes sorted.png, filtered.png and value_pane.png into OUT_FOLDER. Run it on a
// display (xvfb-run works); the run's log goes to a scratch folder.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "viewer/ui/bench/screenshot_window.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/record_search_bar.h"
#include "viewer/ui/zorvik_list_ctrl.h"

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE SORT_COLUMN FILTER PICTURE_ROW PICTURE_COLUMN OUT_FOLDER\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const std::string db = argv[1];
  const QString table = QString::fromLocal8Bit(argv[2]);
  const QDir out(QString::fromLocal8Bit(argv[7]));
  ScreenshotWindow shots(db);
  CMainFrame& window = shots.window();
  window.resize(1500, 900);
  window.show();
  if (!shots.OpenAndLoad(table)) return 1;
  QTest::qWait(200);

  RecordListTools* tools = window.ListTools();
  const auto settled = [&] { return !tools->Arranger()->Working(); };
  tools->Arranger()->CycleSort(std::atoi(argv[3]));
  QTest::qWaitFor(settled, 60000);
  QTest::qWait(200);
  window.grab().save(out.filePath(QStringLiteral("sorted.png")));

  tools->SearchBar()->Field()->setText(QString::fromLocal8Bit(argv[4]));
  QTest::qWait(RecordSearchBar::kDebounceMs + 50);
  QTest::qWaitFor(settled, 60000);
  QTest::qWait(200);
  window.grab().save(out.filePath(QStringLiteral("filtered.png")));

  tools->SearchBar()->Field()->clear();
  QTest::qWait(RecordSearchBar::kDebounceMs + 50);
  QTest::qWaitFor(settled, 60000);
  RecordListModel* model = window.RecordModel();
  const QString wanted = QString::fromLocal8Bit(argv[5]);
  for (int r = 0; r < model->ListRowCount(); ++r)
    if (QString::fromStdU16String(model->CellText(r, 0)) == wanted) {
      window.RecordList()->SetCurrentListRow(r, std::atoi(argv[6]));
      break;
    }
  QTest::qWait(300);
  window.grab().save(out.filePath(QStringLiteral("value_pane.png")));
  std::fflush(stdout);
  std::_Exit(0);
}
