// The window's SQL over what was read: one query database per open file, a
// statement run on the controller's worker, its rows handed to the window.
//
// The query database reads tables through the session (its parser and byte
// source), which belong to whichever worker runs. So a statement runs as the
// controller's work, under its rules: refused while a parse, load or export runs,
// and nothing else starts while it runs (Busy is set, the ribbon's Stop asks it to
// end). Tables are loaded into the query database once per open: the database is
// made afresh for the first statement after another Open.
//
// Threads: every member is called on the UI thread. The worker writes into the
// QueryRows it was given and, at its end, the finished result; the window polls
// both (TakeRows, TakeFinished).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/damage_report.h"
#include "session/query_database.h"
#include "viewer/view.h"

class SessionController;
class SessionQueryTables;

// A statement's result as it arrives: the column names, then rows, kept typed. Past
// `max_rows` rows it is full: the statement is asked to stop and no more are kept.
class QueryRows final : public QueryResultSink {
 public:
  explicit QueryRows(uint64_t max_rows) : max_rows_(max_rows) {}

  void Columns(const std::vector<CString>& names) override;
  void Row(const RecordRow& row) override;

  // The column names, once the statement has said them (empty before).
  std::vector<CString> ColumnNames() const;
  // The rows kept since the last call, in the statement's order.
  std::vector<RecordRow> TakeRows();
  // Rows kept so far, including those already taken.
  uint64_t Kept() const { return kept_.load(std::memory_order_relaxed); }
  bool Full() const { return full_.load(std::memory_order_relaxed); }

 private:
  const uint64_t max_rows_;
  mutable std::mutex mutex_;
  std::vector<CString> names_;
  std::vector<RecordRow> pending_;
  std::atomic<uint64_t> kept_{0};
  std::atomic<bool> full_{false};
};

// How a statement ended, for the window.
struct QueryEnd {
  QueryResult result;
  // The rows were cut at the row limit: the statement was stopped there, and what
  // was kept is its first rows.
  bool cut = false;
  // The tables' reads met damage: the closing text saying so (empty otherwise).
  CString damage_text;
};

enum class QueryStart {
  Started,
  Busy,    // a parse, load, export or statement runs
  NoFile,  // no file has been read
};

class QueryRunner {
 public:
  // The rows the window keeps of one result; a statement is stopped past them.
  static constexpr uint64_t kMaxRows = 200'000;

  // `controller` and `view` outlive this; the controller's worker must have ended
  // before this is destroyed (the window waits for it).
  QueryRunner(SessionController& controller, View& view, QueryLimits limits = {});
  ~QueryRunner();
  QueryRunner(const QueryRunner&) = delete;
  QueryRunner& operator=(const QueryRunner&) = delete;

  // Runs `sql` on the worker, its rows into `rows`. Sets Busy; shows the progress
  // bar while tables are loaded.
  QueryStart Start(std::string sql, std::shared_ptr<QueryRows> rows);
  // Asks the running statement to end; it does within a fraction of a second.
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  // True from Start until the worker has handed over its end.
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // The end of the statement last started, once, after it has ended.
  std::optional<QueryEnd> TakeFinished();

 private:
  void Run(const std::string& sql, QueryRows& rows);

  SessionController& controller_;
  View& view_;
  QueryLimits limits_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::mutex finished_mutex_;
  std::optional<QueryEnd> finished_;
  // The open the query database was made for (SessionController::Opens()).
  uint64_t made_for_open_ = 0;
  std::unique_ptr<SessionQueryTables> tables_;
  std::unique_ptr<QueryDatabase> database_;
};
