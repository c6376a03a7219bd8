// Parse of a large format 3 file: the page-header scan reads every page's header,
// the schema walk reads page 1.
//
//   format3_parse_bench
//
// A 1 GB file is made in the temporary folder at start (a hole after its first
// page: no disk is spent) for each page size, and removed at the end. The files are
// beyond the in-memory buffer's limit, so they are read through the mapped view.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "catalog/sqlite_base.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"
#include "catalog/read_monitor.h"
#include "file_access/reader.h"

namespace {

constexpr uint64_t kLargeSize = 1'000'000'000;
std::map<uint32_t, std::string> files;

// Page 1: the database header and a schema leaf with one table; the rest a hole,
// whose pages read as zeros (page type 0, accepted and empty).
void WriteFirstPage(int fd, uint32_t page_size) {
  std::string page(page_size, '\0');
  page.replace(0, 16, std::string("SQLite format 3\0", 16));
  page[16] = static_cast<char>(page_size == 65536 ? 0 : page_size >> 8);
  page[17] = static_cast<char>(page_size == 65536 ? 1 : page_size & 0xFF);
  page[18] = page[19] = 1;
  page[21] = 64;
  page[22] = page[23] = 32;
  page[59] = 1;
  const std::string record = std::string("\x06\x17\x0f\x0f\x01\x2f", 6) + "tablett" + '\x02' +
                             "CREATE TABLE t(a)";  // sql text of 17 bytes: serial type 47
  std::string cell;
  cell += static_cast<char>(record.size());
  cell += '\x01';
  cell += record;
  const uint32_t at = page_size - static_cast<uint32_t>(cell.size());
  page.replace(at, cell.size(), cell);
  page[100] = 0x0D;
  page[103] = 0;
  page[104] = 1;
  page[105] = static_cast<char>(at >> 8);
  page[106] = static_cast<char>(at & 0xFF);
  page[108] = static_cast<char>(at >> 8);
  page[109] = static_cast<char>(at & 0xFF);
  if (::pwrite(fd, page.data(), page.size(), 0) != static_cast<ssize_t>(page.size())) std::exit(1);
}

std::string MakeFile(uint32_t page_size) {
  std::string path = (std::filesystem::temp_directory_path() / "quorlex-parse-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  const uint64_t size = kLargeSize / page_size * page_size;
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::perror("format3_parse_bench: cannot make the test file");
    std::exit(1);
  }
  WriteFirstPage(fd, page_size);
  ::close(fd);
  return path;
}

void Parse(benchmark::State& state) {
  const uint32_t page_size = static_cast<uint32_t>(state.range(0));
  const std::string& path = files[page_size];
  uint64_t pages = 0;
  for (auto _ : state) {
    const std::unique_ptr<Reader> source = OpenReader(platform::Utf8ToUtf16(path));
    ReadMonitor monitor;  // no window: nothing is reported
    ReadContext context{*source, monitor, 0, page_size,
                        static_cast<int64_t>(source->size / page_size)};
    sqlite_ver3 parser;
    parser.TextIsUtf8 = true;
    parser.Parse(context);
    pages = parser.page_headers.size();
    if (parser.catalog.tables.size() != 1) state.SkipWithError("the table was not found");
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kLargeSize / page_size * page_size)));
}

BENCHMARK(Parse)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (uint32_t size : {512u, 4096u, 65536u}) files[size] = MakeFile(size);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [size, path] : files) std::filesystem::remove(path);
  return 0;
}
