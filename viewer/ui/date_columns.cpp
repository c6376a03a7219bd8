/*
 * Lets the user show record-list columns as dates. A right-click on a heading calls ShowMenu,
 * which pops up MenuFor's menu; each entry calls Choose, which sets the epoch on the model, widens
 * the column and writes or removes a settings key. When the model inserts columns, ApplyRemembered
 * reads those keys back. The table name is asked from the callback each time, and with an empty
 * name nothing is read or stored.
 */
#include "viewer/ui/date_columns.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QUrl>

#include "viewer/ui/recent_files.h"
#include "viewer/ui/record_list_model.h"

namespace {

constexpr char kGroup[] = "DateColumns";

QSettings Store() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
}

// Names may hold "/" and "\", which QSettings reads as group separators: the key
// is made of both names percent-encoded.
QString KeyOf(const QString& table, const QString& heading) {
  // For example, table "a/b" with heading "x" gives "DateColumns/a%2Fb|x", so the slash stays
  // inside the key instead of opening a group.
  return QString::fromLatin1(kGroup) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(table)) + u'|' +
         QString::fromLatin1(QUrl::toPercentEncoding(heading));
}

QString Name(DateEpoch epoch) { return QString::fromStdU16String(std::u16string(EpochName(epoch))); }

}  // namespace

DateColumns::DateColumns(QTableView& list, RecordListModel& model, std::function<QString()> table_name,
                         QObject* parent)
    : QObject(parent), list_(list), model_(model), table_name_(std::move(table_name)) {
  QHeaderView* headings = list_.horizontalHeader();
  headings->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(headings, &QWidget::customContextMenuRequested, this, &DateColumns::ShowMenu);
  connect(&model_, &QAbstractItemModel::columnsInserted, this,
          [this](const QModelIndex&, int first, int last) { ApplyRemembered(first, last); });
}

std::optional<DateEpoch> DateColumns::Remembered(const QString& table, const QString& heading) {
  const QString key = Store().value(KeyOf(table, heading)).toString();
  // A missing key reads as an empty string, which is handed to EpochFromKey like any other.
  return EpochFromKey(key.toStdString());
}

void DateColumns::ApplyRemembered(int first, int last) {
  const QString table = table_name_();
  // Columns at or past TableColumnCount are skipped, as in Choose and MenuFor.
  for (int column = first; column <= last && column < model_.TableColumnCount(); ++column) {
    const QString heading = model_.headerData(column, Qt::Horizontal).toString();
    // With no table name, each inserted column is reset to plain numbers.
    const std::optional<DateEpoch> epoch = table.isEmpty() ? std::nullopt : Remembered(table, heading);
    model_.SetDateEpoch(column, epoch);
    if (epoch) Widen(column);
  }
}

void DateColumns::Widen(int column) {
  // Room for a date with its seconds and zone, never narrower than the column is.
  const int width = list_.fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00.000 UTC")) + 16;
  // Only ever widens, so a column the user made wider keeps its width.
  if (list_.columnWidth(column) < width) list_.setColumnWidth(column, width);
}

void DateColumns::Choose(int column, std::optional<DateEpoch> epoch) {
  if (column < 0 || column >= model_.TableColumnCount()) return;
  model_.SetDateEpoch(column, epoch);
  if (epoch) Widen(column);
  const QString table = table_name_();
  if (table.isEmpty()) return;
  const QString key = KeyOf(table, model_.headerData(column, Qt::Horizontal).toString());
  // A choice of numbers removes the key instead of storing an empty value.
  QSettings store = Store();
  if (epoch)
    store.setValue(key, QString::fromLatin1(EpochKey(*epoch).data(), static_cast<qsizetype>(EpochKey(*epoch).size())));
  else
    store.remove(key);
}

QMenu* DateColumns::MenuFor(int column) {
  if (column < 0 || column >= model_.TableColumnCount()) return nullptr;
  auto* menu = new QMenu(&list_);
  menu->setTitle(tr("Show as"));
  auto* choices = new QActionGroup(menu);
  const std::optional<DateEpoch> current = model_.DateEpochOf(column);
  // The optionals are compared directly, so "Number" is checked exactly when the column has no
  // epoch.
  auto add = [&](const QString& text, std::optional<DateEpoch> epoch) {
    // The column and epoch are captured by value, because the action runs after this function has
    // returned.
    QAction* action = menu->addAction(text, this, [this, column, epoch] { Choose(column, epoch); });
    action->setCheckable(true);
    action->setChecked(current == epoch);
    choices->addAction(action);
  };
  add(tr("Number"), std::nullopt);
  menu->addSeparator();
  for (DateEpoch epoch : kDateEpochs) add(tr("Date: %1").arg(Name(epoch)), epoch);
  return menu;
}

void DateColumns::ShowMenu(const QPoint& at) {
  QHeaderView* headings = list_.horizontalHeader();
  // logicalIndexAt gives -1 away from any section, and MenuFor then returns null.
  QMenu* menu = MenuFor(headings->logicalIndexAt(at));
  if (menu == nullptr) return;
  // The menu is parented to the list, and this attribute deletes it once it closes, so repeated
  // right-clicks do not pile up menus.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(headings->mapToGlobal(at));
}
