// Sorting and filtering a million-row record list, offscreen: for each sort (a
// heading click) and each filter keystroke, the time until the list shows the
// result and the longest stretch the UI thread went without serving a 5 ms timer
// meanwhile (how long the window could not react).
//
//   arrange_bench
//
// The rows are shaped like the table of bench/rows_vs_sqlite3.sh (key, texts with
// accented letters, real, integer, blob or NULL, text or NULL, small integer or
// NULL), appended as the readers deliver them.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "viewer/row_store.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

constexpr int64_t kRows = 1'000'000;
const char* const kCities[] = {"Berlin", "S\xC3\xA3o Paulo", "Z\xC3\xBCrich", "New York", "Tokyo"};

void Load(RowStore& store) {
  RecordRow row;
  uint64_t random = 88172645463325252ull;
  for (int64_t i = 1; i <= kRows; ++i) {
    row.Clear();
    row.has_row_id = true;
    row.row_id = i;
    row.origin.page = static_cast<uint64_t>(i / 40 + 2);
    row.AddInteger(i);
    row.AddBytes(ValueType::Text, "customer " + std::to_string(i));
    row.AddBytes(ValueType::Text, kCities[i % 5]);
    row.AddReal(static_cast<double>(i * 731 / 10) / 100.0);
    row.AddInteger((i * 7919) % 100000 - 5000);
    if (i % 3 == 0) {
      row.AddNull();
    } else {
      std::string blob(static_cast<size_t>(8 + i % 24), '\0');
      for (char& byte : blob) {
        random ^= random << 13, random ^= random >> 7, random ^= random << 17;
        byte = static_cast<char>(random);
      }
      row.AddBytes(ValueType::Blob, blob);
    }
    if (i % 4 == 0)
      row.AddNull();
    else
      row.AddBytes(ValueType::Text, "note, \"quoted\" " + std::to_string(i % 1000));
    if (i % 2 == 0)
      row.AddNull();
    else
      row.AddInteger(i % 7);
    store.AppendRecord(row, 8);
  }
}

// Runs `start`, then the event loop until `done`; the time it took and the longest
// gap between two ticks of a 5 ms timer.
struct Timing {
  qint64 total_ms;
  qint64 longest_stall_ms;
  qint64 cpu_ms;  // of every thread of the process: the figure a busy machine does not inflate
};

qint64 CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

Timing Measure(const std::function<void()>& start, const std::function<bool()>& done) {
  QElapsedTimer clock, since_tick;
  qint64 longest = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, since_tick.restart()); });
  ticker.start(5);
  const qint64 cpu = CpuMs();
  clock.start();
  since_tick.start();
  start();
  longest = std::max(longest, since_tick.restart());
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  QCoreApplication::processEvents();  // the repaint of the result
  longest = std::max(longest, since_tick.elapsed());
  return {clock.elapsed(), longest, CpuMs() - cpu};
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  RowStore store;
  RecordListModel model(store);
  const char16_t* headings[] = {u"id", u"name", u"city", u"price", u"qty", u"data", u"note", u"flag"};
  for (int c = 0; c < 8; ++c) model.InsertColumn(c, headings[c]);
  QElapsedTimer load_clock;
  load_clock.start();
  Load(store);
  model.CatchUp();
  std::printf("rows              %d (appended in %lld ms)\n", model.ListRowCount(),
              static_cast<long long>(load_clock.elapsed()));
  CZorvikListCtrl list;
  list.setModel(&model);
  list.resize(1400, 800);
  list.show();
  QTest::qWaitForWindowExposed(&list);
  RecordListArranger arranger(model);
  const auto settled = [&] { return !arranger.Working(); };

  struct Sort {
    const char* what;
    int column;
  };
  for (const Sort sort : {Sort{"name (text)", 1}, Sort{"price (real)", 3}, Sort{"data (blob, NULL)", 5}}) {
    for (const char* order : {"ascending", "descending", "own order"}) {
      const Timing t = Measure([&] { arranger.CycleSort(sort.column); }, settled);
      std::printf("sort %-18s %-10s  %5lld ms (cpu %5lld ms), longest UI stall %3lld ms\n", sort.what, order,
                  static_cast<long long>(t.total_ms), static_cast<long long>(t.cpu_ms),
                  static_cast<long long>(t.longest_stall_ms));
    }
  }

  // Typing "customer 4711" into the search field, one keystroke at a time, then
  // deleting it again.
  const QString typed = QStringLiteral("customer 4711");
  for (int length = 1; length <= typed.size(); ++length) {
    const QString text = typed.left(length);
    const Timing t = Measure([&] { arranger.SetFilter(text, -1); }, settled);
    std::printf("filter %-15s %7d rows  %5lld ms (cpu %5lld ms), longest UI stall %3lld ms\n",
                qPrintable("\"" + text + "\""), model.ListRowCount(), static_cast<long long>(t.total_ms),
                static_cast<long long>(t.cpu_ms), static_cast<long long>(t.longest_stall_ms));
  }
  const Timing cleared = Measure([&] { arranger.SetFilter({}, -1); }, settled);
  std::printf("filter cleared                %5lld ms, longest UI stall %3lld ms\n",
              static_cast<long long>(cleared.total_ms), static_cast<long long>(cleared.longest_stall_ms));
  std::fflush(stdout);
  std::_Exit(0);
}
