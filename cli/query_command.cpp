// quorlex-cli query FILE SQL [--format csv|tsv|json]: one read-only statement over
// what was read of FILE (its live tables, TABLE__recovered, lost_and_found_N),
// through the query database (session/query_database.h). The result goes to
// standard output in the typed forms of `rows`; a statement refused or failed
// gives its reason on standard error (rows written before a failure while
// stepping, such as the time limit, stay written, the output closed).
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_session.h"
#include "cli/console_open.h"
#include "cli/exit_status.h"
#include "export/csv_writer.h"
#include "export/json_writer.h"
#include "export/output_buffer.h"
#include "session/session_query_tables.h"

namespace {

constexpr const char* kUsage = "query FILE SQL [--format csv|tsv|json]";

// The result through one of export's writers, begun when the columns are known.
class WriterSink final : public QueryResultSink {
 public:
  explicit WriterSink(std::unique_ptr<TableWriter> writer) : writer_(std::move(writer)) {
    table_.name = u"query";
  }
  void Columns(const std::vector<CString>& names) override {
    writer_->Begin(table_, names);
    begun_ = true;
  }
  void Row(const RecordRow& row) override { writer_->Row(row); }
  bool End() { return !begun_ || writer_->End(); }

 private:
  std::unique_ptr<TableWriter> writer_;
  CatalogTable table_;
  bool begun_ = false;
};

std::unique_ptr<TableWriter> MakeWriter(const std::string& format, ByteSink& sink) {
  if (format == "csv") return std::make_unique<CsvWriter>(sink, kCsvStyle);
  if (format == "tsv") return std::make_unique<CsvWriter>(sink, kTsvStyle);
  if (format == "json") return std::make_unique<JsonWriter>(sink);
  return nullptr;
}

// The command's exit status: 1 for a statement refused or failed (its reason is on
// standard error by then); else 0, or 3 when the file was read with damage.
int QueryExitStatus(const QueryResult& result, const DamageReport& damage) {
  return result.ok() ? FinishRead(damage) : kExitUnavailable;
}

}  // namespace

int RunQueryCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const std::string format = TakeValueSwitch(args, "--format").value_or("csv");
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;
  FileByteSink out(stdout);
  std::unique_ptr<TableWriter> writer = MakeWriter(format, out);
  if (!writer) {
    std::fprintf(stderr, "usage: quorlex-cli %s\n", kUsage);
    return 2;
  }

  ConsoleProgress progress(true);
  ConsoleMonitor console(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], console);
  if (!database) return 1;
  console.BeginOperation();
  // What the scan meets is not damage to what the statement reads.
  SessionQueryTables tables(*database, [&console](DatabaseSession& session, ReadMonitor&) {
    ScanOnConsole(session, console);
  });
  QueryDatabase query(tables);
  WriterSink sink(std::move(writer));
  const QueryResult result = query.Run(line->operands[1], console, sink);
  progress.Clear();
  if (!sink.End()) {
    PrintError("the result could not be written");
    return 1;
  }
  if (!result.ok()) PrintError(result.message);
  return QueryExitStatus(result, console.damage());
}
