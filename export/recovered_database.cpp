/*
 * Writes a recovered database from a read catalog. WriteRecoveredDatabase opens a writer on a
 * temporary output file, then for each catalog table asks it to create the output table, getting
 * back a RecoveredTable that takes the table's rows from read_rows through a StoppableSink. Each
 * table runs in its own transaction, begun in CreateTable and committed in Finish; EndTable calls
 * Finish before the next table, before the indexes, views and triggers, and at Close. Rows refused
 * for a constraint or a type mismatch go to a conflict table made on first need. The writer's
 * names_ keeps every output name unique ignoring case, and kept_names_ limits which tables indexes
 * and triggers may be built on.
 */
#include "export/recovered_database.h"

#include <sqlite3.h>

#include "catalog/sql_scan.h"
#include "export/value_binding.h"
#include "export/value_text.h"

using exporttext::InvalidUtf8;
using exporttext::ToUtf8;
using outputschema::QuoteIdentifier;
using outputschema::SameName;

namespace {

// Only the first ten row errors of a table go into its result and the log; errors_logged_ keeps
// counting past that so Finish can report the rest as a number.
constexpr size_t kRowErrorsLogged = 10;

CString Wide(std::string_view utf8) { return platform::Utf8ToUtf16(utf8); }

// The engine's own tables, which it creates and fills itself.
bool IsInternalTable(std::u16string_view name) {
  // A name matches only with the same length and a match from its first character, so
  // "sqlite_stat1x" is not taken for an internal table.
  static constexpr std::string_view kInternal[] = {
      "sqlite_sequence", "sqlite_stat1",  "sqlite_stat2",       "sqlite_stat3",
      "sqlite_stat4",    "sqlite_master", "sqlite_schema",      "sqlite_temp_master",
      "sqlite_temp_schema"};
  for (std::string_view internal : kInternal) {
    if (name.size() == internal.size() && sqlscan::MatchesAt<char16_t>(name, 0, internal)) return true;
  }
  return false;
}

// The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE, 2067 = 19 +
// 8·256, reduces to SQLITE_CONSTRAINT, 19. Both kinds of failure come from the row's own values.
bool IsRowConflict(int code) {
  return (code & 0xFF) == SQLITE_CONSTRAINT || (code & 0xFF) == SQLITE_MISMATCH;
}

}  // namespace

// --- one table -------------------------------------------------------------------------

RecoveredTable::RecoveredTable(RecoveredDatabaseWriter& writer, size_t result_index,
                               outputschema::CreatedTable created, int32_t key_column)
    : writer_(writer),
      result_index_(result_index),
      created_(std::move(created)),
      key_column_(created_.has_rowid ? key_column : -1) {
  // value_columns_ holds the output columns that get a bound value; generated ones are left to the
  // engine. key_column_ is -1 without a row id, so Bind then never puts the row id into a column.
  for (size_t i = 0; i < created_.columns.size(); ++i) {
    if (!created_.columns[i].generated) value_columns_.push_back(i);
  }
}

// Finish has usually finalized these and set them to null already; finalizing a null statement
// does nothing.
RecoveredTable::~RecoveredTable() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(conflict_insert_);
}

// The entry is found by index on each call, so it stays reachable as result_.tables grows.
const RecoveredTableResult& RecoveredTable::result() const {
  return writer_.result_.tables[result_index_];
}

RecoveredTableResult& RecoveredTable::Result() { return writer_.result_.tables[result_index_]; }

// Builds INSERT INTO "t"(alias, "a", ...) VALUES(?1, ?2, ...) with the row id name first, when
// there is one, then the value columns in order. Example: columns a, b (generated), c and alias
// rowid give INSERT INTO "t"(rowid, "a", "c") VALUES(?1, ?2, ?3). With neither, DEFAULT VALUES.
bool RecoveredTable::Prepare() {
  std::string columns;
  std::string values;
  int parameter = 0;
  auto add = [&](const std::string& column) {
    if (!columns.empty()) {
      columns.append(", ");
      values.append(", ");
    }
    columns.append(column);
    values.append("?" + std::to_string(++parameter));
  };
  if (!created_.rowid_alias.empty()) add(created_.rowid_alias);
  for (size_t column : value_columns_) add(QuoteIdentifier(created_.columns[column].name));
  std::string sql = "INSERT INTO " + QuoteIdentifier(created_.name);
  sql += columns.empty() ? " DEFAULT VALUES" : "(" + columns + ") VALUES(" + values + ")";
  // On failure insert_ stays null, and Accept then counts every row of the table lost without
  // trying it.
  if (sqlite3_prepare_v2(writer_.db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
    RowError(std::string("cannot prepare its INSERT: ") + sqlite3_errmsg(writer_.db_));
    return false;
  }
  // No name is left to set the row id through, so the stored row ids are not bound; this is logged
  // once per table.
  if (created_.has_rowid && created_.rowid_alias.empty())
    writer_.Log("Table " + QuoteIdentifier(created_.name) +
                ": its columns take every name of the row id (rowid, _rowid_, oid); row ids "
                "are not kept");
  return true;
}

// Binds the value columns to consecutive parameters from first_parameter, e.g. 2 and columns {0,
// 2} give ?2 and ?3. A key column with no stored value (Absent or Null) gets the row's row id
// instead, as an INTEGER PRIMARY KEY column holds it. One failed bind makes the result false, but
// the rest are still bound.
bool RecoveredTable::Bind(sqlite3_stmt* statement, int first_parameter, const RecordRow& row) {
  int parameter = first_parameter;
  bool ok = true;
  for (size_t column : value_columns_) {
    const Value& value = row.At(column);
    const bool row_key = static_cast<int64_t>(column) == key_column_ && row.has_row_id &&
                         (value.type == ValueType::Absent || value.type == ValueType::Null);
    const int rc = row_key ? sqlite3_bind_int64(statement, parameter, row.row_id)
                           : BindRowValue(statement, parameter, row, value, scratch_);
    if (rc != SQLITE_OK) ok = false;
    ++parameter;
  }
  return ok;
}

// Errors past the limit are only counted.
void RecoveredTable::RowError(const std::string& what) {
  RecoveredTableResult& result = Result();
  if (errors_logged_ < kRowErrorsLogged) {
    result.errors.push_back(Wide(what));
    writer_.Log("Table " + QuoteIdentifier(created_.name) + ": " + what);
  }
  ++errors_logged_;
}

// Without a prepared INSERT each row is simply counted lost.
void RecoveredTable::Accept(const RecordRow& row) {
  if (insert_ == nullptr) {
    ++Result().rows_lost;
    return;
  }
  sqlite3_reset(insert_);
  // Clearing bindings leaves ?1 null for a row without a row id instead of the previous row's
  // value, so the engine gives it one.
  sqlite3_clear_bindings(insert_);
  int first = 1;
  if (!created_.rowid_alias.empty()) {
    if (row.has_row_id) sqlite3_bind_int64(insert_, 1, row.row_id);
    first = 2;
  }
  const bool bound = Bind(insert_, first, row);
  // When a bind failed the statement is not stepped; the row is counted lost below, and the
  // conflict table is never tried for it.
  const int rc = bound ? sqlite3_step(insert_) : SQLITE_TOOBIG;
  if (rc == SQLITE_DONE) {
    ++Result().rows_written;
    return;
  }
  // The engine's message is read before the reset and the conflict table's own statements run.
  const std::string why = bound ? sqlite3_errmsg(writer_.db_) : "a value cannot be bound";
  sqlite3_reset(insert_);
  // Only failures caused by the row's values send it to the conflict table; any other failure
  // loses the row.
  if (bound && IsRowConflict(sqlite3_extended_errcode(writer_.db_)) ) {
    ToConflictTable(row, why);
    return;
  }
  ++Result().rows_lost;
  RowError("row " + (row.has_row_id ? std::to_string(row.row_id) : std::string("without row id")) +
           " not written: " + why);
}

// On the first conflict it creates a table named <table>__recovered_conflicts (suffixed by
// ClaimName when taken) with a row id column and the value columns, untyped and without
// constraints. The row id column is original_rowid, or original_rowid_2, _3, ... while a column
// has that name ignoring case: columns original_rowid and ORIGINAL_ROWID_2 give original_rowid_3.
void RecoveredTable::ToConflictTable(const RecordRow& row, const std::string& why) {
  RecoveredTableResult& result = Result();
  if (conflict_insert_ == nullptr) {
    const std::string name = writer_.ClaimName(created_.name + "__recovered_conflicts");
    std::vector<std::string> taken;
    for (size_t column : value_columns_) taken.push_back(created_.columns[column].name);
    std::string rowid_column = "original_rowid";
    for (int n = 2;; ++n) {
      bool clash = false;
      for (const std::string& other : taken) clash = clash || SameName(other, rowid_column);
      if (!clash) break;
      rowid_column = "original_rowid_" + std::to_string(n);
    }
    std::string columns = QuoteIdentifier(rowid_column);
    std::string values = "?1";
    int parameter = 1;
    for (const std::string& column : taken) {
      columns += ", " + QuoteIdentifier(column);
      values += ", ?" + std::to_string(++parameter);
    }
    const std::string create = "CREATE TABLE " + QuoteIdentifier(name) + "(" + columns + ")";
    const std::string insert = "INSERT INTO " + QuoteIdentifier(name) + "(" + columns + ") VALUES(" + values + ")";
    // This runs inside the table's open transaction, so the conflict table is committed with the
    // table's rows. On failure conflict_insert_ stays null and the next conflicting row goes
    // through this block again.
    if (sqlite3_exec(writer_.db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(writer_.db_, insert.c_str(), -1, &conflict_insert_, nullptr) != SQLITE_OK) {
      ++result.rows_lost;
      RowError("cannot create the conflict table: " + std::string(sqlite3_errmsg(writer_.db_)));
      return;
    }
    result.conflict_table = Wide(name);
    writer_.Log("Table " + QuoteIdentifier(created_.name) + ": rows that break its constraints go to " +
                QuoteIdentifier(name) + " (first: " + why + ")");
  }
  sqlite3_reset(conflict_insert_);
  sqlite3_clear_bindings(conflict_insert_);
  // ?1 stays null for a row without a row id; the value columns follow from ?2, in the order of
  // the CREATE.
  if (row.has_row_id) sqlite3_bind_int64(conflict_insert_, 1, row.row_id);
  if (Bind(conflict_insert_, 2, row) && sqlite3_step(conflict_insert_) == SQLITE_DONE) {
    ++result.rows_in_conflict_table;
  } else {
    ++result.rows_lost;
    RowError("row not written to the conflict table either: " + std::string(sqlite3_errmsg(writer_.db_)));
  }
  sqlite3_reset(conflict_insert_);
}

// Both statements are finalized before COMMIT, and set to null so the destructor does not finalize
// them twice.
void RecoveredTable::Finish() {
  sqlite3_finalize(insert_);
  sqlite3_finalize(conflict_insert_);
  insert_ = conflict_insert_ = nullptr;
  RecoveredTableResult& result = Result();
  // Example: 25 errors give "15 more row errors".
  if (errors_logged_ > kRowErrorsLogged)
    writer_.Log("Table " + QuoteIdentifier(created_.name) + ": " +
                std::to_string(errors_logged_ - kRowErrorsLogged) + " more row errors");
  if (!writer_.Exec("COMMIT")) {
    result.errors.push_back(Wide(std::string("COMMIT failed: ") + sqlite3_errmsg(writer_.db_)));
    writer_.Log("Table " + QuoteIdentifier(created_.name) + ": COMMIT failed: " +
                sqlite3_errmsg(writer_.db_));
    // After a failed COMMIT every row counted as written or in the conflict table is counted as
    // not written, and the table is not added to tables_written.
    result.rows_lost += result.rows_written + result.rows_in_conflict_table;
    result.rows_written = result.rows_in_conflict_table = 0;
    return;
  }
  writer_.result_.rows_written += result.rows_written;
  ++writer_.result_.tables_written;
  std::string line = "Table " + QuoteIdentifier(created_.name) + ": " +
                     std::to_string(result.rows_written) + " rows";
  if (result.rows_in_conflict_table > 0)
    line += ", " + std::to_string(result.rows_in_conflict_table) + " in " +
            QuoteIdentifier(ToUtf8(result.conflict_table));
  if (result.rows_lost > 0) line += ", " + std::to_string(result.rows_lost) + " not written";
  writer_.Log(line);
}

// --- the database ----------------------------------------------------------------------

RecoveredDatabaseWriter::RecoveredDatabaseWriter(ExportLog log) : log_(std::move(log)) {}

RecoveredDatabaseWriter::~RecoveredDatabaseWriter() { Abandon(); }

void RecoveredDatabaseWriter::Log(const std::string& line) {
  // log_ may be empty, and then nothing is logged.
  if (log_) log_(Wide(line));
}

bool RecoveredDatabaseWriter::Exec(const char* sql) {
  return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Names are compared ignoring ASCII case, as the engine does, so "T" collides with "t".
bool RecoveredDatabaseWriter::NameTaken(std::string_view name) const {
  for (const std::string& taken : names_) {
    if (SameName(taken, name)) return true;
  }
  return false;
}

// Appends _2, _3, ... to the wanted name until free: with "t" and "t_2" taken, "t" becomes "t_3".
// Every claimed name, conflict tables included, is recorded so no later table takes it.
std::string RecoveredDatabaseWriter::ClaimName(std::string name) {
  if (NameTaken(name)) {
    for (int n = 2;; ++n) {
      std::string candidate = name + "_" + std::to_string(n);
      if (!NameTaken(candidate)) {
        name = std::move(candidate);
        break;
      }
    }
  }
  names_.push_back(name);
  return name;
}

bool RecoveredDatabaseWriter::Open(const std::string& path, const RecoverOptions& options,
                                   std::string& error) {
  // Discards any earlier output and result before a new one is started.
  Abandon();
  result_ = {};
  if (!file_.Open(path, options.input_paths, options.force, error)) {
    result_.error = Wide(error);
    return false;
  }
  // The handle is released before the engine opens the temporary file by its path; NOFOLLOW
  // refuses a path that is a symbolic link.
  file_.ReleaseHandle();
  if (sqlite3_open_v2(file_.temp_path().c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    error = "the database engine cannot open " + file_.temp_path() + ": " +
            (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    result_.error = Wide(error);
    Abandon();
    return false;
  }
  // Statements read from the file are data: no extension loading, no attached
  // databases, no writing into the schema table, no schema functions trusted.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // An attached-database limit of 0 makes every ATTACH fail.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  // Nobody reads the file before it is complete and renamed into place: no journal
  // on disk, no syncing. A table's transaction can still be rolled back in memory.
  if (!Exec("PRAGMA journal_mode = MEMORY") || !Exec("PRAGMA synchronous = OFF") ||
      !Exec("PRAGMA locking_mode = EXCLUSIVE") || !Exec("PRAGMA cache_size = -32768") ||
      !Exec("PRAGMA foreign_keys = OFF")) {
    error = std::string("the database engine refuses its settings: ") + sqlite3_errmsg(db_);
    result_.error = Wide(error);
    Abandon();
    return false;
  }
  return true;
}

void RecoveredDatabaseWriter::EndTable() {
  // Commits the current table's transaction, if any, and drops its sink.
  if (current_ == nullptr) return;
  current_->Finish();
  current_.reset();
}

// Every catalog table gets a result entry, even when skipped, before any check. A name that is
// unusable or already taken becomes table_N, N counting tables seen from 1: a duplicate third
// table becomes "table_3", or "table_3_2" if that is taken. Only tables kept under their own name
// go into kept_names_.
RecoveredTable* RecoveredDatabaseWriter::CreateTable(const CatalogTable& table) {
  EndTable();
  ++tables_seen_;
  const size_t index = result_.tables.size();
  result_.tables.emplace_back();
  RecoveredTableResult& entry = result_.tables.back();
  entry.source_name = table.name;
  const std::string source = ToUtf8(table.name);
  if (db_ == nullptr) {
    entry.skipped = true;
    return nullptr;
  }
  if (IsInternalTable(table.name)) {
    entry.skipped = true;
    Log("Table " + QuoteIdentifier(source) + " skipped: the database engine keeps it itself");
    return nullptr;
  }
  // A virtual table whose columns are known is given its rows from its shadow
  // tables by the reader, and written as a plain table.
  if (table.is_virtual && table.columns.empty()) {
    entry.skipped = true;
    Log("Virtual table " + QuoteIdentifier(source) + " (module " + ToUtf8(table.module) +
        ") not created: its rows live in its shadow tables, which are copied as plain tables");
    return nullptr;
  }
  std::string why(outputschema::UnusableTableName(table.name));
  if (why.empty() && NameTaken(source)) why = "an earlier table has the same name";
  std::string name;
  if (why.empty()) {
    name = ClaimName(source);
  } else {
    name = ClaimName("table_" + std::to_string(tables_seen_));
    result_.renamed.emplace_back(table.name, Wide(name));
    Log("Table " + QuoteIdentifier(source) + " is written as " + QuoteIdentifier(name) + ": " + why);
  }
  entry.output_name = Wide(name);

  // The table is created in its own transaction; a failed create is rolled back so none of it
  // stays.
  if (!Exec("BEGIN")) {
    entry.skipped = true;
    entry.errors.push_back(Wide(std::string("BEGIN failed: ") + sqlite3_errmsg(db_)));
    return nullptr;
  }
  outputschema::CreatedTable created = outputschema::CreateOutputTable(db_, table, name);
  if (!created.ok) {
    Exec("ROLLBACK");
    result_.tables[index].skipped = true;
    result_.tables[index].errors.push_back(Wide(created.note));
    Log("Table " + QuoteIdentifier(source) + " not created: " + created.note);
    return nullptr;
  }
  result_.tables[index].from_stored_statement = created.from_stored_statement;
  if (!created.from_stored_statement)
    Log("Table " + QuoteIdentifier(name) + " created from a plain statement: " + created.note);
  if (why.empty()) kept_names_.push_back(name);
  // Prepare's result is not checked here: when it fails, insert_ is null and Accept counts each
  // row lost.
  current_.reset(new RecoveredTable(*this, index, std::move(created), table.key_column));
  current_->Prepare();
  return current_.get();
}

// Indexes and triggers may only name tables kept under their own name, or views created here;
// views are created before triggers so INSTEAD OF triggers on them pass. Each skipped object is
// logged and listed in objects_skipped.
void RecoveredDatabaseWriter::CreateIndexesViewsTriggers(const DatabaseCatalog& catalog) {
  EndTable();
  if (db_ == nullptr) return;
  const std::function<bool(std::string_view)> table_kept = [this](std::string_view table) {
    for (const std::string& kept : kept_names_) {
      if (SameName(kept, table)) return true;
    }
    return false;
  };
  auto create = [&](outputschema::ObjectKind kind, std::string_view what, const CString& name,
                    const CString& statement) {
    const std::string utf8_name = ToUtf8(name);
    std::string error;
    if (statement.empty()) {
      error = "it has no stored statement";
    } else if (outputschema::CreateOutputObject(db_, kind, ToUtf8(statement), utf8_name, table_kept,
                                                error)) {
      return true;
    }
    const std::string line = std::string(what) + " " + QuoteIdentifier(utf8_name) + " skipped: " + error;
    result_.objects_skipped.push_back(Wide(line));
    Log(line);
    return false;
  };
  for (const CatalogIndex& index : catalog.indexes) {
    // Automatic indexes of UNIQUE and PRIMARY KEY constraints come with their table.
    if (index.statement.empty() && sqlscan::MatchesAt<char16_t>(index.name, 0, "sqlite_autoindex_"))
      continue;
    if (create(outputschema::ObjectKind::Index, "Index", index.name, index.statement))
      ++result_.indexes_created;
  }
  for (const CatalogView& view : catalog.views) {
    if (create(outputschema::ObjectKind::View, "View", view.name, view.statement)) {
      ++result_.views_created;
      kept_names_.push_back(ToUtf8(view.name));  // INSTEAD OF triggers are on views
    }
  }
  for (const CatalogTrigger& trigger : catalog.triggers) {
    if (create(outputschema::ObjectKind::Trigger, "Trigger", trigger.name, trigger.statement))
      ++result_.triggers_created;
  }
}

bool RecoveredDatabaseWriter::Close(std::string& error) {
  EndTable();
  if (db_ == nullptr) {
    error = "no output database is open";
    return false;
  }
  const int closed = sqlite3_close(db_);
  db_ = nullptr;
  if (closed != SQLITE_OK) {
    error = "the database engine cannot close the output";
    file_.Discard();
    result_.error = Wide(error);
    return false;
  }
  if (!file_.Commit(error)) {
    result_.error = Wide(error);
    return false;
  }
  result_.ok = true;
  return true;
}

void RecoveredDatabaseWriter::Abandon() {
  current_.reset();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  file_.Discard();
}

// --- the whole run ---------------------------------------------------------------------

namespace {

// Passes rows on until a stop is requested, asking every few hundred rows.
class StoppableSink : public RowSink {
 public:
  // stop_ is held by reference, so the StopFn must outlive the sink, as it does in
  // WriteRecoveredDatabase.
  StoppableSink(RowSink& target, const StopFn& stop) : target_(target), stop_(stop) {}
  void Accept(const RecordRow& row) override {
    if (stopped_) return;
    // stop_ is asked on rows 256, 512, ..., i.e. each 256th row; after it says stop, this and
    // every later row is dropped.
    if (stop_ && (++count_ & 255) == 0 && stop_()) {
      stopped_ = true;
      return;
    }
    target_.Accept(row);
  }
  bool stopped() const { return stopped_; }

 private:
  RowSink& target_;
  const StopFn& stop_;
  uint64_t count_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Stop is checked before each table, every 256 rows within one, and before and after the indexes,
// views and triggers. A stop abandons the whole output: the temporary file is discarded and the
// result has stopped set and ok false. Progress advances for skipped tables too.
RecoverResult WriteRecoveredDatabase(const DatabaseCatalog& catalog, const ReadRowsFn& read_rows,
                                     const std::string& path, const RecoverOptions& options,
                                     const ExportLog& log, const StopFn& stop,
                                     const ProgressFn& progress) {
  RecoveredDatabaseWriter writer(log);
  std::string error;
  if (!writer.Open(path, options, error)) {
    if (log) log(Wide("No recovered database written: " + error));
    return writer.result();
  }
  auto stopped = [&] {
    writer.Abandon();
    RecoverResult result = writer.result();
    result.ok = false;
    result.stopped = true;
    if (log) log(u"Stopped: no recovered database written");
    return result;
  };
  const size_t total = catalog.tables.size();
  if (progress) progress(0, total);
  for (size_t i = 0; i < total; ++i) {
    if (stop && stop()) return stopped();
    const CatalogTable& table = catalog.tables[i];
    if (RecoveredTable* sink = writer.CreateTable(table); sink != nullptr && read_rows) {
      StoppableSink guarded(*sink, stop);
      read_rows(table, guarded);
      if (guarded.stopped()) return stopped();
    }
    if (progress) progress(i + 1, total);
  }
  if (stop && stop()) return stopped();
  writer.CreateIndexesViewsTriggers(catalog);
  if (stop && stop()) return stopped();
  // A failed Close leaves ok false with the error in the result, which is returned either way.
  if (!writer.Close(error)) {
    if (log) log(Wide("No recovered database written: " + error));
  }
  return writer.result();
}
