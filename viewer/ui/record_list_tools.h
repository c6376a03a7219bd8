// Everything the record list offers beyond showing rows, put together for the
// main window: sorting by a heading click and the search bar (through the
// arranger), Ctrl+F, copying and export (the commands), and the Value pane that
// follows the current cell.
#pragma once

#include <QObject>
#include <functional>

#include "viewer/ui/value_pane.h"

class CZorvikListCtrl;
class DateColumns;
class CZorvikStatic;
class QDockWidget;
class QMainWindow;
class RecordListArranger;
class RecordListCommands;
class RecordListModel;
class RecordSearchBar;

class RecordListTools : public QObject {
  Q_OBJECT

 public:
  // The Value pane is docked at the right of `window`. `database_path` names the
  // file being read; `read_page` reads one of its pages for the Value pane.
  RecordListTools(QMainWindow& window, CZorvikStatic& area, RecordListModel& model,
                  std::function<QString()> database_path, ValuePane::PageReader read_page);
  // `table_name` names the table the list shows, under which date columns are
  // remembered.
  void SetTableNameSource(std::function<QString()> table_name);

  // The window's refresh: whether a worker runs (sorting and filtering wait for the
  // end of a load).
  void Refresh(bool loading);

  RecordListArranger* Arranger() const { return arranger_; }
  RecordSearchBar* SearchBar() const { return search_bar_; }
  RecordListCommands* Commands() const { return commands_; }
  ValuePane* Values() const { return value_pane_; }
  DateColumns* Dates() const { return date_columns_; }
  QDockWidget* ValueDock() const { return value_dock_; }

 private:
  void ShowCurrentValue();

  CZorvikListCtrl& list_;
  RecordListModel& model_;
  RecordListArranger* arranger_;
  RecordSearchBar* search_bar_;
  RecordListCommands* commands_;
  ValuePane* value_pane_;
  DateColumns* date_columns_;
  std::function<QString()> table_name_;
  QDockWidget* value_dock_;
};
