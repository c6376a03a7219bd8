// Getting the open file's data out, as plain steps over a View: the recovered
// database (every table, then indexes, views and triggers) and one table as CSV,
// JSON or an SQL script.
//
// The controller asks on the UI thread (AskForRecoveredDatabase, AskForTableExport),
// which shows the refusals and the save dialog and returns what to do; then
// PrepareExport and, on the worker thread, RunExportWorker. The writers put the
// output under its name only when complete, so a stopped or failed export leaves
// nothing there; the open file and its side files are never written (compared by
// device and inode, so no other path or link to them gets through).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/output_buffer.h"
#include "export/row_format.h"
#include "export/table_writer.h"
#include "viewer/session_steps.h"
#include "viewer/view.h"

struct ExportJob {
  // Database: the recovered database; else the format of a table export.
  ExportFormat format = ExportFormat::Database;
  std::string output;  // UTF-8 path
  int32_t table = -1;  // catalog index of the exported table
  // The recovered database: the tables to write, by catalog name; empty for every
  // table.
  std::vector<CString> only_tables;
  // A table export of recovered rows instead: the set (a table's recovered rows, or
  // a lost-and-found set), written as quorlex-cli rows --recovered writes it.
  std::shared_ptr<const RecoveredSet> recovered;
};

// The tables checked in the objects tree, by catalog name, in tree order; empty
// when none is checked.
std::vector<CString> CheckedTableNames(View& view);

// `catalog` cut down to the tables named in `tables` and the indexes on them;
// views and triggers stay (the writer leaves out a trigger whose table is not
// written, and says so).
DatabaseCatalog CatalogOfTables(const DatabaseCatalog& catalog, const std::vector<CString>& tables);

// The row format of export's writers a table export in `format` uses; nothing for
// the recovered database.
std::optional<RowFormat> RowFormatOf(ExportFormat format);

// The writer of a table export in `format` (CSV for any but JSON and SQL);
// `origins`: a JSON output lists where each row was found.
std::unique_ptr<TableWriter> MakeWriter(ExportFormat format, ByteSink& sink, bool origins);

// The files an output must never be: the open file and the side files the engine
// keeps beside it.
std::vector<std::string> InputPaths(const SessionState& session);

// What the save dialog starts from: the open file's folder, and its name with
// "-recovered.db" for the database, or the table's name made safe for a file name
// with the format's extension.
CString SuggestedOutputPath(const SessionState& session, const CatalogTable* table, ExportFormat format);

// A table's name as a file name: no folder separators, control characters or
// leading dots, never empty, at most 100 characters.
CString SafeFileStem(std::u16string_view name);

// An extension the user typed (.csv, .json, .sql, any case) says the format; else
// the filter chosen in the dialog does.
ExportFormat TableFormatForPath(std::u16string_view path, ExportFormat chosen);

// The catalog index of the table selected in the tree; nullopt when the selection
// is not a table of the catalog.
std::optional<int32_t> SelectedTableIndex(View& view);
// The catalog index of the table the list shows (the table item loaded last);
// else that of the selected table, as SelectedTableIndex.
std::optional<int32_t> ShownTableIndex(View& view);

// The name a table export of `set` goes by: TABLE__recovered for a table's
// recovered rows, as the recovered database names them; a lost-and-found set's own.
CString RecoveredExportName(const RecoveredSet& set);

// On the UI thread, while idle: refuses (in a box) when no file is open, or for a
// On the UI thread, while idle: refuses (in a box) when no file is open, or for a
// table when none (nor a recovered or lost-and-found item) is shown or selected;
// shows the save dialog; refuses an output that is the open file. nullopt when
// refused or cancelled. The recovered database takes the tables checked in the tree
// (every table when none is).
std::optional<ExportJob> AskForRecoveredDatabase(View& view);
std::optional<ExportJob> AskForTableExport(View& view);

// Sets Busy, logs what is written where and shows the progress bar.
void PrepareExport(View& view, ProcessState& process, const ExportJob& job);

// The export worker: writes the job's output through the parser's LoadRows on the
// session's byte source, logs the rows written (per table for the database), says
// a failure in a box. Stop abandons the output. Clears Busy and hides the bar.
void RunExportWorker(View& view, ProcessState& process, const ExportJob& job);
