#include "viewer/query_runner.h"

#include <exception>
#include <new>
#include <utility>

#include "session/session_query_tables.h"
#include "viewer/session_controller.h"
#include "viewer/worker_exit.h"

namespace {

constexpr std::u16string_view kQueryWhat = u"Reading the tables for the query";

// The statement's monitor: the pane's Stop, the window's (ribbon, closing) and a
// full result end it; the tables' loading shows on the progress bar; what the
// reads meet is tallied for one closing line rather than told finding by finding
// again (the table's own load tells them).
class QueryMonitor final : public ReadMonitor {
 public:
  QueryMonitor(View& view, const std::atomic<bool>& stop, const QueryRows& rows, DamageReport& damage)
      : view_(view), stop_(stop), rows_(rows), damage_(damage) {}

  bool StopRequested() override {
    return stop_.load(std::memory_order_relaxed) || view_.StopRequested() || rows_.Full();
  }
  void SetProgressRange(uint64_t upper) override { view_.SetProgressRange(upper); }
  void SetProgressPosition(uint64_t position) override { view_.SetProgressPosition(position); }
  void Report(const Finding& finding) override { damage_.Record(finding); }
  void RowsFromElsewhere(uint64_t rows) override { damage_.AddRowsFromElsewhere(rows); }

 private:
  View& view_;
  const std::atomic<bool>& stop_;
  const QueryRows& rows_;
  DamageReport& damage_;
};

}  // namespace

void QueryRows::Columns(const std::vector<CString>& names) {
  std::lock_guard lock(mutex_);
  names_ = names;
}

void QueryRows::Row(const RecordRow& row) {
  if (full_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mutex_);
  pending_.push_back(row);
  if (kept_.fetch_add(1, std::memory_order_relaxed) + 1 >= max_rows_) full_.store(true, std::memory_order_relaxed);
}

std::vector<CString> QueryRows::ColumnNames() const {
  std::lock_guard lock(mutex_);
  return names_;
}

std::vector<RecordRow> QueryRows::TakeRows() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

QueryRunner::QueryRunner(SessionController& controller, View& view, QueryLimits limits)
    : controller_(controller), view_(view), limits_(limits) {}

QueryRunner::~QueryRunner() = default;

QueryStart QueryRunner::Start(std::string sql, std::shared_ptr<QueryRows> rows) {
  if (running_.load(std::memory_order_acquire) || controller_.IsBusy()) return QueryStart::Busy;
  SessionState& session = view_.Session();
  if (session.Parser == nullptr || session.ByteSource == nullptr) return QueryStart::NoFile;
  if (database_ == nullptr || made_for_open_ != controller_.Opens()) {
    // What the last database loaded belongs to a file no longer open.
    database_.reset();
    tables_ = std::make_unique<SessionQueryTables>(session);
    database_ = std::make_unique<QueryDatabase>(*tables_, limits_);
    made_for_open_ = controller_.Opens();
  }
  stop_.store(false, std::memory_order_relaxed);
  // A request left over from an earlier Stop is not this statement's.
  session.StopRequested.store(false);
  {
    std::lock_guard lock(finished_mutex_);
    finished_.reset();
  }
  running_.store(true, std::memory_order_release);
  const bool started = controller_.StartQuery([this, sql = std::move(sql), rows](View& view, ProcessState& process) {
    WorkerExit exit(view, process);
    view.SetProgressRange(0);
    view.SetProgressPosition(0);
    view.ShowProgress(true);
    Run(sql, *rows);
  });
  if (!started) running_.store(false, std::memory_order_release);
  return started ? QueryStart::Started : QueryStart::Busy;
}

void QueryRunner::Run(const std::string& sql, QueryRows& rows) {
  DamageReport damage;
  QueryEnd end;
  try {
    QueryMonitor monitor(view_, stop_, rows, damage);
    end.result = database_->Run(sql, monitor, rows);
  } catch (const std::bad_alloc&) {
    end.result = {QueryOutcome::OutOfMemory, "out of memory", rows.Kept()};
  } catch (const std::exception& error) {
    end.result = {QueryOutcome::Failed, error.what(), rows.Kept()};
  }
  end.cut = rows.Full();
  // Stopped at the row limit, the statement gave what is kept: that is its result.
  if (end.cut && end.result.outcome == QueryOutcome::Stopped && !stop_.load())
    end.result = {QueryOutcome::Done, {}, rows.Kept()};
  if (damage.met()) end.damage_text = damage.ClosingText(kQueryWhat);
  // A stop ends this statement only.
  view_.Session().StopRequested.store(false);
  std::lock_guard lock(finished_mutex_);
  finished_ = std::move(end);
  running_.store(false, std::memory_order_release);
}

std::optional<QueryEnd> QueryRunner::TakeFinished() {
  std::lock_guard lock(finished_mutex_);
  return std::exchange(finished_, std::nullopt);
}
