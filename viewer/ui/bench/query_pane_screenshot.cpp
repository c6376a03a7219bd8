// A picture of the Query pane for the documentation, and how long its statements
// take on the file given.
//
//   query_pane_screenshot DATABASE TABLE SQL OUT_PNG
//
// Opens DATABASE, loads TABLE into the list, runs SQL in the Query pane, selects
// the result's first cell (the Value pane shows it) and saves a picture of the
// whole screen to OUT_PNG. Then prints the time of the statement's first run
// (which loads the tables it names), of a second run (the tables already loaded),
// and how long a runaway statement takes to end after Stop. Run it on a display
// (xvfb-run works); the run's log goes to a scratch folder.
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "viewer/ui/bench/screenshot_window.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/query_pane.h"
#include "viewer/ui/query_result_model.h"

namespace {

// Runs `sql` in the pane; its time in milliseconds, or -1 when it did not end.
qint64 RunTimed(CMainFrame& window, const QString& sql) {
  QueryPane& pane = *window.Query();
  pane.Editor()->setPlainText(sql);
  QElapsedTimer clock;
  clock.start();
  pane.Run();
  if (!QTest::qWaitFor([&pane] { return !pane.IsRunning(); }, 600000)) return -1;
  const qint64 ms = clock.elapsed();
  QTest::qWaitFor([&window] { return window.Controller().IsIdle(); }, 10000);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE SQL OUT_PNG\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const QString sql = QString::fromLocal8Bit(argv[3]);
  ScreenshotWindow shots(argv[1]);
  CMainFrame& window = shots.window();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
  window.show();
  if (!shots.OpenAndLoad(QString::fromLocal8Bit(argv[2]))) return 1;

  window.Ribbon()->Action(kQueryCommand)->trigger();
  const qint64 first = RunTimed(window, sql);
  QueryPane& pane = *window.Query();
  if (pane.Model()->rowCount() > 0) pane.Grid()->setCurrentIndex(pane.Model()->index(0, 0));
  pane.Grid()->resizeColumnsToContents();
  window.Refresh();
  QTest::qWait(400);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[4]));
  const qint64 second = RunTimed(window, sql);
  const int rows = pane.Model()->rowCount();

  pane.Editor()->setPlainText(
      QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n"));
  pane.Run();
  QTest::qWait(500);
  QElapsedTimer clock;
  clock.start();
  pane.StopQuery();
  QTest::qWaitFor([&pane] { return !pane.IsRunning(); }, 60000);
  const qint64 stop = clock.elapsed();
  std::printf("first run %lld ms, second run %lld ms, %d rows; a runaway statement ended %lld ms after Stop\n",
              static_cast<long long>(first), static_cast<long long>(second), rows,
              static_cast<long long>(stop));
  std::fflush(stdout);
  std::_Exit(0);
}
