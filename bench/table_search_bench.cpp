// Search all tables over one large format 3 file written by the sqlite3 program,
// as the window's search worker runs it (the session's query tables: the live
// table, then its recovered rows).
//
//   table_search_bench            (QUORLEX_BENCH_MB=256 by default)
//
// The file: 4096-byte pages, one table of mixed rows (an integer key, a text of 20
// to 120 characters, an integer, a real) filled to about QUORLEX_BENCH_MB
// megabytes, then a quarter of its rows deleted (secure_delete off). The file is
// parsed and scanned for recoverable rows once, before the runs, as the parse
// worker does; the runs search it for a text found nowhere (every text read and
// compared) and for a number (every integer and real compared too).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/deleted_rows_file.h"
#include "file_access/file_settings.h"
#include "platform/cstring.h"
#include "session/database_session.h"
#include "session/session_query_tables.h"
#include "session/table_search.h"

namespace {

std::filesystem::path file;
DatabaseSession* session = nullptr;

void MakeFile(uint64_t megabytes) {
  file = MakeDeletedRowsFile("quorlex-search-", megabytes);
}

bool OpenSession(DatabaseSession& opened) {
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  settings.FormatVersion = 2;
  settings.PageSize = 4096;
  settings.TextIsUtf8 = true;
  opened.TakeSettings(settings);
  std::vector<CString> notes;
  if (opened.OpenSource(notes) != SourceOutcome::Opened || !opened.CreateParser()) return false;
  ReadMonitor monitor;
  if (opened.Parse(monitor) != ParseOutcome::Read) return false;
  opened.ScanForRecoverable(monitor);
  return true;
}

void Search(benchmark::State& state, const char* needle) {
  SearchResult result;
  for (auto _ : state) {
    ReadMonitor monitor;
    SessionQueryTables tables(*session);
    result = SearchAllTables(tables, needle, monitor);
  }
  const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
  state.counters["MB"] = megabytes;
  state.counters["MB/s"] = benchmark::Counter(megabytes * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.counters["hits"] = static_cast<double>(result.hits.size());
}

void TextFoundNowhere(benchmark::State& state) { Search(state, "no such text"); }
void Number(benchmark::State& state) { Search(state, "7919"); }

BENCHMARK(TextFoundNowhere)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Number)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const char* megabytes = std::getenv("QUORLEX_BENCH_MB");
  MakeFile(megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 256);
  DatabaseSession opened;
  if (!OpenSession(opened)) {
    std::fprintf(stderr, "table_search_bench: the file could not be read\n");
    return 1;
  }
  session = &opened;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  opened.Release();
  std::filesystem::remove(file);
  return 0;
}
