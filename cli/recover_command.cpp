// quorlex-cli recover FILE OUT.db [--force]: a new database holding everything read
// of FILE's tables, written through the database engine (export/recovered_database.h).
// The run's report (one line per table, what was skipped and why) goes to standard
// output; the output is refused when it is FILE (any path or link to it) or exists
// and --force is not given. Exit status 0 also for a damaged FILE.
#include <string>
#include <vector>

#include "cli/command_session.h"
#include "cli/console_open.h"
#include "cli/exit_status.h"
#include "export/atomic_output_file.h"
#include "export/output_schema.h"
#include "export/recovered_database.h"
#include "session/recovered_tables.h"

namespace {

constexpr const char* kUsage = "recover FILE OUT.db [--force]";

// Progress of the whole run on one bar: each table's share, filled as its rows
// are read. Everything else goes to the command's monitor.
class RecoverMonitor final : public ReadMonitor {
 public:
  static constexpr uint64_t kTableShare = 1000;

  RecoverMonitor(ConsoleMonitor& console, size_t tables) : console_(console) {
    console_.progress().SetRange(std::max<uint64_t>(tables, 1) * kTableShare);
  }

  void StartTable(size_t index) {
    table_ = index;
    range_ = 0;
    console_.progress().SetPosition(table_ * kTableShare);
  }

  bool StopRequested() override { return console_.StopRequested(); }
  void SetProgressRange(uint64_t upper) override { range_ = upper; }
  void SetProgressPosition(uint64_t position) override {
    const uint64_t within = range_ == 0 ? 0 : std::min(position, range_) * kTableShare / range_;
    console_.progress().SetPosition(table_ * kTableShare + within);
  }
  void Note(const CString& line) override { console_.Note(line); }
  void Report(const Finding& finding) override { console_.Report(finding); }

 private:
  ConsoleMonitor& console_;
  uint64_t table_ = 0;
  uint64_t range_ = 0;
};

// The read file and the side files the engine keeps beside a database: none of
// them may become the output.
std::vector<std::string> InputPaths(const std::string& file) {
  return {file, file + "-journal", file + "-wal", file + "-shm"};
}

}  // namespace

int RunRecoverCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const bool force = TakeSwitch(args, "--force");
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;
  const std::string& file = line->operands[0];
  const std::string& output = line->operands[1];

  RecoverOptions options;
  options.force = force;
  options.input_paths = InputPaths(file);
  // Refused before the file is read, so that a long parse is not wasted.
  if (const std::string why = CheckOutputPath(output, options.input_paths, force); !why.empty()) {
    PrintError("no recovered database written: " + why);
    return 1;
  }

  ConsoleProgress progress(true);
  ConsoleMonitor console(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(file, console);
  if (!database) return 1;

  // Rows found outside the live trees go into tables of their own, never into the
  // live tables: TABLE__recovered, lost_and_found_N and, for a dropped table,
  // TABLE__dropped.
  ScanOnConsole(*database, console);
  const RecoveredTables recovered(database->catalog(), database->recovered());
  const DatabaseCatalog& catalog = recovered.catalog();
  RecoverMonitor monitor(console, catalog.tables.size());
  // One operation: a box shows once for the whole run, its repeats are logged.
  console.BeginOperation();
  size_t next_table = 0;
  const ReadRowsFn read_rows = recovered.Rows(
      [&](const CatalogTable& table, RowSink& sink) { database->LoadRows(table, monitor, sink); });
  const auto report = [&](const CString& text) {
    progress.Clear();
    PrintOut(platform::Utf16ToUtf8(text) + "\n");
  };
  const auto tables_done = [&](size_t done, size_t) {
    next_table = done;
    monitor.StartTable(next_table);
  };
  const RecoverResult result =
      WriteRecoveredDatabase(catalog, read_rows, output, options, report, {}, tables_done);
  progress.Clear();
  if (!result.ok) {
    PrintError("no recovered database written" +
               (result.error.empty() ? std::string() : ": " + platform::Utf16ToUtf8(result.error)));
    return 1;
  }
  PrintOut("Recovered database written: " + output + " (" + std::to_string(result.tables_written) +
           " tables, " + std::to_string(result.rows_written) + " rows)\n");
  return FinishRead(console.damage());
}
