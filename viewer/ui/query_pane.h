// The Query pane: one read-only SQL statement over what was read from the open
// file, its result in a typed grid.
//
//   editor      the statement, coloured (sql_highlighter.h); Ctrl+Enter runs it,
//               Ctrl+Up and Ctrl+Down step through the history
//   History     the statements run before, newest first (kept in the settings)
//   Run, Stop   Run starts the statement on the worker (query_runner.h); Stop ends
//               it within a fraction of a second
//   Export...   the result as CSV, JSON or an SQL script, through the table
//               export's save dialog and writers
//   status      rows so far while it runs; then the row count, or why the
//               statement was refused or failed, in red (also in the Output pane)
//   grid        the result (query_result_model.h); Ctrl+C copies the selected
//               cells' texts, tab-separated; the current cell goes to the Value pane
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "viewer/view.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class QueryResultModel;
class QueryRows;
class QueryRunner;
class SessionController;
class SqlHighlighter;
class ValuePane;
struct QueryEnd;

class QueryPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHistorySize = 50;

  // `controller` and `view` are the window's; the controller's worker has ended
  // before the pane goes.
  QueryPane(SessionController& controller, View& view, QWidget* parent = nullptr);
  ~QueryPane() override;

  // Where the current cell's value is shown; none by default.
  void SetValuePane(ValuePane* pane) { value_pane_ = pane; }

  // Runs the editor's statement; a refusal (busy, no file) is said in the status line.
  void Run();
  void StopQuery();
  bool IsRunning() const;
  // Writes the result to `path` in `format` (Csv, Json or Sql). False with `error`
  // when that failed; the open file is never written.
  bool ExportResult(const QString& path, ExportFormat format, QString& error) const;
  // The selected cells' texts, one line a row, a tab between cells.
  QString SelectionText() const;
  void Copy() const;

  QPlainTextEdit* Editor() const { return editor_; }
  SqlHighlighter* Highlighter() const { return highlighter_; }
  QComboBox* History() const { return history_; }
  QPushButton* RunButton() const { return run_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* ExportButton() const { return export_; }
  QLabel* StatusLine() const { return status_; }
  QProgressBar* Busy() const { return busy_; }
  QTableView* Grid() const { return grid_; }
  QueryResultModel* Model() const { return model_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();
  void Finish(const QueryEnd& end);
  void ShowStatus(const QString& text, bool error);
  void Remember(const QString& statement);
  void LoadHistory();
  void StepHistory(int step);
  void ExportWithDialog();
  void ShowCurrentValue();
  void FollowRunning(bool running);

  View& view_;
  std::unique_ptr<QueryRunner> runner_;
  std::shared_ptr<QueryRows> rows_;
  ValuePane* value_pane_ = nullptr;
  QPlainTextEdit* editor_;
  SqlHighlighter* highlighter_;
  QComboBox* history_;
  QPushButton* run_;
  QPushButton* stop_;
  QPushButton* export_;
  QLabel* status_;
  QProgressBar* busy_;
  QTableView* grid_;
  QueryResultModel* model_;
  QTimer* poll_;
  // The files the result was read from: an export never writes them, even once
  // another file is open.
  std::vector<std::string> result_inputs_;
  int history_at_ = -1;  // the entry Ctrl+Up/Down showed last
};
