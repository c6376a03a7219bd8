// SQL over what was read: an in-memory database of the engine, filled from the
// readers' typed rows, that runs one read-only statement at a time.
//
// The file being read is never opened by the engine: its tables reach it only as
// rows from a `QueryTableSource`. A table is created and filled the first time a
// statement names it, and stays for the life of the QueryDatabase (one per open
// file). Its columns declare no type, so the engine keeps every value as it was
// stored: typeof() of a value is its stored type. A table with row ids keeps them
// (rowid, _rowid_, oid, whichever no column takes); a repeated row id, which only
// a damaged tree can hold, gets a new one rather than losing the row.
//
// The statement is untrusted text. It is run only when
//   - it is exactly one statement (a second non-empty one is refused before any
//     table is loaded) beginning with SELECT, WITH, VALUES or EXPLAIN,
//   - an authorizer allows it nothing but reading (SELECT, reads of columns,
//     functions other than load_extension, recursive queries): no writes, CREATE,
//     DROP, ALTER, ATTACH, DETACH, PRAGMA, transactions, and
//   - the engine calls the prepared statement read-only.
// The connection has extension loading off, the defensive flag on, no attached
// databases and no trusted schema. While the statement steps, a progress handler
// ends it on a stop request or past the time limit, and the engine's heap may grow
// by no more than the memory limit (the limit is the process's, raised to what
// the connection already holds plus the budget, and put back afterwards).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/read_monitor.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"

struct sqlite3;

// A table a statement can name.
struct QueryTable {
  std::string name;                  // UTF-8, the name a statement uses
  std::vector<std::string> columns;  // UTF-8, in the order of the rows' values
  int32_t key_column = -1;           // a column that stands for the row id (NULL in the rows)
};

// Which tables a source lists: the live ones alone, or with the tables of rows
// found outside the live trees (TABLE__recovered, lost_and_found_N), whose listing
// may need a scan of the whole file.
enum class TableSet { Live, All };

// Where the tables come from: the readers of an open file, behind an adapter.
class QueryTableSource {
 public:
  virtual ~QueryTableSource() = default;
  // The tables a statement can name. The All list begins with the Live list,
  // entry for entry.
  virtual std::vector<QueryTable> Tables(ReadMonitor& monitor, TableSet which) = 0;
  // Sends the rows of entry `index` of Tables() to `sink`; ends early on the
  // monitor's stop request.
  virtual void SendRows(size_t index, ReadMonitor& monitor, RowSink& sink) = 0;
};

// Receives a statement's result: the column names once (also for no rows), then
// each row, valid during the call, its texts UTF-8.
class QueryResultSink {
 public:
  virtual ~QueryResultSink() = default;
  virtual void Columns(const std::vector<CString>& names) = 0;
  virtual void Row(const RecordRow& row) = 0;
};

struct QueryLimits {
  int seconds = 60;                           // running time of the statement
  int64_t memory_bytes = int64_t{1} << 30;    // heap the statement may take
  int max_statement_bytes = 1000000;
};

enum class QueryOutcome {
  Done,
  Refused,      // not one statement, or more than reading
  Failed,       // the engine's error (syntax, no such table, ...)
  Stopped,      // a stop request
  TimedOut,
  OutOfMemory,
};

struct QueryResult {
  QueryOutcome outcome = QueryOutcome::Done;
  std::string message;  // why, for anything but Done (UTF-8)
  uint64_t rows = 0;
  bool ok() const { return outcome == QueryOutcome::Done; }
};

class QueryDatabase {
 public:
  explicit QueryDatabase(QueryTableSource& source, QueryLimits limits = {});
  ~QueryDatabase();
  QueryDatabase(const QueryDatabase&) = delete;
  QueryDatabase& operator=(const QueryDatabase&) = delete;

  // Loads the tables `sql` names, then runs it, its rows to `out`. The monitor
  // sees the loading's progress; its stop request ends loading or the statement.
  QueryResult Run(std::string_view sql, ReadMonitor& monitor, QueryResultSink& out);

  // The tables listed so far, at least those of `which`.
  const std::vector<QueryTable>& Tables(ReadMonitor& monitor, TableSet which);

 private:
  bool Open(std::string& error);
  QueryResult Load(size_t index, ReadMonitor& monitor);
  QueryResult Step(std::string_view sql, ReadMonitor& monitor, QueryResultSink& out);

  QueryTableSource& source_;
  QueryLimits limits_;
  sqlite3* db_ = nullptr;
  bool listed_ = false;
  bool listed_all_ = false;
  std::vector<QueryTable> tables_;
  std::vector<bool> loaded_;
};

// What a statement's text says before the engine sees it: the words that may
// name tables (bare words, and names in "double quotes", [brackets] or
// `backticks`, unquoted), skipping string literals and comments; and whether a
// second non-empty statement follows the first.
struct StatementWords {
  std::vector<std::string> words;
  bool more_than_one = false;
  bool empty = true;  // nothing but white space, comments and semicolons
  // The entry of `words` that is the statement's first token, when that token is
  // a bare word; past the end otherwise.
  size_t first_word_at = SIZE_MAX;
};
StatementWords ScanStatement(std::string_view sql);
