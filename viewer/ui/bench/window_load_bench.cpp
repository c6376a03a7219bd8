// Loading a large table into the main window, offscreen: the time until the first
// rows are in the list, the time until the whole table is, the longest stretch the
// UI thread went without handling its timer (how long the window could not react),
// and the process's peak memory. Then it sorts the list by two columns and filters
// it, each timed with its longest UI stall, and gives the peak memory after them.
// For comparison the same run times quorlex-cli writing the same table as CSV,
// before the window opens the file.
//
//   window_load_bench DATABASE TABLE [path/to/quorlex-cli]
//
// The database of bench/rows_vs_sqlite3.sh (one table t of 1,000,000 rows) is the
// intended input. The run's log goes to a scratch folder, never to a desktop.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "file_access/format_probe.h"
#include "viewer/activity_log.h"
#include "viewer/session_controller.h"
#include "viewer/ui/main_frame.h"
#include "viewer/ui/objects_tree.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_list_tools.h"
#include "viewer/ui/ribbon_bar.h"

namespace {

// Peak resident memory of this process so far, in KiB (VmHWM).
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Presses OK on every message box (the parse's completion box).
void AnswerBoxes(QTimer& timer) {
  QObject::connect(&timer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
  });
  timer.start(5);
}

// Runs the event loop, idle between events as the application's is, until `done`.
void WaitUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  if (!done()) loop.exec();
}

// The seconds quorlex-cli took, and its exit status (0, or 3 for a file with
// damage, both with the table written; anything else is a failure).
std::pair<double, int> CliSeconds(const std::string& cli, const std::string& db, const std::string& table) {
  const std::string command = "'" + cli + "' rows '" + db + "' '" + table + "' --format csv > /dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Runs `start`, then the event loop until `done`: the time it took and the longest
// gap between two ticks of a 5 ms timer meanwhile.
std::pair<qint64, qint64> Measure(const std::function<void()>& start, const std::function<bool()>& done) {
  QElapsedTimer clock, since_tick;
  qint64 longest = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, since_tick.restart()); });
  ticker.start(5);
  clock.start();
  since_tick.start();
  start();
  longest = std::max(longest, since_tick.restart());
  // Waits for events as the application's loop does (the ticker wakes it at least
  // every 5 ms): a busy loop here would take a core from the work measured.
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents();
  longest = std::max(longest, since_tick.elapsed());
  return {clock.elapsed(), longest};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE TABLE [quorlex-cli]\n", argv[0]);
    return 2;
  }
  const std::string db = argv[1];
  const QString table = QString::fromLocal8Bit(argv[2]);
  const std::string cli = argc > 3 ? argv[3] : "";
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "quorlex-window-bench";
  std::filesystem::create_directories(scratch);

  // quorlex-cli first: the window keeps a mapped file open, and locked, while it
  // shows its rows.
  const std::pair<double, int> cli_run = cli.empty() ? std::pair<double, int>{0, 0} : CliSeconds(cli, db, argv[2]);

  QApplication application(argc, argv);
  FileSettings settings;
  ActivityLog log([&] { return platform::Utf8ToUtf16(scratch.string()); },
                  [] { return std::tm{}; });
  CMainFrame window(settings, log);
  window.SetUrlOpener([](const QUrl&) {});
  window.SetFileDialogRunner([&](QWidget*, FileSettings& chosen, const QString&) {
    chosen = FileSettings{};
    chosen.DatabasePath = platform::Utf8ToUtf16(db);
    SilentProbeDialog probe;
    ProbeDatabaseFile(chosen, probe);
    return true;
  });
  window.resize(1400, 900);
  window.show();
  QTimer answerer;
  AnswerBoxes(answerer);

  window.Ribbon()->Action(kOpenCommand)->trigger();
  WaitUntil([&] { return window.Controller().IsIdle(); });
  const long peak_after_parse = PeakKiB();

  // The table's item, clicked as the tree would report it.
  ObjectsTree* tree = window.Tree();
  QTreeWidgetItem* tables = tree->Find(window.Session().GroupItems[kTablesGroup]);
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; tables != nullptr && i < tables->childCount(); ++i)
    if (tables->child(i)->text(0).trimmed() == table) item = tables->child(i);
  if (item == nullptr) {
    std::fprintf(stderr, "no table %s\n", argv[2]);
    return 1;
  }

  // How long the UI thread went without serving a 10 ms timer during the load.
  QElapsedTimer since_tick;
  qint64 longest_gap_ms = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest_gap_ms = std::max(longest_gap_ms, since_tick.restart());
  });

  RecordListModel* model = window.RecordModel();
  QElapsedTimer clock;
  qint64 first_rows_ms = -1;
  QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
    if (first_rows_ms < 0) first_rows_ms = clock.elapsed();
  });
  clock.start();
  since_tick.start();
  ticker.start(10);
  tree->Reselect(tree->IdOf(item));
  window.Controller().Load(tree->IdOf(item));
  WaitUntil([&] { return window.Controller().IsIdle(); });
  window.Refresh();
  const qint64 end_ms = clock.elapsed();
  ticker.stop();

  const double file_mib = static_cast<double>(std::filesystem::file_size(db)) / (1024 * 1024);
  const long peak = PeakKiB();
  std::printf("database          %.1f MiB\n", file_mib);
  std::printf("rows in the list  %d\n", model->ListRowCount());
  std::printf("first rows        %lld ms\n", static_cast<long long>(first_rows_ms));
  std::printf("whole table       %lld ms\n", static_cast<long long>(end_ms));
  std::printf("longest UI stall  %lld ms\n", static_cast<long long>(longest_gap_ms));
  std::printf("peak memory       %.1f MiB (%.2f x the file; %.1f MiB after the parse)\n", peak / 1024.0,
              peak / 1024.0 / file_mib, peak_after_parse / 1024.0);
  RecordListArranger& arranger = *window.ListTools()->Arranger();
  const auto settled = [&] { return !arranger.Working(); };
  struct Step {
    const char* what;
    std::function<void()> start;
  };
  const Step steps[] = {
      {"sort column 2 ascending", [&] { arranger.SetSort(1, Qt::AscendingOrder); }},
      {"sort column 4 descending", [&] { arranger.SetSort(3, Qt::DescendingOrder); }},
      {"sort none", [&] { arranger.SetSort(-1, Qt::AscendingOrder); }},
      {"filter \"customer 4711\"", [&] { arranger.SetFilter(QStringLiteral("customer 4711"), -1); }},
      {"filter none", [&] { arranger.SetFilter(QString(), -1); }},
  };
  for (const Step& step : steps) {
    const auto [ms, stall] = Measure(step.start, settled);
    std::printf("%-26s %6lld ms, longest UI stall %lld ms, %d rows\n", step.what, static_cast<long long>(ms),
                static_cast<long long>(stall), model->ListRowCount());
  }
  std::printf("peak memory after %.1f MiB (%.2f x the file)\n", PeakKiB() / 1024.0, PeakKiB() / 1024.0 / file_mib);
  if (!cli.empty()) {
    const auto [cli_seconds, status] = cli_run;
    if (status == 0 || status == 3)
      std::printf("quorlex-cli rows  %.0f ms (window / cli = %.2f)\n", cli_seconds * 1000,
                  end_ms / (cli_seconds * 1000));
    else
      std::printf("quorlex-cli rows  failed (exit status %d after %.0f ms)\n", status, cli_seconds * 1000);
  }
  // The window waits for no worker now; leave without the close sequence.
  std::fflush(stdout);
  std::_Exit(0);
}
