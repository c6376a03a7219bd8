/*
 * Turns the tree selection and the save dialog's answer into an ExportJob, then writes that job on
 * a worker. A table job goes through a TableWriter into an AtomicOutputFile; a database job goes
 * through WriteRecoveredDatabase. AskForTableExport and AskForRecoveredDatabase return nothing
 * when the request is refused or cancelled. PrepareExport marks the process busy, clears the
 * session's stop flag and logs the start, and RunExportWorker then writes and reports. When
 * StopRequested is set, the writers log that nothing was written.
 */
#include "viewer/export_steps.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "catalog/sqlite_base.h"
#include "export/atomic_output_file.h"
#include "export/row_format.h"
#include "export/recovered_database.h"
#include "session/recovered_tables.h"
#include "viewer/export_progress_monitor.h"
#include "viewer/view_read_monitor.h"
#include "viewer/worker_exit.h"

namespace {

constexpr std::u16string_view kNoFileText = u"Please open a database file first.";
constexpr std::u16string_view kNoTableText = u"Please select a table in the objects tree to export.";
constexpr std::u16string_view kRefusedText = u"The file cannot be written: ";
constexpr std::u16string_view kDatabaseFailedText = u"The recovered database could not be written: ";
constexpr std::u16string_view kTableFailedText = u"The table could not be exported: ";
// Stems are cut at 100 UTF-16 units, before the extension is added.
constexpr size_t kMaxStemLength = 100;

CString Wide(std::string_view utf8) { return platform::Utf8ToUtf16(utf8); }

void Refuse(View& view, const CString& text) {
  view.ShowWindowMessage(text, kAppCaption, MessageIcon::Exclamation);
}

// Both the parser and the byte source must be present; either one alone does not count as an open
// file for export.
bool HasOpenFile(View& view) {
  const SessionState& session = view.Session();
  return session.Parser != nullptr && session.ByteSource != nullptr;
}

// Database has no row format, so it takes .db; every other format takes its row format's
// extension.
CString Extension(ExportFormat format) {
  const std::optional<RowFormat> rows = RowFormatOf(format);
  return rows ? u"." + platform::Utf8ToUtf16(RowFormatExtension(*rows)) : CString(u".db");
}

std::u16string_view FormatName(ExportFormat format) {
  switch (format) {
    case ExportFormat::Database: return u"database";
    case ExportFormat::Csv: return u"CSV";
    case ExportFormat::Json: return u"JSON";
    case ExportFormat::Sql: return u"SQL";
  }
  return {};
}

// The dialog, then the check of its choice against the open file; the writers
// check again as they open the output, but a refusal here comes before any work.
std::optional<ExportJob> ChooseOutput(View& view, SaveKind kind, const CString& suggested, ExportJob job) {
  // Returns nothing when the dialog is cancelled, when it yields an empty path, or when the chosen
  // path fails CheckOutputPath against the open file's InputPaths. For a table, the format follows
  // the typed extension, so a name ending .json writes JSON whatever format the dialog had
  // selected.
  const std::optional<SaveChoice> choice = view.RunSaveDialog(kind, suggested);
  if (!choice || choice->path.empty()) return std::nullopt;
  job.output = platform::Utf16ToUtf8(choice->path);
  if (kind == SaveKind::Table) job.format = TableFormatForPath(choice->path, choice->format);
  // The dialog has had any replacement confirmed: an existing file may go.
  const std::string refused = CheckOutputPath(job.output, InputPaths(view.Session()), /*force=*/true);
  if (!refused.empty()) {
    Refuse(view, CString(kRefusedText) + Wide(refused));
    return std::nullopt;
  }
  return job;
}

// Hands rows to a writer and counts them.
class WriterSink final : public RowSink {
 public:
  explicit WriterSink(TableWriter& writer) : writer_(writer) {}
  // Counts rows as they pass through, so the log line can report how many were written.
  void Accept(const RecordRow& row) override {
    writer_.Row(row);
    ++rows_;
  }
  uint64_t rows() const { return rows_; }

 private:
  TableWriter& writer_;
  uint64_t rows_ = 0;
};

void LogStopped(View& view, const ExportJob& job) {
  view.AppendLogLine(u"Stopped: nothing written to " + Wide(job.output));
}

// The name the log gives the job's table.
CString JobTableName(const SessionState& session, const ExportJob& job) {
  // A recovered job is named after its set; otherwise job.table indexes the catalog's tables.
  if (job.recovered) return RecoveredExportName(*job.recovered);
  return session.Parser->catalog.tables[static_cast<size_t>(job.table)].name;
}

// Empty when written or stopped; else why it failed.
CString WriteTable(View& view, SessionState& session, const ExportJob& job) {
  // Order matters here. The output is opened before any row is read, End puts the writer's closing
  // bytes into the temporary file, and only after that does Commit place the file at the output
  // path. A stop seen after reading discards the temporary file and returns empty, so no failure
  // message follows.
  sqlite_base& parser = *session.Parser;
  if (!job.recovered && (job.table < 0 || static_cast<size_t>(job.table) >= parser.catalog.tables.size()))
    return u"the table is not in the file's catalog";
  // A recovered set is read as its table (or as itself, for lost and found).
  const CatalogTable table = job.recovered ? ShapeOfSet(parser.catalog, *job.recovered)
                                           : parser.catalog.tables[static_cast<size_t>(job.table)];

  AtomicOutputFile file;
  std::string error;
  if (!file.Open(job.output, InputPaths(session), /*force=*/true, error)) return Wide(error);
  std::FILE* stream = file.stream();
  if (stream == nullptr) return u"cannot write " + Wide(file.temp_path());
  FileByteSink bytes(stream);
  // The last argument is set only for recovered rows, and MakeWriter passes it on as JsonOptions.
  const std::unique_ptr<TableWriter> writer = MakeWriter(job.format, bytes, job.recovered != nullptr);
  writer->Begin(table, ColumnNamesOf(table));
  WriterSink sink(*writer);
  if (job.recovered) {
    // Recovered rows come from the set itself, so this path passes no read context or monitor.
    SendRecoveredRows(*job.recovered, sink);
  } else {
    ViewReadMonitor monitor(view, &session.StopRequested);
    ReadContext context = session.ContextFor(monitor);
    parser.LoadRows(context, table, sink);
  }

  if (view.StopRequested()) {
    file.Discard();
    LogStopped(view, job);
    return {};
  }
  if (!writer->End()) return u"cannot write " + Wide(file.temp_path());
  if (!file.Commit(error)) return Wide(error);
  view.AppendLogLine(u"Table " + JobTableName(session, job) + u": " + platform::ToDecimalU(sink.rows()) +
                     u" rows written to " + Wide(job.output));
  return {};
}

// Adds the output name only when it differs from the source name, and the conflict and lost counts
// only when they are above zero. For source a, output a_1, 5 rows, and 2 rows to conflict table c,
// the line reads: Table a: 5 rows written to P as a_1, 2 rows to c.
CString TableResultLine(const RecoveredTableResult& table, const CString& path) {
  CString line = u"Table " + table.source_name;
  if (table.skipped) return line + u": not written";
  line += u": " + platform::ToDecimalU(table.rows_written) + u" rows written to " + path;
  if (table.output_name != table.source_name) line += u" as " + table.output_name;
  if (table.rows_in_conflict_table > 0)
    line += u", " + platform::ToDecimalU(table.rows_in_conflict_table) + u" rows to " + table.conflict_table;
  if (table.rows_lost > 0) line += u", " + platform::ToDecimalU(table.rows_lost) + u" rows lost";
  return line;
}

// Empty when written or stopped; else why it failed.
CString WriteDatabase(View& view, SessionState& session, const ExportJob& job) {
  // With tables checked in the tree, only those tables and their indexes are written, along with
  // every view and trigger, and only their recovered sets; otherwise the whole catalog and all
  // sets are written. The callbacks route log lines, stop checks and table counts back to the
  // view.
  sqlite_base& parser = *session.Parser;
  std::optional<DatabaseCatalog> chosen;
  if (!job.only_tables.empty()) chosen = CatalogOfTables(parser.catalog, job.only_tables);
  const DatabaseCatalog& catalog = chosen ? *chosen : parser.catalog;
  ExportProgressMonitor monitor(view, &session.StopRequested);
  ReadContext context = session.ContextFor(monitor);
  // What quorlex-cli recover writes: the live tables, then the recovered rows in
  // tables of their own.
  const RecoveredTables tables(catalog, parser.recovered(),
                               chosen ? SetsWritten::OfTheseTables : SetsWritten::All);
  // The reader captures parser and context by reference, so it is valid only while this function
  // runs.
  const ReadRowsFn read_rows = tables.Rows([&parser, &context](const CatalogTable& table, RowSink& sink) {
    parser.LoadRows(context, table, sink);
  });
  const ExportLog log = [&view](const CString& line) { view.AppendLogLine(line); };
  const StopFn stop = [&view] { return view.StopRequested(); };
  const ProgressFn progress = [&monitor](size_t done, size_t total) { monitor.TablesDone(done, total); };
  RecoverOptions options;
  options.force = true;
  options.input_paths = InputPaths(session);
  const RecoverResult result =
      WriteRecoveredDatabase(tables.catalog(), read_rows, job.output, options, log, stop, progress);

  if (result.stopped) {
    LogStopped(view, job);
    return {};
  }
  // A failure that has no text of its own still gets a reason, so the message is never bare.
  if (!result.ok) return result.error.empty() ? CString(u"the output was not completed") : result.error;
  const CString path = Wide(job.output);
  for (const RecoveredTableResult& table : result.tables) view.AppendLogLine(TableResultLine(table, path));
  view.AppendLogLine(u"Recovered database: " + platform::ToDecimalU(result.rows_written) + u" rows in " +
                     platform::ToDecimalU(result.tables_written) + u" tables written to " + path);
  return {};
}

}  // namespace

// Returns the database path and the journal, WAL and shared-memory paths beside it, all passed to
// the output checks; the list is empty when no path is known. /d/a.db gives /d/a.db,
// /d/a.db-journal, /d/a.db-wal and /d/a.db-shm.
std::vector<std::string> InputPaths(const SessionState& session) {
  const std::string path = platform::Utf16ToUtf8(session.DatabasePath);
  if (path.empty()) return {};
  return {path, path + "-journal", path + "-wal", path + "-shm"};
}

// Control characters, DEL, slashes, backslashes and a leading dot become underscores, so .a/b
// gives _a_b. An empty result becomes table.
CString SafeFileStem(std::u16string_view name) {
  CString stem;
  for (char16_t c : name) {
    if (stem.size() == kMaxStemLength) break;
    const bool unsafe = c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || (stem.empty() && c == u'.');
    stem += unsafe ? u'_' : c;
  }
  // A lone surrogate cut off at the end would make the name invalid UTF-16.
  if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.back() = u'_';
  return stem.empty() ? CString(u"table") : stem;
}

// The output goes beside the input. With a table, the name is the table's stem plus the format's
// extension. Without one, the input's name loses its last extension and gains -recovered.db:
// /d/x.sqlite gives /d/x-recovered.db, while .hidden keeps its dot, which SafeFileStem turns into
// _hidden-recovered.db.
CString SuggestedOutputPath(const SessionState& session, const CatalogTable* table, ExportFormat format) {
  const CString& input = session.DatabasePath;
  const size_t slash = input.rfind(u'/');
  const CString folder = slash == CString::npos ? CString() : input.substr(0, slash + 1);
  if (table != nullptr) return folder + SafeFileStem(table->name) + Extension(format);
  CString stem = slash == CString::npos ? input : input.substr(slash + 1);
  if (const size_t dot = stem.rfind(u'.'); dot != CString::npos && dot > 0) stem.resize(dot);
  return folder + SafeFileStem(stem) + u"-recovered.db";
}

// Only a dot after the last slash starts an extension, compared case-insensitively, so out.Json is
// JSON while dir.v/out keeps the chosen format. A table cannot be written as a database, so
// Database falls back to CSV.
ExportFormat TableFormatForPath(std::u16string_view path, ExportFormat chosen) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.rfind(u'/');
  if (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash)) {
    CString extension;
    for (char16_t c : path.substr(dot)) extension += platform::AsciiUpper(c);
    if (extension == u".CSV") return ExportFormat::Csv;
    if (extension == u".JSON") return ExportFormat::Json;
    if (extension == u".SQL") return ExportFormat::Sql;
  }
  return chosen == ExportFormat::Database ? ExportFormat::Csv : chosen;
}

namespace {

// Only an item directly under the Tables group, whose data is a valid index into the catalog's
// tables, names a table.
std::optional<int32_t> TableIndexOf(View& view, TreeItem item) {
  if (item == kNoTreeItem) return std::nullopt;
  const TreeItem parent = view.ParentTreeItem(item);
  if (parent == kNoTreeItem || view.TreeItemData(parent) != kTablesItemData) return std::nullopt;
  const int32_t index = view.TreeItemData(item);
  const sqlite_base* parser = view.Session().Parser.get();
  if (parser == nullptr || index < 0 || static_cast<size_t>(index) >= parser->catalog.tables.size())
    return std::nullopt;
  return index;
}

}  // namespace

std::optional<int32_t> SelectedTableIndex(View& view) { return TableIndexOf(view, view.SelectedTreeItem()); }

std::optional<int32_t> ShownTableIndex(View& view) {
  // A click on a check box selects an item without loading it: the list still
  // shows the table loaded last, and that is the one the user means.
  if (const std::optional<int32_t> shown = TableIndexOf(view, view.Session().LastLoadedItem)) return shown;
  return SelectedTableIndex(view);
}

// Keeps the checked items that are tables, in the order CheckedTreeItems gives them, with each
// name only once.
std::vector<CString> CheckedTableNames(View& view) {
  std::vector<CString> names;
  const sqlite_base* parser = view.Session().Parser.get();
  if (parser == nullptr) return names;
  const std::vector<CatalogTable>& tables = parser->catalog.tables;
  for (const TreeItem item : view.CheckedTreeItems()) {
    const TreeItem parent = view.ParentTreeItem(item);
    if (parent == kNoTreeItem || view.TreeItemData(parent) != kTablesItemData) continue;
    const int32_t index = view.TreeItemData(item);
    if (index < 0 || static_cast<size_t>(index) >= tables.size()) continue;
    const CString& name = tables[static_cast<size_t>(index)].name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Views and triggers are copied whole. Tables are kept by name, and an index only when its table
// was kept, which is why the tables are filled in first.
DatabaseCatalog CatalogOfTables(const DatabaseCatalog& catalog, const std::vector<CString>& tables) {
  DatabaseCatalog chosen;
  chosen.encoding = catalog.encoding;
  chosen.views = catalog.views;
  chosen.triggers = catalog.triggers;
  for (const CatalogTable& table : catalog.tables)
    if (std::find(tables.begin(), tables.end(), table.name) != tables.end()) chosen.tables.push_back(table);
  for (const CatalogIndex& index : catalog.indexes)
    if (chosen.FindTable(index.table)) chosen.indexes.push_back(index);
  return chosen;
}

// With no table checked, only_tables stays empty, which WriteDatabase takes to mean the whole
// file.
std::optional<ExportJob> AskForRecoveredDatabase(View& view) {
  if (!HasOpenFile(view)) {
    Refuse(view, CString(kNoFileText));
    return std::nullopt;
  }
  const CString suggested = SuggestedOutputPath(view.Session(), nullptr, ExportFormat::Database);
  ExportJob job;
  job.only_tables = CheckedTableNames(view);
  return ChooseOutput(view, SaveKind::RecoveredDatabase, suggested, std::move(job));
}

// A set tied to a table (table >= 0) gets the suffix, so m gives m__recovered; any other set keeps
// its own name.
CString RecoveredExportName(const RecoveredSet& set) {
  return set.table >= 0 ? set.name + u"__recovered" : set.name;
}

// The table the list shows comes first. Failing that, the selected item may be a recovered set
// under its parent group. In that case a CatalogTable carrying only the set's export name is
// built, just to suggest a file name.
std::optional<ExportJob> AskForTableExport(View& view) {
  if (!HasOpenFile(view)) {
    Refuse(view, CString(kNoFileText));
    return std::nullopt;
  }
  const std::optional<int32_t> index = ShownTableIndex(view);
  if (!index) {
    const TreeItem item = view.SelectedTreeItem();
    const TreeItem parent = item == kNoTreeItem ? kNoTreeItem : view.ParentTreeItem(item);
    ExportJob job;
    job.format = ExportFormat::Csv;
    if (parent != kNoTreeItem)
      job.recovered = RecoveredSetOf(view.Session().Parser.get(), view.TreeItemData(parent), view.TreeItemData(item));
    if (!job.recovered) {
      Refuse(view, CString(kNoTableText));
      return std::nullopt;
    }
    CatalogTable named;
    named.name = RecoveredExportName(*job.recovered);
    return ChooseOutput(view, SaveKind::Table, SuggestedOutputPath(view.Session(), &named, job.format), job);
  }
  const CatalogTable& table = view.Session().Parser->catalog.tables[static_cast<size_t>(*index)];
  ExportJob job;
  job.format = ExportFormat::Csv;
  job.table = *index;
  return ChooseOutput(view, SaveKind::Table, SuggestedOutputPath(view.Session(), &table, job.format), job);
}

// Clearing StopRequested keeps an earlier stop from ending this export. The function then logs
// what is about to be written and resets the progress bar to zero.
void PrepareExport(View& view, ProcessState& process, const ExportJob& job) {
  SessionState& session = view.Session();
  process.Busy.store(1);
  session.StopRequested.store(false);
  const CString path = Wide(job.output);
  if (job.format == ExportFormat::Database) {
    CString line = u"Writing the recovered database to " + path;
    if (!job.only_tables.empty())
      line += u" (the " + platform::ToDecimalU(job.only_tables.size()) + u" tables checked in the tree)";
    view.AppendLogLine(line);
  } else {
    view.AppendLogLine(u"Exporting table " + JobTableName(session, job) + u" as " + CString(FormatName(job.format)) + u" to " + path);
  }
  view.ShowProgress(true);
  view.SetProgressPosition(0);
}

// Returns without writing when no file is open. A failure is logged, the progress bar is hidden
// and a message box is shown; a stop or a success adds nothing here.
void RunExportWorker(View& view, ProcessState& process, const ExportJob& job) {
  WorkerExit exit(view, process);
  SessionState& session = view.Session();
  if (session.Parser == nullptr || session.ByteSource == nullptr) return;
  const bool database = job.format == ExportFormat::Database;
  const CString failure = database ? WriteDatabase(view, session, job) : WriteTable(view, session, job);
  // A stop ends this export only; the next operation starts afresh.
  session.StopRequested.store(false);
  if (failure.empty()) return;
  const CString text = CString(database ? kDatabaseFailedText : kTableFailedText) + failure;
  view.AppendLogLine(text);
  exit.HideProgress();
  view.ShowWindowMessage(text, kAppCaption, MessageIcon::Exclamation);
}

std::optional<RowFormat> RowFormatOf(ExportFormat format) {
  switch (format) {
    case ExportFormat::Csv: return RowFormat::Csv;
    case ExportFormat::Json: return RowFormat::Json;
    case ExportFormat::Sql: return RowFormat::Sql;
    case ExportFormat::Database: break;
  }
  return std::nullopt;
}

// Database has no row format, so it gets a CSV writer.
std::unique_ptr<TableWriter> MakeWriter(ExportFormat format, ByteSink& sink, bool origins) {
  return MakeTableWriter(RowFormatOf(format).value_or(RowFormat::Csv), sink, JsonOptions{origins});
}
