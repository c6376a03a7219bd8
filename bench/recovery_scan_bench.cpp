// The recovery scan against the parse, on one large format 3 file written by the
// sqlite3 program.
//
//   recovery_scan_bench            (QUORLEX_BENCH_MB=1024 by default)
//
// The file: 4096-byte pages, one table of mixed rows (an integer key, a text of 20
// to 120 characters, an integer, a real) filled to about QUORLEX_BENCH_MB
// megabytes, then a quarter of its rows deleted (scattered, secure_delete off), so
// that the free blocks, the unallocated space and the freelist hold records. It is
// made in the temporary folder at start and removed at the end.
//
// Parse: the header checks, the page-header scan and the schema walk, as the parse
// worker runs them. ParseAndScan: the same, then ScanForRecoverable. The file is
// read once before the runs, so both meet it in the page cache.
// QUORLEX_BENCH_FILE names a file made before (by the same statements) to read
// instead: the profile and repeated runs then skip making it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/deleted_rows_file.h"
#include "catalog/recovered_data.h"
#include "catalog/sqlite_base.h"
#include "file_access/reader.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"

namespace {

std::filesystem::path file;
bool made = false;

void MakeFile(uint64_t megabytes) {
  const char* given = std::getenv("QUORLEX_BENCH_FILE");
  made = given == nullptr;
  file = made ? MakeDeletedRowsFile("quorlex-recovery-", megabytes) : std::filesystem::path(given);
  std::system(("cat " + file.string() + " > /dev/null").c_str());
}

struct Run {
  std::shared_ptr<Reader> source;  // shared, as the session shares it
  sqlite_ver3 parser;
  ReadMonitor monitor;
};

void RunParse(Run& run) {
  run.source = OpenReader(platform::Utf8ToUtf16(file.string()));
  run.parser.TextIsUtf8 = true;
  ReadContext context{*run.source, run.monitor, 0, 4096, static_cast<int64_t>(run.source->size / 4096)};
  run.parser.Parse(context);
}

void Parse(benchmark::State& state) {
  for (auto _ : state) {
    Run run;
    RunParse(run);
    if (run.parser.catalog.tables.size() != 1) state.SkipWithError("the table was not found");
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

void ParseAndScan(benchmark::State& state) {
  size_t recovered = 0;
  for (auto _ : state) {
    Run run;
    RunParse(run);
    ReadContext context{*run.source, run.monitor, 0, 4096, static_cast<int64_t>(run.source->size / 4096), {},
                        run.source};
    run.parser.ScanForRecoverable(context);
    recovered = run.parser.recovered() ? run.parser.recovered()->RowCount() : 0;
  }
  state.counters["recovered_rows"] = static_cast<double>(recovered);
}

BENCHMARK(Parse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ParseAndScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const char* megabytes = std::getenv("QUORLEX_BENCH_MB");
  MakeFile(megabytes != nullptr ? std::strtoull(megabytes, nullptr, 10) : 1024);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (made) std::filesystem::remove(file);
  return 0;
}
