// Memory and time of the record list's row store for a table of 1,000,000 rows and
// 8 mixed columns, shaped like the table of bench/rows_vs_sqlite3.sh (key, texts
// with some accented letters, real, integer, blob, NULLs), delivered the way the
// parsers deliver: each row inserted at position 1, then its cells in order.
//
//   row_store_bench
//
// Counters: heap_MiB is the heap the loaded store holds (mallinfo2), bytes_per_row
// the same per row; peak_RSS_MiB is the process's peak resident memory (VmHWM).
// A variant with one CJK letter per row shows rows that need two bytes a letter.
// BM_MillionTypedRows keeps the same table as typed values (AppendRecord), the way
// the window keeps a table the readers deliver: blobs with their bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cstring.h"
#include "viewer/row_store.h"

namespace {

constexpr int64_t kRows = 1'000'000;

// Heap in use, including the blocks malloc maps on their own.
double HeapMiB() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double PeakRssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

CString Ascii(const std::string& text) { return CString(text.begin(), text.end()); }

const char16_t* const kCities[] = {u"Berlin", u"São Paulo", u"Zürich", u"New York", u"Tokyo"};

// The eight display texts of row i (1-based); `wide_name` puts a CJK letter into
// the name.
void Load(RowStore& store, bool wide_name) {
  for (int64_t i = 1; i <= kRows; ++i) {
    const int64_t at = store.InsertRow(1, Ascii(std::to_string(i)));
    CString name = Ascii("customer " + std::to_string(i));
    if (wide_name) name += u'\u4E2D';
    store.SetCell(at, 1, name);
    store.SetCell(at, 2, kCities[i % 5]);
    store.SetCell(at, 3, Ascii(std::to_string(static_cast<double>(i) * 0.731)));
    store.SetCell(at, 4, Ascii(std::to_string((i * 7919) % 100000 - 5000)));
    store.SetCell(at, 5, i % 3 == 0 ? CString() : CString(u"(BLOB)"));
    store.SetCell(at, 6, i % 4 == 0 ? CString() : Ascii("note, \"quoted\" " + std::to_string(i % 1000)));
    store.SetCell(at, 7, i % 2 == 0 ? CString() : Ascii(std::to_string(i % 7)));
  }
}

void BM_MillionRows(benchmark::State& state) {
  const bool wide_name = state.range(0) != 0;
  double heap = 0;
  for (auto _ : state) {
    const double before = HeapMiB();
    RowStore store;
    Load(store, wide_name);
    heap = HeapMiB() - before;
    benchmark::DoNotOptimize(store.Cell(kRows / 2, 3));
  }
  state.counters["heap_MiB"] = heap;
  state.counters["bytes_per_row"] = heap * 1024.0 * 1024.0 / static_cast<double>(kRows);
  state.counters["peak_RSS_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_MillionRows)->ArgName("wide_name")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same rows as values, the way the readers hand them over.
void LoadTyped(RowStore& store) {
  RecordRow row;
  const char* const cities[] = {"Berlin", "S\xC3\xA3o Paulo", "Z\xC3\xBCrich", "New York", "Tokyo"};
  for (int64_t i = 1; i <= kRows; ++i) {
    row.Clear();
    row.has_row_id = true;
    row.row_id = i;
    row.AddInteger(i);
    row.AddBytes(ValueType::Text, "customer " + std::to_string(i));
    row.AddBytes(ValueType::Text, cities[i % 5]);
    row.AddReal(static_cast<double>(i) * 0.731);
    row.AddInteger((i * 7919) % 100000 - 5000);
    if (i % 3 == 0)
      row.AddNull();
    else
      row.AddBytes(ValueType::Blob, std::string(static_cast<size_t>(8 + i % 24), 'x'));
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

void BM_MillionTypedRows(benchmark::State& state) {
  double heap = 0;
  for (auto _ : state) {
    const double before = HeapMiB();
    RowStore store;
    LoadTyped(store);
    heap = HeapMiB() - before;
    benchmark::DoNotOptimize(store.Cell(kRows / 2, 3));
  }
  state.counters["heap_MiB"] = heap;
  state.counters["bytes_per_row"] = heap * 1024.0 * 1024.0 / static_cast<double>(kRows);
  state.counters["peak_RSS_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_MillionTypedRows)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
