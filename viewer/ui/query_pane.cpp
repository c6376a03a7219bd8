/*
 * Runs the Query pane. Run hands the statement to a QueryRunner together with a shared QueryRows
 * buffer, and a 40 ms timer then moves the buffer's column names and rows into the
 * QueryResultModel until the runner reports an end. Finish then writes the outcome to the status
 * line and the log. A non-null rows_ is the running state, and FollowRunning keeps the buttons,
 * busy bar and timer in step with it. Started statements are kept in the settings as a
 * newest-first history, and the grid's current cell feeds an optional Value pane.
 */
#include "viewer/ui/query_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "export/atomic_output_file.h"
#include "viewer/export_steps.h"
#include "viewer/query_runner.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/query_result_model.h"
#include "viewer/ui/sql_highlighter.h"
#include "viewer/ui/value_pane.h"

namespace {

// Besides pacing the grid's growth, this bounds how long a finished statement waits before its end
// is noticed.
constexpr int kPollMs = 40;
const QString kHistoryKey = QStringLiteral("QueryPane/History");
// Longer labels are cut to 79 characters plus an ellipsis, so a label never exceeds 80.
constexpr int kHistoryLabelCharacters = 80;
// The table name given to the writers and to the suggested output path for a query result.
constexpr char16_t kResultName[] = u"query";

QString RowsText(uint64_t rows) {
  return rows == 1 ? QObject::tr("1 row") : QObject::tr("%1 rows").arg(rows);
}

QString HistoryLabel(const QString& statement) {
  // The label flattens line breaks and collapses white space, while the item's data keeps the full
  // statement, which is what goes back into the editor.
  QString label = OneLine(ToCString(statement)).simplified();
  if (label.size() > kHistoryLabelCharacters) label = label.left(kHistoryLabelCharacters - 1) + u'…';
  return label;
}

}  // namespace

QueryPane::QueryPane(SessionController& controller, View& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      runner_(std::make_unique<QueryRunner>(controller, view)),
      editor_(new QPlainTextEdit(this)),
      highlighter_(new SqlHighlighter(editor_->document())),
      history_(new QComboBox(this)),
      run_(new QPushButton(tr("Run"), this)),
      stop_(new QPushButton(tr("Stop"), this)),
      export_(new QPushButton(tr("Export…"), this)),
      status_(new QLabel(this)),
      busy_(new QProgressBar(this)),
      grid_(new QTableView(this)),
      model_(new QueryResultModel(this)),
      poll_(new QTimer(this)) {
  editor_->setPlaceholderText(tr("SELECT … — Ctrl+Enter runs the statement"));
  editor_->setTabChangesFocus(true);
  // The filter catches Ctrl+Enter and Ctrl+Up/Down before the editor handles them itself.
  editor_->installEventFilter(this);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  editor_->setFont(mono);

  history_->setPlaceholderText(tr("History"));
  history_->setMinimumContentsLength(24);
  history_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  history_->setToolTip(tr("Statements run before (Ctrl+Up, Ctrl+Down in the editor)"));
  LoadHistory();
  // Picking an entry also sets history_at_, so Ctrl+Up/Down continue from the entry just picked.
  connect(history_, &QComboBox::activated, this, [this](int index) {
    editor_->setPlainText(history_->itemData(index).toString());
    history_at_ = index;
  });

  run_->setToolTip(tr("Run the statement (Ctrl+Enter)"));
  stop_->setToolTip(tr("Stop the running statement"));
  export_->setToolTip(tr("Write the result as CSV, JSON or SQL"));
  connect(run_, &QPushButton::clicked, this, &QueryPane::Run);
  connect(stop_, &QPushButton::clicked, this, &QueryPane::StopQuery);
  connect(export_, &QPushButton::clicked, this, &QueryPane::ExportWithDialog);

  // A 0 to 0 range turns the bar into an indeterminate busy indicator.
  busy_->setRange(0, 0);
  busy_->setMaximumWidth(120);
  busy_->setTextVisible(false);
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  grid_->setModel(model_);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(false);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  grid_->horizontalHeader()->setDefaultSectionSize(120);
  // Filtered so Ctrl+C copies the whole selection, not just the current cell.
  grid_->installEventFilter(this);
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, &QueryPane::ShowCurrentValue);

  auto* tools = new QHBoxLayout();
  tools->setContentsMargins(0, 0, 0, 0);
  tools->addWidget(run_);
  tools->addWidget(stop_);
  tools->addWidget(history_, 1);
  tools->addWidget(export_);
  auto* status_row = new QHBoxLayout();
  status_row->setContentsMargins(0, 0, 0, 0);
  status_row->addWidget(busy_);
  status_row->addWidget(status_, 1);

  auto* top = new QWidget(this);
  auto* top_layout = new QVBoxLayout(top);
  top_layout->setContentsMargins(0, 0, 0, 0);
  top_layout->addWidget(editor_, 1);
  top_layout->addLayout(tools);
  top_layout->addLayout(status_row);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(top);
  split->addWidget(grid_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(split);

  connect(poll_, &QTimer::timeout, this, &QueryPane::Poll);
  // Starts idle: Stop disabled, the timer off, the busy bar hidden and Export disabled because the
  // empty model has no columns.
  FollowRunning(false);
}

QueryPane::~QueryPane() = default;

bool QueryPane::IsRunning() const { return rows_ != nullptr; }

void QueryPane::FollowRunning(bool running) {
  run_->setEnabled(!running);
  stop_->setEnabled(running);
  // Export needs columns only, so a result with columns and no rows can still be written.
  export_->setEnabled(!running && model_->columnCount() > 0);
  busy_->setVisible(running);
  if (running) poll_->start(kPollMs);
  else poll_->stop();
}

void QueryPane::ShowStatus(const QString& text, bool error) {
  status_->setText(text);
  status_->setStyleSheet(error ? QStringLiteral("color: rgb(220, 50, 47);") : QString());
  // The property records whether the shown status is an error, apart from its colour.
  status_->setProperty("error", error);
}

void QueryPane::Run() {
  // A second Run while a statement is in flight is ignored without a message.
  if (IsRunning()) return;
  const QString statement = editor_->toPlainText();
  if (statement.trimmed().isEmpty()) {
    ShowStatus(tr("There is no statement to run."), true);
    return;
  }
  // The buffer is shared with the runner, which fills it while Poll takes from it; it is sized by
  // QueryRunner::kMaxRows.
  auto rows = std::make_shared<QueryRows>(QueryRunner::kMaxRows);
  switch (runner_->Start(statement.toStdString(), rows)) {
    case QueryStart::Busy: ShowStatus(tr("Please wait for the running process."), true); return;
    case QueryStart::NoFile: ShowStatus(tr("Open a database file first: a query reads what was read from it."), true); return;
    case QueryStart::Started: break;
  }
  // Only a statement that actually started enters the history; a refusal (busy, no file) leaves it
  // unchanged.
  Remember(statement);
  rows_ = std::move(rows);
  // Captured at start rather than at export time, so these are the files this result came from.
  result_inputs_ = InputPaths(view_.Session());
  // The previous result and its columns are dropped; Poll sets the new columns when the buffer
  // first has names.
  model_->Reset({});
  if (value_pane_ != nullptr) value_pane_->ShowNothing();
  ShowStatus(tr("Running…"), false);
  FollowRunning(true);
}

void QueryPane::StopQuery() {
  if (!IsRunning()) return;
  runner_->Stop();
  ShowStatus(tr("Stopping…"), false);
}

void QueryPane::Poll() {
  if (rows_ == nullptr) return;
  // Columns are set once, from the first poll that sees names, because Reset also empties the rows
  // and must not run after rows have arrived.
  if (model_->columnCount() == 0) {
    std::vector<CString> names = rows_->ColumnNames();
    if (!names.empty()) model_->Reset(std::move(names));
  }
  // Rows are taken on every tick so the grid grows while the statement still runs.
  model_->Append(rows_->TakeRows());
  // The end is checked after taking rows, so rows added between the two steps are taken again
  // below before the buffer is dropped.
  std::optional<QueryEnd> end = runner_->TakeFinished();
  if (!end) {
    ShowStatus(tr("Running… %1").arg(RowsText(rows_->Kept())), false);
    return;
  }
  // Rows that came after the last poll, and the columns of a result without rows.
  if (model_->columnCount() == 0) model_->Reset(rows_->ColumnNames());
  model_->Append(rows_->TakeRows());
  // Dropping the buffer ends the running state that IsRunning reports before Finish re-enables the
  // buttons.
  rows_.reset();
  Finish(*end);
}

void QueryPane::Finish(const QueryEnd& end) {
  // Any damage text is logged before the outcome line.
  if (!end.damage_text.empty()) view_.AppendLogLine(end.damage_text);
  if (end.result.outcome == QueryOutcome::Done) {
    QString text = RowsText(end.result.rows);
    // A cut result stopped at the kept limit; the count shown is still end.result.rows, the rows
    // actually kept.
    if (end.cut)
      text = tr("%1: the result has more, only these are kept and exported").arg(RowsText(end.result.rows));
    ShowStatus(text, false);
    view_.AppendLogLine(ToCString(tr("Query: %1").arg(text)));
  } else {
    const QString message = QString::fromStdString(end.result.message);
    // A stop by the user shows in the normal colour, any other failure in red; both go to the log.
    const bool stopped = end.result.outcome == QueryOutcome::Stopped;
    ShowStatus(message, !stopped);
    view_.AppendLogLine(ToCString(tr("Query: %1").arg(message)));
  }
  FollowRunning(false);
}

void QueryPane::Remember(const QString& statement) {
  QSettings settings;
  QStringList history = settings.value(kHistoryKey).toStringList();
  // Removing the statement first moves a repeated statement to the top instead of listing it
  // twice; the list is then cut to kHistorySize (50) entries.
  history.removeAll(statement);
  history.prepend(statement);
  while (history.size() > kHistorySize) history.removeLast();
  settings.setValue(kHistoryKey, history);
  // Reloading the combo also resets history_at_ to -1, so the next Ctrl+Up shows the newest entry.
  LoadHistory();
}

void QueryPane::LoadHistory() {
  history_->clear();
  for (const QString& statement : QSettings().value(kHistoryKey).toStringList())
    history_->addItem(HistoryLabel(statement), statement);
  // No current entry, so the combo shows its "History" placeholder.
  history_->setCurrentIndex(-1);
  history_at_ = -1;
}

void QueryPane::StepHistory(int step) {
  if (history_->count() == 0) return;
  // Up goes back in time: towards the end of the list, which is newest first.
  const int at = std::clamp(history_at_ + step, 0, history_->count() - 1);
  history_at_ = at;
  editor_->setPlainText(history_->itemData(at).toString());
  editor_->moveCursor(QTextCursor::End);
}

bool QueryPane::eventFilter(QObject* watched, QEvent* event) {
  // ShortcutOverride is handled as well: accepting it makes Qt deliver the key as a KeyPress
  // instead of firing a window shortcut on the same keys.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool press = event->type() == QEvent::KeyPress;
  if (watched == editor_ && key->modifiers().testFlag(Qt::ControlModifier)) {
    const int code = key->key();
    if (code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Up || code == Qt::Key_Down) {
      event->accept();
      // The action runs only on the KeyPress; on ShortcutOverride the key is only claimed.
      if (press) {
        if (code == Qt::Key_Up) StepHistory(1);
        else if (code == Qt::Key_Down) StepHistory(-1);
        else Run();
      }
      return true;
    }
  }
  // The view would copy only its current cell.
  if (watched == grid_ && key->matches(QKeySequence::Copy)) {
    event->accept();
    if (press) Copy();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QString QueryPane::SelectionText() const {
  std::vector<int> rows, columns;
  // Rows and columns of all ranges are gathered separately, so the text covers every selected row
  // crossed with every selected column: selecting only (0,0) and (2,3) copies rows 0 and 2 by
  // columns 0 and 3, four cells, including the unselected (0,3) and (2,0).
  for (const QItemSelectionRange& range : grid_->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    for (int column = range.left(); column <= range.right(); ++column) columns.push_back(column);
  }
  for (std::vector<int>* list : {&rows, &columns}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
  QString text;
  for (const int row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += u'\t';
      // Line breaks inside a cell are flattened, so each grid row stays one line of text.
      text += OneLine(model_->CellText(row, columns[i]));
    }
    text += u'\n';
  }
  return text;
}

void QueryPane::Copy() const {
  const QString text = SelectionText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool QueryPane::ExportResult(const QString& path, ExportFormat format, QString& error) const {
  AtomicOutputFile file;
  std::string why;
  // Open is given both the current session's inputs and those captured at Run, so neither set of
  // files is the output.
  std::vector<std::string> inputs = InputPaths(view_.Session());
  inputs.insert(inputs.end(), result_inputs_.begin(), result_inputs_.end());
  // The save dialog asked before an existing file is replaced.
  if (!file.Open(path.toStdString(), inputs, /*force=*/true, why)) {
    error = QString::fromStdString(why);
    return false;
  }
  FileByteSink sink(file.stream());
  const std::unique_ptr<TableWriter> writer = MakeWriter(format, sink, /*origins=*/false);
  CatalogTable table;
  table.name = kResultName;
  writer->Begin(table, model_->Columns());
  for (const RecordRow& row : model_->Rows()) writer->Row(row);
  // Commit runs only when End succeeded; when neither step gave a reason, a general message is
  // used.
  if (!writer->End() || !file.Commit(why)) {
    error = why.empty() ? tr("The file could not be written.") : QString::fromStdString(why);
    return false;
  }
  return true;
}

void QueryPane::ExportWithDialog() {
  // Nothing can be exported while running or before any columns have arrived.
  if (IsRunning() || model_->columnCount() == 0) return;
  CatalogTable table;
  table.name = kResultName;
  // The suggested path is built for CSV; TableFormatForPath then derives the writer's format from
  // the chosen path and the dialog's format.
  const std::optional<SaveChoice> choice =
      view_.RunSaveDialog(SaveKind::Table, SuggestedOutputPath(view_.Session(), &table, ExportFormat::Csv));
  if (!choice) return;
  QString error;
  const ExportFormat format = TableFormatForPath(choice->path, choice->format);
  if (ExportResult(ToQString(choice->path), format, error)) {
    view_.AppendLogLine(ToCString(tr("Query: %1 written to %2").arg(RowsText(model_->Rows().size()), ToQString(choice->path))));
    return;
  }
  ShowStatus(error, true);
  view_.AppendLogLine(ToCString(tr("Query: the result could not be written: %1").arg(error)));
}

void QueryPane::ShowCurrentValue() {
  if (value_pane_ == nullptr) return;
  const QModelIndex current = grid_->currentIndex();
  // The row check guards against a current index outside the model's rows, such as one left over
  // from before a Reset.
  if (!current.isValid() || current.row() >= model_->rowCount()) {
    value_pane_->ShowNothing();
    return;
  }
  const RecordRow& row = model_->Rows()[static_cast<size_t>(current.row())];
  const Value& value = row.At(static_cast<size_t>(current.column()));
  StoredValue stored;
  stored.type = value.type;
  stored.cut_short = value.cut_short;
  stored.integer = value.integer;
  stored.real = value.real;
  // The value's bytes are copied out of the row, so the StoredValue does not depend on the row's
  // storage.
  stored.bytes = std::string(row.BytesOf(value));
  stored.encoding = row.encoding;
  // A result row is the statement's: it was not read from one place of the file.
  StoredRowInfo info;
  info.encoding = row.encoding;
  value_pane_->ShowValue(model_->headerData(current.column(), Qt::Horizontal).toString(), stored, info);
}
