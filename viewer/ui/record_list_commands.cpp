/*
 * Builds the record list's context menu and its Ctrl+C handling, and turns the model's selection
 * into clipboard text or an export file. Selected list rows come from the model's selection
 * ranges, so rows outside the view's loaded window are included. Copying reads each cell's display
 * text, while export reads the stored records through each list row's delivered index. The save
 * path comes from a replaceable asker, which is the file dialog by default.
 */
#include "viewer/ui/record_list_commands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>

#include "export/atomic_output_file.h"
#include "export/csv_writer.h"
#include "session/catalog_texts.h"
#include "export/output_buffer.h"
#include "viewer/row_store.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/zorvik_list_ctrl.h"

namespace {

QString DefaultSavePath(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, QObject::tr("Export selection"), QString(),
                                      QObject::tr("CSV files (*.csv);;TSV files (*.tsv)"));
}

}  // namespace

RecordListCommands::RecordListCommands(CZorvikListCtrl& list, RecordListModel& model,
                                       std::function<QString()> database_path, QObject* parent)
    : QObject(parent),
      list_(list),
      model_(model),
      database_path_(std::move(database_path)),
      ask_path_(&DefaultSavePath),
      menu_(new QMenu(&list)) {
  copy_ = menu_->addAction(tr("Copy"), this, [this] { Copy(false); });
  copy_->setShortcut(QKeySequence::Copy);
  // WidgetShortcut keeps the action's shortcut to the list itself, so Ctrl+C in other widgets is
  // not taken.
  copy_->setShortcutContext(Qt::WidgetShortcut);
  // The list holds the action, so its shortcut applies while the list has focus, not only while
  // the menu is open.
  list_.addAction(copy_);
  copy_headings_ = menu_->addAction(tr("Copy with headings"), this, [this] { Copy(true); });
  menu_->addSeparator();
  export_ = menu_->addAction(tr("Export selection…"), this, &RecordListCommands::ExportWithDialog);

  // The view copies its current cell on Ctrl+C by itself: the key is taken first.
  list_.installEventFilter(this);
  list_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The actions are enabled anew for each popup, from whether anything is selected at that
    // moment.
    const bool any = model_.Selection().Any();
    for (QAction* action : {copy_, copy_headings_, export_}) action->setEnabled(any);
    menu_->popup(list_.viewport()->mapToGlobal(at));
  });
}

bool RecordListCommands::eventFilter(QObject* watched, QEvent* event) {
  // Accepting the ShortcutOverride makes the key arrive as a KeyPress instead of firing a
  // shortcut; the copy happens only on the KeyPress, so it runs once.
  if (watched == &list_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    event->accept();
    if (event->type() == QEvent::KeyPress) Copy(false);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

std::vector<int> RecordListCommands::SelectedRows() const {
  // The model's selection is in list rows, whole rows, sorted: it reaches rows the
  // view's window does not hold.
  std::vector<int> rows;
  for (const ListSelection::Range& range : model_.Selection().Ranges())
    for (int64_t row = range.first; row <= range.last && row < model_.ListRowCount(); ++row)
      rows.push_back(static_cast<int>(row));
  return rows;
}

std::vector<int> RecordListCommands::SelectedColumns() const {
  // Rows are selected whole: every table column.
  std::vector<int> columns;
  if (model_.Selection().Any())
    for (int column = 0; column < model_.TableColumnCount(); ++column) columns.push_back(column);
  return columns;
}

QString RecordListCommands::SelectionText(bool headings) const {
  const std::vector<int> columns = SelectedColumns();
  QString text;
  const auto line = [&](const auto& cell) {
    for (size_t i = 0; i < columns.size(); ++i) {
      // Example: with three columns a row gives "a\tb\tc\n", with no tab after the last cell.
      if (i > 0) text += u'\t';
      text += cell(columns[i]);
    }
    text += u'\n';
  };
  // Headings come from headerData, so a copied heading keeps any key mark the list shows; export
  // strips it.
  if (headings) line([&](int column) { return model_.headerData(column, Qt::Horizontal).toString(); });
  for (const int row : SelectedRows()) line([&](int column) { return OneLine(model_.CellText(row, column)); });
  return text;
}

void RecordListCommands::Copy(bool headings) const {
  const QString text = SelectionText(headings);
  // An empty selection gives empty text and leaves the clipboard as it was.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool RecordListCommands::ExportSelection(const QString& path, QString& error) const {
  std::vector<std::string> inputs;
  // Without a path function, no input file is handed to Open.
  if (database_path_) inputs.push_back(database_path_().toStdString());
  AtomicOutputFile file;
  std::string why;
  // The user confirmed any replacement in the save dialog.
  if (!file.Open(path.toStdString(), inputs, true, why)) {
    error = QString::fromStdString(why);
    return false;
  }
  FileByteSink sink(file.stream());
  // Only a name ending in ".tsv", in any letter case, picks the tab-separated style; every other
  // name gets CSV.
  CsvWriter writer(sink, path.endsWith(QStringLiteral(".tsv"), Qt::CaseInsensitive) ? kTsvStyle : kCsvStyle);
  // The columns' names: a heading's key mark is the list's, not the name's.
  std::vector<CString> names;
  for (int column = 0; column < model_.TableColumnCount(); ++column) {
    CString name = ToCString(model_.headerData(column, Qt::Horizontal).toString());
    // Example: a heading made of "id" followed by the key mark is written as "id".
    if (name.ends_with(kKeyColumnMark)) name.resize(name.size() - kKeyColumnMark.size());
    names.push_back(std::move(name));
  }
  writer.Begin(CatalogTable{}, names);
  RecordRow row;
  for (const int list_row : SelectedRows())
    if (model_.Store().DeliveredRecord(model_.DeliveredIndexOf(list_row), row)) writer.Row(row);
  if (!writer.End() || !file.Commit(why)) {
    // A failure in the writer may leave why empty, hence the general message.
    error = why.empty() ? tr("The file could not be written.") : QString::fromStdString(why);
    return false;
  }
  return true;
}

void RecordListCommands::ExportWithDialog() {
  const QString path = ask_path_(list_.window());
  if (path.isEmpty()) return;
  QString error;
  if (!ExportSelection(path, error)) {
    QMessageBox box(QMessageBox::Warning, tr("Export selection"), error, QMessageBox::Ok, list_.window());
    // Plain text keeps a path or message holding markup-like characters from being rendered as
    // markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
}
