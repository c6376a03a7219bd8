// The format 2.1 parser on real files: Parse of a file of 1,943 pages and the load
// of its table of 70,000 rows (tests/data/format2/manyrows.db), and Parse of a 1 GB
// file, whose page table reads the header of each of its ~977,000 pages.
//
//   format2_bench
//
// The 1 GB file is made in the temporary folder at start (the fixture's pages, then
// a hole: no disk is spent) and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalog/read_monitor.h"
#include "catalog/sqlite_base.h"
#include "file_access/reader.h"
#include "format2/sqlite_ver2.h"
#include "platform/cstring.h"

namespace {

// The build passes absolute source paths, so the fixture is found beside this file.
const std::string kFixture =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/format2/manyrows.db").string();
std::string large_file;

constexpr int64_t kPageSize = 1024;

// The file's byte source and what a reader works with: no window, nothing reported.
struct OpenFile {
  explicit OpenFile(const std::string& path)
      : source(OpenReader(platform::Utf8ToUtf16(path))),
        context{*source, monitor, 0, kPageSize, static_cast<int64_t>(source->size) / kPageSize} {}
  std::unique_ptr<Reader> source;
  ReadMonitor monitor;
  ReadContext context;
};

class CountingSink final : public RowSink {
 public:
  void Accept(const RecordRow&) override { ++rows; }
  int64_t rows = 0;
};

void Parse(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    OpenFile file(path);
    sqlite_ver2 parser;
    parser.TextIsUtf8 = true;
    parser.Parse(file.context);
    benchmark::DoNotOptimize(parser.catalog.tables.size());
  }
}

void ParseFixture(benchmark::State& state) { Parse(state, kFixture); }
void ParseLargeFile(benchmark::State& state) { Parse(state, large_file); }

void LoadRows(benchmark::State& state) {
  OpenFile file(kFixture);
  sqlite_ver2 parser;
  parser.Parse(file.context);
  const CatalogTable table = parser.catalog.tables.at(0);
  CountingSink sink;
  for (auto _ : state) {
    parser.LoadRows(file.context, table, sink);
  }
  state.SetItemsProcessed(sink.rows);
}

BENCHMARK(ParseFixture)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRows)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  large_file = (std::filesystem::temp_directory_path() / "quorlex-format2-bench.db").string();
  {
    std::ifstream in(kFixture, std::ios::binary);
    std::ofstream out(large_file, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  std::filesystem::resize_file(large_file, 1'000'000'000 / 1024 * 1024);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(large_file);
  return 0;
}
