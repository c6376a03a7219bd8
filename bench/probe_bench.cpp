// The format probe on files without any signature, the probe's worst case: both
// searches run over the whole file.
//
//   probe_bench                      all benchmarks
//   probe_bench --benchmark_filter=1GB
//
// A 1 GB file (a hole: no disk is spent) and two small ones are made in the temporary
// folder at start and removed at the end. The first pass over a fresh hole makes
// the system fill its page cache, which costs far more than the search itself;
// "FirstTouch" measures that case on its own. The "Naive" benchmarks search the way
// the probe would without bulk access: one Seek and one Read per start offset.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "file_access/format_probe.h"
#include "platform/cstring.h"

namespace {

constexpr uint64_t kLargeSize = 1'000'000'000;
constexpr uint64_t kSmallSize = 8'000'000;
// The naive search on disk pays two status queries per start: a small file keeps
// its run short.
constexpr uint64_t kTinySize = 128'000;
std::string large_file;
std::string small_file;
std::string tiny_file;

std::string MakeHoleFile(uint64_t size) {
  std::string path = (std::filesystem::temp_directory_path() / "quorlex-probe-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::perror("probe_bench: cannot make the test file");
    std::exit(1);
  }
  ::close(fd);
  return path;
}

void Probe(benchmark::State& state, const std::string& path, uint64_t size) {
  SilentProbeDialog dialog;
  for (auto _ : state) {
    FileSettings settings;
    settings.DatabasePath = platform::Utf8ToUtf16(path);
    ProbeDatabaseFile(settings, dialog);
    if (settings.FormatVersion != 0) state.SkipWithError("a signature where none is");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// Detection alone on a source of the given kind.
template <class Source>
void Detect(benchmark::State& state, const std::string& path, uint64_t size) {
  SilentProbeDialog dialog;
  Source source;
  if (!source.Open(platform::Utf8ToUtf16(path), 0)) {
    state.SkipWithError("cannot open");
    return;
  }
  for (auto _ : state) {
    FileSettings settings;
    benchmark::DoNotOptimize(DetectFormatVersion(source, settings, dialog));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// One Seek and one Read per start, as a search without bulk access does it: the
// format 3 search, then the format 2.1 search.
bool NaiveSearch(Reader& source, std::string_view signature, uint64_t last) {
  char bytes[64] = {};
  for (uint64_t k = 0; k <= last; ++k) {
    source.Seek(k);
    source.Read(bytes, static_cast<uint32_t>(signature.size()));
    if (platform::EqualsIgnoreAsciiCase(std::string_view(bytes, signature.size()), signature))
      return true;
  }
  return false;
}

template <class Source>
void NaiveDetect(benchmark::State& state, const std::string& path, uint64_t size) {
  Source source;
  if (!source.Open(platform::Utf8ToUtf16(path), 0)) {
    state.SkipWithError("cannot open");
    return;
  }
  for (auto _ : state) {
    bool found = NaiveSearch(source, "SQLite format 3", size - 513);
    found = found || NaiveSearch(source, "** This file contains an SQLite 2.1 database **", size - 1024);
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_Probe_1GB_Mapped(benchmark::State& state) { Probe(state, large_file, kLargeSize); }

// The first probe of a file whose pages the system has not yet cached: every
// iteration gets a fresh file.
void BM_Probe_1GB_Mapped_FirstTouch(benchmark::State& state) {
  SilentProbeDialog dialog;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string fresh = MakeHoleFile(kLargeSize);
    state.ResumeTiming();
    FileSettings settings;
    settings.DatabasePath = platform::Utf8ToUtf16(fresh);
    ProbeDatabaseFile(settings, dialog);
    state.PauseTiming();
    std::remove(fresh.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}
void BM_Detect_1GB_Disk(benchmark::State& state) {
  Detect<Reader_Disk>(state, large_file, kLargeSize);
}
void BM_Detect_8MB_Buffer(benchmark::State& state) {
  Detect<Reader_Buffer>(state, small_file, kSmallSize);
}
void BM_Detect_8MB_Disk(benchmark::State& state) {
  Detect<Reader_Disk>(state, small_file, kSmallSize);
}
void BM_NaiveDetect_8MB_Buffer(benchmark::State& state) {
  NaiveDetect<Reader_Buffer>(state, small_file, kSmallSize);
}
void BM_Detect_128KB_Disk(benchmark::State& state) {
  Detect<Reader_Disk>(state, tiny_file, kTinySize);
}
void BM_NaiveDetect_128KB_Disk(benchmark::State& state) {
  NaiveDetect<Reader_Disk>(state, tiny_file, kTinySize);
}

BENCHMARK(BM_Probe_1GB_Mapped)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Probe_1GB_Mapped_FirstTouch)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Detect_1GB_Disk)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Detect_8MB_Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect_8MB_Disk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveDetect_8MB_Buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect_128KB_Disk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveDetect_128KB_Disk)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  large_file = MakeHoleFile(kLargeSize);
  small_file = MakeHoleFile(kSmallSize);
  tiny_file = MakeHoleFile(kTinySize);
  {  // the page cache holds the large file from here on
    SilentProbeDialog dialog;
    FileSettings settings;
    settings.DatabasePath = platform::Utf8ToUtf16(large_file);
    ProbeDatabaseFile(settings, dialog);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(large_file.c_str());
  std::remove(small_file.c_str());
  std::remove(tiny_file.c_str());
  return 0;
}
