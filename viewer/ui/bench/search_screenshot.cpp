// A picture of Search all tables for the documentation: the results pane with its
// hits and the table of one hit opened at its row.
//
//   search_screenshot DATABASE NEEDLE HIT OUT.png
//
// Opens DATABASE, searches every table for NEEDLE, opens hit number HIT (0-based,
// in the pane's order) and writes a picture of the whole screen to OUT.png. Run it
// on a display (xvfb-run works); the run's log goes to a scratch folder.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "viewer/ui/bench/screenshot_window.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/search_pane.h"
#include "viewer/ui/search_results_model.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DATABASE NEEDLE HIT OUT.png\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  ScreenshotWindow shots(argv[1]);
  CMainFrame& window = shots.window();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.show();
  const auto idle = [&window] { return window.Controller().IsIdle(); };
  window.Ribbon()->Action(kOpenCommand)->trigger();
  if (!QTest::qWaitFor(idle, 60000)) return 1;

  window.Ribbon()->Action(kSearchCommand)->trigger();
  window.resizeDocks({window.SearchDock()}, {300}, Qt::Vertical);
  SearchPane& pane = *window.Search();
  pane.NeedleBox()->setText(QString::fromLocal8Bit(argv[2]));
  pane.SearchButton()->click();
  if (!QTest::qWaitFor(idle, 60000)) return 1;
  window.Refresh();

  const int hit = std::atoi(argv[3]);
  QTableView& results = *pane.Results();
  const QModelIndex index = pane.Model()->index(hit, SearchResultsModel::kExcerptColumn);
  if (!index.isValid()) return 1;
  QTest::mouseClick(results.viewport(), Qt::LeftButton, Qt::NoModifier, results.visualRect(index).center());
  if (!QTest::qWaitFor(idle, 60000)) return 1;
  window.Refresh();
  QTest::qWait(300);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[4]));
  std::fflush(stdout);
  std::_Exit(0);
}
