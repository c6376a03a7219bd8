/*
 * Runs one read-only SQL statement against an in-memory SQLite database, into which the tables the
 * statement names are loaded on demand from a QueryTableSource. Run scans the text into words with
 * ScanStatement and refuses empty, multiple or non-query statements. It then opens the memory
 * database once and lists tables, all of them only when a word could name found rows. Each named
 * table not yet loaded is filled through TableLoader inside a transaction, and Step prepares and
 * steps the statement under an authorizer, a progress handler and a heap limit. Loaded tables stay
 * in the database across runs, tracked by loaded_.
 */
#include "session/query_database.h"

#include <sqlite3.h>

#include <chrono>

#include "export/output_schema.h"
#include "export/value_binding.h"

using outputschema::QuoteIdentifier;
using outputschema::SameName;

namespace {

// The progress handler runs every this many engine steps: often enough that a
// stop or the time limit ends a statement without delay.
constexpr int kProgressOps = 1000;

// Bytes of 0x80 and above count as word bytes, so a UTF-8 name scans as one word.
bool IsWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

// The end of a quoted token that starts at `at` with `open` and ends with `close`;
// a doubled `close` inside stands for one when `doubled`. `text` gets the inner
// text. An unterminated token runs to the end.
size_t QuotedEnd(std::string_view sql, size_t at, char close, bool doubled, std::string* text) {
  // Scanning starts after the opening character. With doubled true, 'it''s' gives the text it's
  // and ends after the last quote. Brackets never double, so [a]]b] ends at the first ] with the
  // text a.
  size_t i = at + 1;
  while (i < sql.size()) {
    if (sql[i] == close) {
      if (doubled && i + 1 < sql.size() && sql[i + 1] == close) {
        if (text) *text += close;
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (text) *text += sql[i];
    ++i;
  }
  // Past the end of `sql`, so the caller's scan stops there.
  return sql.size();
}

// Why the authorizer refuses action `code`, or empty when it allows it.
std::string_view Refusal(int code, const char* arg1, const char* arg2) {
  // Only reading, SELECT and recursive CTEs pass freely; functions pass except the two that can
  // load code. The reason strings complete the sentence begun by ReadOnlyRefusal.
  switch (code) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return {};
    case SQLITE_FUNCTION:
      if (arg2 != nullptr && (SameName(arg2, "load_extension") || SameName(arg2, "fts3_tokenizer")))
        return "it cannot load extensions";
      return {};
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      // A CREATE or DROP first writes the schema table.
      if (arg1 != nullptr && SameName(std::string_view(arg1).substr(0, 7), "sqlite_"))
        return "it cannot create, change or drop objects";
      // Any write to a table other than the schema table.
      return "it cannot change a table";
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return "it cannot attach or detach a database";
    case SQLITE_PRAGMA:
      return "it cannot run a PRAGMA";
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return "it cannot begin or end a transaction";
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return "it cannot create, change or drop objects";
    default:
      // SQLite numbers its CREATE and DROP actions from SQLITE_CREATE_INDEX to SQLITE_DROP_VIEW;
      // any other unlisted action code is refused too.
      if (code >= SQLITE_CREATE_INDEX && code <= SQLITE_DROP_VIEW)
        return "it cannot create, change or drop objects";
      return "it may do nothing else";
  }
}

// Shared by Authorize and OnProgress through their user pointer for a single Step. It holds the
// first refusal's reason, the stop monitor, the deadline, and which of stop or timeout ended the
// statement.
struct Guard {
  std::string refusal;
  ReadMonitor* monitor = nullptr;
  std::chrono::steady_clock::time_point deadline;
  bool stopped = false;
  bool timed_out = false;
};

// Only the first refusal's reason is kept, so the message names the first denied action.
// SQLITE_DENY makes the prepare fail.
int Authorize(void* user, int code, const char* arg1, const char* arg2, const char*, const char*) {
  Guard& guard = *static_cast<Guard*>(user);
  const std::string_view why = Refusal(code, arg1, arg2);
  if (why.empty()) return SQLITE_OK;
  if (guard.refusal.empty()) guard.refusal = why;
  return SQLITE_DENY;
}

// A nonzero return interrupts the statement. Both flags stay set once raised, so Step can tell a
// stop from a timeout after sqlite3_step returns.
int OnProgress(void* user) {
  Guard& guard = *static_cast<Guard*>(user);
  if (guard.monitor != nullptr && guard.monitor->StopRequested()) guard.stopped = true;
  if (std::chrono::steady_clock::now() > guard.deadline) guard.timed_out = true;
  return guard.stopped || guard.timed_out ? 1 : 0;
}

QueryResult Fail(QueryOutcome outcome, std::string message) {
  QueryResult result;
  result.outcome = outcome;
  result.message = std::move(message);
  return result;
}

QueryResult ReadOnlyRefusal(std::string_view why) {
  return Fail(QueryOutcome::Refused, "A query may only read the tables: " + std::string(why) + ".");
}

// Unique, non-empty column names in the order given: the engine refuses a table
// with two columns of one name, which a damaged catalog can list.
std::vector<std::string> UsableColumnNames(const std::vector<std::string>& names) {
  // An empty name becomes column_N with N its 1-based position, and a repeat gets _2, _3, ...
  // after its original name. For example, {"a", "a", ""} gives a, a_2, column_3.
  std::vector<std::string> out;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i].empty() ? "column_" + std::to_string(i + 1) : names[i];
    const auto taken = [&](const std::string& candidate) {
      for (const std::string& other : out)
        if (SameName(other, candidate)) return true;
      return false;
    };
    for (int n = 2; taken(name); ++n) name = names[i] + "_" + std::to_string(n);
    out.push_back(std::move(name));
  }
  return out;
}

// Which of rowid, _rowid_ and oid no column takes; empty when all are taken.
std::string RowIdAlias(const std::vector<std::string>& columns) {
  // The first alias no column takes is the one the source row id is inserted through. Columns
  // {rowid} give _rowid_; with all three taken, the table is loaded without row ids.
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    bool taken = false;
    for (const std::string& column : columns) taken = taken || SameName(column, alias);
    if (!taken) return alias;
  }
  return {};
}

// Inserts a table's rows, each value bound with its own type.
class TableLoader final : public RowSink {
 public:
  // `insert` is the prepared INSERT; its first parameter is the row id when with_row_id. A row's
  // null or absent value in key_column takes the row id instead.
  TableLoader(sqlite3* db, sqlite3_stmt* insert, bool with_row_id, size_t columns, int32_t key_column)
      : db_(db), insert_(insert), with_row_id_(with_row_id), columns_(columns), key_column_(key_column) {}

  // After the first failure every later row is ignored and the first error is kept.
  void Accept(const RecordRow& row) override {
    if (failed_) return;
    if (Insert(row, row.has_row_id)) return;
    // A row id the table already holds: a damaged tree can repeat one. The row
    // keeps its values under a new row id.
    if (row.has_row_id && (sqlite3_errcode(db_) & 0xFF) == SQLITE_CONSTRAINT && Insert(row, false))
      return;
    failed_ = true;
    error_ = sqlite3_errmsg(db_);
  }

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  bool Insert(const RecordRow& row, bool keep_row_id) {
    // Clearing the bindings first leaves an unkept row id NULL. Parameter 1 stays reserved for the
    // row id even when it is not bound.
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    int parameter = 1;
    if (with_row_id_) {
      if (keep_row_id) sqlite3_bind_int64(insert_, parameter, row.row_id);
      ++parameter;
    }
    for (size_t column = 0; column < columns_; ++column, ++parameter) {
      const Value& value = row.At(column);
      // For the key column, a null or absent value is replaced by the row's own row id, but only
      // when the row has one.
      const bool stands_for_row_id = static_cast<int64_t>(column) == key_column_ && row.has_row_id &&
                                     (value.type == ValueType::Null || value.type == ValueType::Absent);
      const int rc = stands_for_row_id ? sqlite3_bind_int64(insert_, parameter, row.row_id)
                                       : BindRowValue(insert_, parameter, row, value, scratch_);
      if (rc != SQLITE_OK) return false;
    }
    // Any step result other than DONE is a failure; Accept reads its error code from the
    // connection.
    const bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

  sqlite3* db_;
  sqlite3_stmt* insert_;
  bool with_row_id_;
  size_t columns_;
  int32_t key_column_;
  bool failed_ = false;
  std::string error_;
  std::string scratch_;
};

// Owns one prepared statement and finalizes it when the scope ends; finalizing a null statement
// does nothing.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt** out() { return &statement_; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Puts the process's heap limit back when the statement has run.
class HeapLimit {
 public:
  // The limit is the memory already in use plus `budget`, so the budget bounds only what the
  // statement adds. The limit is process-wide, which is why the previous one is restored.
  explicit HeapLimit(int64_t budget)
      : previous_(sqlite3_hard_heap_limit64(sqlite3_memory_used() + budget)) {}
  ~HeapLimit() { sqlite3_hard_heap_limit64(previous_); }
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;

 private:
  int64_t previous_;
};

// Whether a word can name a table of rows found outside the live trees: only
// then is the file scanned for them.
bool NamesFoundRows(const std::vector<std::string>& words) {
  // A match is a word ending in __recovered, a word beginning with lost_and_found_, or table_
  // followed by at least one byte. For example, orders__recovered matches but table_ alone does
  // not.
  constexpr std::string_view kRecovered = "__recovered", kLostAndFound = "lost_and_found_";
  for (const std::string_view word : words) {
    if (word.size() >= kRecovered.size() && SameName(word.substr(word.size() - kRecovered.size()), kRecovered))
      return true;
    if (word.size() >= kLostAndFound.size() && SameName(word.substr(0, kLostAndFound.size()), kLostAndFound))
      return true;
    if (word.size() > 6 && SameName(word.substr(0, 6), "table_")) return true;  // a renamed one
  }
  return false;
}

// A statement that can only read begins with one of these words; anything else
// (VACUUM INTO, REINDEX on no index, ...) is refused even where the engine would
// find nothing to do.
bool BeginsAQuery(const StatementWords& scan) {
  // Fails when the first token was not a bare word, for example a quoted identifier or a literal.
  if (scan.first_word_at >= scan.words.size()) return false;
  const std::string& word = scan.words[scan.first_word_at];
  for (const char* keyword : {"SELECT", "WITH", "VALUES", "EXPLAIN"})
    if (SameName(word, keyword)) return true;
  return false;
}

}  // namespace

// Comments, whitespace and string literals give no words, while bare words and quoted identifiers
// do. A token after a ";" that followed a token marks a second statement.
StatementWords ScanStatement(std::string_view sql) {
  StatementWords out;
  bool ended = false;  // a ";" closed the first statement
  size_t i = 0;
  const auto token = [&] {
    if (ended) out.more_than_one = true;
    out.empty = false;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t end = sql.find('\n', i);
      // A line comment runs to the newline, and an unterminated block comment runs to the end of
      // the text.
      i = end == std::string_view::npos ? sql.size() : end + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == ';') {
      // Semicolons before any token do not end a statement, and trailing ones have nothing after
      // them. So ";SELECT 1;;" is one statement, while "SELECT 1; SELECT 2" sets more_than_one.
      if (!out.empty) ended = true;
      ++i;
    } else if (c == '\'') {
      token();
      i = QuotedEnd(sql, i, '\'', true, nullptr);
    } else if (c == '"' || c == '`' || c == '[') {
      token();
      std::string word;
      i = QuotedEnd(sql, i, c == '[' ? ']' : c, c != '[', &word);
      out.words.push_back(std::move(word));
    } else if (IsWordByte(u)) {
      // Set only when this bare word is the statement's first token.
      if (out.empty) out.first_word_at = out.words.size();
      token();
      const size_t start = i;
      while (i < sql.size() && IsWordByte(static_cast<unsigned char>(sql[i]))) ++i;
      out.words.emplace_back(sql.substr(start, i - start));
    } else {
      // Any other byte (an operator, a digit sign, a parenthesis) is a token that gives no word.
      token();
      ++i;
    }
  }
  return out;
}

QueryDatabase::QueryDatabase(QueryTableSource& source, QueryLimits limits)
    : source_(source), limits_(limits) {}

QueryDatabase::~QueryDatabase() { sqlite3_close_v2(db_); }

bool QueryDatabase::Open(std::string& error) {
  // Opening is idempotent. After a failure the handle is closed and cleared so a later call tries
  // again, and the engine may return a handle even then.
  if (db_ != nullptr) return true;
  const int rc = sqlite3_open_v2(":memory:", &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                     SQLITE_OPEN_EXRESCODE,
                                 nullptr);
  if (rc != SQLITE_OK) {
    error = db_ != nullptr ? sqlite3_errmsg(db_) : "the query database cannot be created";
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return false;
  }
  // Extension loading, triggers, views and attached databases are turned off, and the engine's own
  // statement length limit matches the one Run checks.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, limits_.max_statement_bytes);
  return true;
}

const std::vector<QueryTable>& QueryDatabase::Tables(ReadMonitor& monitor, TableSet which) {
  // The All list contains the live tables, so after it any request is answered from the cache; a
  // Live list answers only Live requests.
  if (listed_all_ || (listed_ && which == TableSet::Live)) return tables_;
  // The live tables keep their entries (and whether they are loaded) in the
  // longer list.
  tables_ = source_.Tables(monitor, which);
  loaded_.resize(tables_.size(), false);
  listed_ = true;
  listed_all_ = which == TableSet::All;
  return tables_;
}

QueryResult QueryDatabase::Load(size_t index, ReadMonitor& monitor) {
  const QueryTable& table = tables_[index];
  const std::vector<std::string> columns = UsableColumnNames(table.columns);
  const std::string alias = RowIdAlias(columns);
  const std::string name = QuoteIdentifier(table.name);
  // Columns {a, b} with alias rowid give CREATE TABLE name(a, b) and INSERT INTO name(rowid, a, b)
  // VALUES(?, ?, ?), each name passed through QuoteIdentifier. Without an alias the rowid slot and
  // its ? are left out.
  std::string create = "CREATE TABLE " + name + "(";
  std::string insert = "INSERT INTO " + name + "(";
  std::string values;
  if (!alias.empty()) {
    insert += alias;
    values = "?";
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    create += (i ? ", " : "") + QuoteIdentifier(columns[i]);
    insert += (i || !alias.empty() ? ", " : "") + QuoteIdentifier(columns[i]);
    values += (i || !alias.empty() ? ", ?" : "?");
  }
  create += ")";
  insert += ") VALUES(" + values + ")";
  const auto failed = [&](const std::string& why) {
    // Rolling back drops the half-built table, so a later run can load it again.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return Fail(QueryOutcome::Failed, "The table " + name + " could not be loaded: " + why);
  };
  // The whole load is one transaction, and loaded_ is set only after it commits.
  if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return failed(sqlite3_errmsg(db_));
  Statement statement;
  if (sqlite3_prepare_v2(db_, insert.c_str(), -1, statement.out(), nullptr) != SQLITE_OK)
    return failed(sqlite3_errmsg(db_));
  TableLoader loader(db_, statement.get(), !alias.empty(), columns.size(), table.key_column);
  source_.SendRows(index, monitor, loader);
  // A stop is checked before the loader's error, so a stopped load reports Stopped and leaves
  // nothing behind.
  if (monitor.StopRequested()) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return Fail(QueryOutcome::Stopped, "The query was stopped.");
  }
  if (loader.failed()) return failed(loader.error());
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failed(sqlite3_errmsg(db_));
  loaded_[index] = true;
  return {};
}

QueryResult QueryDatabase::Run(std::string_view sql, ReadMonitor& monitor, QueryResultSink& out) {
  const StatementWords scan = ScanStatement(sql);
  if (scan.empty) return Fail(QueryOutcome::Refused, "There is no statement to run.");
  if (scan.more_than_one)
    return Fail(QueryOutcome::Refused, "Only one statement can be run at a time.");
  if (!BeginsAQuery(scan))
    return ReadOnlyRefusal("a statement must begin with SELECT, WITH, VALUES or EXPLAIN");
  // Refused before the database is opened; the same length is also the engine's limit.
  if (sql.size() > static_cast<size_t>(limits_.max_statement_bytes))
    return Fail(QueryOutcome::Refused, "The statement is too long.");
  std::string error;
  if (!Open(error)) return Fail(QueryOutcome::Failed, error);
  // Only words count, so a table name inside a string literal is not loaded, while a column or
  // alias sharing a table's name is.
  Tables(monitor, NamesFoundRows(scan.words) ? TableSet::All : TableSet::Live);
  // Every table whose name the statement holds as a word, before the statement
  // is prepared: the engine must see them to prepare it.
  for (size_t i = 0; i < tables_.size(); ++i) {
    if (loaded_[i]) continue;
    bool named = false;
    for (const std::string& word : scan.words) named = named || SameName(word, tables_[i].name);
    if (!named) continue;
    QueryResult loaded = Load(i, monitor);
    // The first failed load ends the run; tables loaded before it stay loaded.
    if (!loaded.ok()) return loaded;
  }
  return Step(sql, monitor, out);
}

QueryResult QueryDatabase::Step(std::string_view sql, ReadMonitor& monitor, QueryResultSink& out) {
  Guard guard;
  guard.monitor = &monitor;
  guard.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.seconds);
  // Unguard removes both hooks on every return, so neither keeps pointing at this stack frame's
  // guard.
  sqlite3_set_authorizer(db_, Authorize, &guard);
  sqlite3_progress_handler(db_, kProgressOps, OnProgress, &guard);
  struct Unguard {
    sqlite3* db;
    ~Unguard() {
      sqlite3_set_authorizer(db, nullptr, nullptr);
      sqlite3_progress_handler(db, 0, nullptr, nullptr);
    }
  } unguard{db_};

  Statement statement;
  const char* tail = nullptr;
  const int prepared = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0,
                                          statement.out(), &tail);
  // A denied prepare also fails, so the refusal is checked first to give its reason rather than
  // the engine's error.
  if (!guard.refusal.empty()) return ReadOnlyRefusal(guard.refusal);
  if (prepared != SQLITE_OK) return Fail(QueryOutcome::Failed, sqlite3_errmsg(db_));
  if (statement.get() == nullptr) return Fail(QueryOutcome::Refused, "There is no statement to run.");
  // `tail` points past the first statement. Anything after it other than whitespace, comments or
  // semicolons is a second statement, as ScanStatement decides.
  if (tail != nullptr) {
    const size_t used = static_cast<size_t>(tail - sql.data());
    if (used < sql.size() && !ScanStatement(sql.substr(used)).empty)
      return Fail(QueryOutcome::Refused, "Only one statement can be run at a time.");
  }
  // Catches a statement that would write but that no authorizer action refused.
  if (!sqlite3_stmt_readonly(statement.get())) return ReadOnlyRefusal("it would write");

  const int columns = sqlite3_column_count(statement.get());
  std::vector<CString> names;
  for (int i = 0; i < columns; ++i) {
    const char* name = sqlite3_column_name(statement.get(), i);
    names.push_back(platform::Utf8ToUtf16(name != nullptr ? name : ""));
  }
  out.Columns(names);

  QueryResult result;
  RecordRow row;
  int rc = SQLITE_ROW;
  {
    // The heap limit holds only while rows are stepped, and the previous one is restored before
    // the result is built.
    HeapLimit limit(limits_.memory_bytes);
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
      row.Clear();
      for (int i = 0; i < columns; ++i) AddResultValue(statement.get(), i, row);
      out.Row(row);
      ++result.rows;
    }
  }
  // A stop is reported before a timeout, and both before running out of memory.
  if (rc == SQLITE_DONE) return result;
  if (guard.stopped) return Fail(QueryOutcome::Stopped, "The query was stopped.");
  if (guard.timed_out)
    return Fail(QueryOutcome::TimedOut,
                "The query was stopped after " + std::to_string(limits_.seconds) + " seconds.");
  // The budget is shown in whole MB by shifting right 20 bits; 268435456 bytes gives 256 MB.
  if ((rc & 0xFF) == SQLITE_NOMEM)
    return Fail(QueryOutcome::OutOfMemory,
                "The query needed more memory than it may use (" +
                    std::to_string(limits_.memory_bytes >> 20) + " MB).");
  return Fail(QueryOutcome::Failed, sqlite3_errmsg(db_));
}
