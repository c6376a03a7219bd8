// The recovered database: a new database file holding what was read of a file's
// tables, written through the database engine. Only the new file is ever opened
// by the engine; the rows come from the readers through a callback.
//
// Tables are created from their stored statements where the engine takes them
// (see output_schema.h), else from plain statements; each table is filled in one
// transaction, keeping row ids (WITHOUT ROWID tables have none) and the values'
// types. Values are always bound, never written into SQL.
//
//   - A row that breaks a constraint of its table (a duplicate row id or key, NOT
//     NULL, CHECK, a STRICT type) is not dropped: it goes to the side table
//     "<table>__recovered_conflicts", plain columns with no constraints plus
//     "original_rowid", and is counted.
//   - A row with more values than the table has columns loses the extra values;
//     one with fewer gets NULL.
//   - A virtual table is never created as one: creating it would create its
//     shadow tables a second time (and the module may be missing). One whose
//     columns the catalog knows (its rows read from its shadow tables) is written
//     as a plain table of those columns; any other is skipped, and the log says
//     so. The shadow tables are ordinary tables and are copied like any other.
//   - The engine's own tables (sqlite_sequence, sqlite_stat1 to sqlite_stat4) are
//     skipped: the engine keeps them itself.
//   - A name that cannot be used as it is (empty, holding NUL, beginning sqlite_,
//     the same as an earlier table's ignoring case) is replaced by table_N (N the
//     table's position in the catalog), and the result lists the mapping.
//   - Indexes are created after the rows, then views, triggers last (they must
//     not fire while rows are copied). One that fails is logged and skipped. An
//     index or trigger whose table (or view) was renamed or not written is skipped.
//
// The file appears under its name only when complete (AtomicOutputFile); the
// engine writes the temporary file without a rollback journal on disk and without
// syncing, as no one reads it before it is renamed into place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "export/atomic_output_file.h"
#include "export/output_schema.h"
#include "platform/cstring.h"

struct sqlite3;
struct sqlite3_stmt;

using ExportLog = std::function<void(const CString& line)>;

struct RecoverOptions {
  bool force = false;                    // replace an existing output file
  std::vector<std::string> input_paths;  // the read file (and its side files): never written
};

struct RecoveredTableResult {
  CString source_name;  // as the catalog names it
  CString output_name;
  bool skipped = false;  // not created (internal or virtual table, or creation failed)
  bool from_stored_statement = false;
  uint64_t rows_written = 0;
  uint64_t rows_in_conflict_table = 0;
  uint64_t rows_lost = 0;  // neither the table nor the conflict table took them
  CString conflict_table;  // empty when there were no conflicts
  std::vector<CString> errors;
};

struct RecoverResult {
  bool ok = false;  // the output file stands complete under its name
  bool stopped = false;
  CString error;
  size_t tables_written = 0;
  uint64_t rows_written = 0;
  std::vector<RecoveredTableResult> tables;
  std::vector<std::pair<CString, CString>> renamed;  // name in the file -> name in the output
  size_t indexes_created = 0;
  size_t views_created = 0;
  size_t triggers_created = 0;
  std::vector<CString> objects_skipped;  // indexes, views and triggers not created, with why
};

class RecoveredDatabaseWriter;

// One output table being filled; rows go in through Accept.
class RecoveredTable : public RowSink {
 public:
  ~RecoveredTable() override;
  void Accept(const RecordRow& row) override;
  const RecoveredTableResult& result() const;

 private:
  friend class RecoveredDatabaseWriter;
  RecoveredTable(RecoveredDatabaseWriter& writer, size_t result_index,
                 outputschema::CreatedTable created, int32_t key_column);
  bool Prepare();
  bool Bind(sqlite3_stmt* statement, int first_parameter, const RecordRow& row);
  void ToConflictTable(const RecordRow& row, const std::string& why);
  void RowError(const std::string& what);
  void Finish();

  RecoveredDatabaseWriter& writer_;
  RecoveredTableResult& Result();
  size_t result_index_;
  outputschema::CreatedTable created_;
  int32_t key_column_;
  std::vector<size_t> value_columns_;  // the output columns that take values
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* conflict_insert_ = nullptr;
  std::string scratch_;
  size_t errors_logged_ = 0;
};

class RecoveredDatabaseWriter {
 public:
  explicit RecoveredDatabaseWriter(ExportLog log = {});
  ~RecoveredDatabaseWriter();  // abandons the output unless Close succeeded

  // Checks the output path and opens the engine on a new temporary file beside it.
  bool Open(const std::string& path, const RecoverOptions& options, std::string& error);

  // Ends the previous table and creates `table`; its rows then go to the returned
  // sink, which is valid until the next CreateTable or Close. nullptr when the
  // table is skipped (see above).
  RecoveredTable* CreateTable(const CatalogTable& table);

  // Ends the last table, then creates the catalog's indexes, views and triggers.
  void CreateIndexesViewsTriggers(const DatabaseCatalog& catalog);

  // Ends the last table, closes the engine, and renames the file into place.
  bool Close(std::string& error);
  // Removes the temporary file; nothing appears under the output name.
  void Abandon();

  const RecoverResult& result() const { return result_; }
  RecoverResult& result() { return result_; }

 private:
  friend class RecoveredTable;
  void Log(const std::string& line);
  bool Exec(const char* sql);
  void EndTable();
  std::string ClaimName(std::string name);
  bool NameTaken(std::string_view name) const;

  ExportLog log_;
  AtomicOutputFile file_;
  sqlite3* db_ = nullptr;
  RecoverResult result_;
  std::unique_ptr<RecoveredTable> current_;
  std::vector<std::string> names_;            // output table names, taken
  std::vector<std::string> kept_names_;       // tables (and views) written under their own name
  size_t tables_seen_ = 0;
};

using StopFn = std::function<bool()>;
using ProgressFn = std::function<void(size_t tables_done, size_t tables)>;
// Sends a table's rows to the sink.
using ReadRowsFn = std::function<void(const CatalogTable& table, RowSink& sink)>;

// The whole run: every table of `catalog` (rows from `read_rows`), then indexes,
// views and triggers, then the rename into place. A stop request (checked between
// tables and every few hundred rows) abandons the output: no file under `path`,
// no temporary file left.
RecoverResult WriteRecoveredDatabase(const DatabaseCatalog& catalog, const ReadRowsFn& read_rows,
                                     const std::string& path, const RecoverOptions& options,
                                     const ExportLog& log = {}, const StopFn& stop = {},
                                     const ProgressFn& progress = {});
