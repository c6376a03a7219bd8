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

#include "catalog/table_key.h"
#include "format2/sqlite_ver2.h"
#include "platform/cstring.h"
#include "tests/support/recording_host.h"

namespace {

// The build passes absolute source paths, so the fixture is found beside this file.
const std::string kFixture =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/data/format2/manyrows.db").string();
std::string large_file;

// A host with its tree groups, ready for Parse.
void Prepare(RecordingHost& host, const std::string& path) {
  host.TranscribeRows(false);
  SessionState& session = host.Session();
  session.DatabasePath = platform::Utf8ToUtf16(path);
  session.PageSize = 1024;
  session.ByteSource = OpenReader(session.DatabasePath);
  const TreeItem root = host.InsertTreeItem(session.DatabasePath, kNoTreeItem, InsertPosition::Last);
  for (size_t group = 0; group < 4; ++group)
    session.GroupItems[group] = host.InsertTreeItem(u"group", root, InsertPosition::Last);
}

void Parse(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    RecordingHost host;
    Prepare(host, path);
    sqlite_ver2 parser;
    parser.main_window = &host;
    parser.TextIsUtf8 = true;
    parser.Parse(host.Session().DatabasePath);
    benchmark::DoNotOptimize(parser.v2_pages.size());
  }
}

void ParseFixture(benchmark::State& state) { Parse(state, kFixture); }
void ParseLargeFile(benchmark::State& state) { Parse(state, large_file); }

void LoadRows(benchmark::State& state) {
  RecordingHost host;
  Prepare(host, kFixture);
  sqlite_ver2 parser;
  parser.main_window = &host;
  parser.Parse(host.Session().DatabasePath);
  const TableKey key = ParseTableKey(parser.table_keys.at(0));
  for (auto _ : state) {
    host.DeleteAllRows();
    parser.load_row_counter = 0;
    parser.v2_rows_flag = 0;
    parser.LoadRows(u"", key.root_page, static_cast<int32_t>(key.headings.size()),
                    key.table_name.c_str(), key.key_marker());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(host.DeliveredRows().size()));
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
