// Columns of the record list shown as dates: the heading's context menu offers the
// epochs (and plain numbers again), and the choice is remembered per table name and
// column heading in the application's settings, so the same table shows its dates
// again when it is loaded later, from this file or another.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "viewer/date_readings.h"

class QMenu;
class QTableView;
class RecordListModel;

class DateColumns : public QObject {
  Q_OBJECT

 public:
  // `table_name` names the table whose columns the list holds; asked as columns are
  // inserted and as a choice is made.
  DateColumns(QTableView& list, RecordListModel& model, std::function<QString()> table_name,
              QObject* parent = nullptr);

  // The heading menu of table column `column`: "Number" and one entry per epoch,
  // the current choice checked. Null for the filler or no column. The caller owns it.
  QMenu* MenuFor(int column);
  // Shows `column` as dates of `epoch` (nullopt: as numbers) and remembers it.
  void Choose(int column, std::optional<DateEpoch> epoch);

  // The remembered choice for a table's column.
  static std::optional<DateEpoch> Remembered(const QString& table, const QString& heading);

 private:
  void ApplyRemembered(int first, int last);
  void Widen(int column);
  void ShowMenu(const QPoint& at);

  QTableView& list_;
  RecordListModel& model_;
  std::function<QString()> table_name_;
};
