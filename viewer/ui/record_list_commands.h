// What can be done with the record list's selection: copy it (Ctrl+C, the context
// menu) as tab-separated text, with or without the headings, and export it to a
// CSV or TSV file.
//
// Copied text is the cells' display texts, one line a row, a tab between cells,
// the rows in the order the list shows them; a tab or line break inside a cell
// becomes a blank, so the text stays one line a row. Export writes the rows'
// values themselves (export/csv_writer.h), NULL as an empty field, under the
// columns' names (the row-key column's without the list's key mark).
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class CZorvikListCtrl;
class QAction;
class QMenu;
class QPoint;
class RecordListModel;

class RecordListCommands : public QObject {
  Q_OBJECT

 public:
  // Asks for the file to export to; empty for none.
  using SavePathAsker = std::function<QString(QWidget* parent)>;

  // `database_path` names the file being read, which an export never overwrites.
  RecordListCommands(CZorvikListCtrl& list, RecordListModel& model, std::function<QString()> database_path,
                     QObject* parent = nullptr);

  // The selection as text; with `headings`, a first line of the headings.
  QString SelectionText(bool headings) const;
  void Copy(bool headings) const;
  // Writes the selected rows to `path` (".tsv": tab-separated, else CSV). False
  // with `error` set when that failed.
  bool ExportSelection(const QString& path, QString& error) const;
  void SetSavePathAsker(SavePathAsker asker) { ask_path_ = std::move(asker); }

  QMenu* ContextMenu() const { return menu_; }
  QAction* CopyAction() const { return copy_; }
  QAction* CopyWithHeadingsAction() const { return copy_headings_; }
  QAction* ExportAction() const { return export_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Selected list rows in list order, and the table columns of them.
  std::vector<int> SelectedRows() const;
  std::vector<int> SelectedColumns() const;
  void ExportWithDialog();

  CZorvikListCtrl& list_;
  RecordListModel& model_;
  std::function<QString()> database_path_;
  SavePathAsker ask_path_;
  QMenu* menu_;
  QAction* copy_;
  QAction* copy_headings_;
  QAction* export_;
};
