/*
 * Builds the record list's extra tools and wires them to one another and to the main window.
 * Heading clicks go to the arranger, and the arranger's sort comes back as the header's sort
 * indicator. The search bar's filter text, column and guessed-rows box feed the arranger, which
 * sends back its count text and its Cleared signal. The docked Value pane is refilled whenever the
 * list's current cell moves, reading the value from the row store by delivered row. Refresh passes
 * the window's refresh on to the arranger and decides whether the bar offers the guessed-rows box.
 */
#include "viewer/ui/record_list_tools.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QShortcut>

#include "viewer/row_store.h"
#include "viewer/ui/date_columns.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_commands.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_search_bar.h"
#include "viewer/ui/zorvik_list_ctrl.h"
#include "viewer/ui/zorvik_static.h"

// DateColumns gets a lambda rather than a name, so table_name_ is read at each call; it yields an
// empty name while SetTableNameSource has not been called.
RecordListTools::RecordListTools(QMainWindow& window, CZorvikStatic& area, RecordListModel& model,
                                 std::function<QString()> database_path, ValuePane::PageReader read_page)
    : QObject(&window),
      list_(*area.List()),
      model_(model),
      arranger_(new RecordListArranger(model, this)),
      search_bar_(new RecordSearchBar(&area)),
      commands_(new RecordListCommands(list_, model, std::move(database_path), this)),
      value_pane_(new ValuePane(&window)),
      date_columns_(new DateColumns(list_, model, [this] { return table_name_ ? table_name_() : QString(); }, this)),
      value_dock_(new QDockWidget(tr("Value"), &window)) {
  QHeaderView* headings = list_.horizontalHeader();
  headings->setSectionsClickable(true);
  connect(headings, &QHeaderView::sectionClicked, arranger_, &RecordListArranger::CycleSort);
  // A column below zero means no sort, so the indicator is hidden.
  connect(arranger_, &RecordListArranger::SortShown, this, [headings](int column, Qt::SortOrder order) {
    headings->setSortIndicatorShown(column >= 0);
    headings->setSortIndicator(column, order);
  });

  area.SetSearchBar(search_bar_);
  search_bar_->FollowHeadings(&model_);
  connect(search_bar_, &RecordSearchBar::FilterChanged, arranger_, &RecordListArranger::SetFilter);
  connect(search_bar_, &RecordSearchBar::HideGuessedChanged, arranger_, &RecordListArranger::SetHideGuessed);
  connect(arranger_, &RecordListArranger::CountChanged, search_bar_, &RecordSearchBar::SetCountText);
  connect(arranger_, &RecordListArranger::Cleared, search_bar_, &RecordSearchBar::Clear);
  // The shortcut belongs to the main window, so Ctrl+F reaches the search field wherever the focus
  // is in that window.
  auto* find = new QShortcut(QKeySequence::Find, &window);
  connect(find, &QShortcut::activated, search_bar_, &RecordSearchBar::FocusField);

  value_pane_->SetPageReader(std::move(read_page));
  // The object name lets the main window's saved state find this dock again; the features leave it
  // movable and floatable but not closable.
  value_dock_->setObjectName(QStringLiteral("Value"));
  value_dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  value_dock_->setWidget(value_pane_);
  window.addDockWidget(Qt::RightDockWidgetArea, value_dock_);
  connect(&list_, &CZorvikListCtrl::CurrentMoved, this, &RecordListTools::ShowCurrentValue);
}

void RecordListTools::SetTableNameSource(std::function<QString()> table_name) {
  table_name_ = std::move(table_name);
}

void RecordListTools::Refresh(bool loading) {
  arranger_->Refresh(loading);
  // Rows of a recovered list carry a certainty; live rows are whole records.
  search_bar_->OfferHideGuessed(model_.Store().DeliveredInfo(0).origin.source != RowSource::LiveTree);
}

void RecordListTools::ShowCurrentValue() {
  // The current row in list terms: it may lie outside the view's window.
  const int64_t delivered = model_.DeliveredIndexOf(list_.CurrentListRow());
  const int column = list_.CurrentColumn();
  // The filler column and a missing current row both clear the pane.
  if (delivered < 0 || column < 0 || column >= model_.TableColumnCount()) {
    value_pane_->ShowNothing();
    return;
  }
  const RowStore& store = model_.Store();
  // The value and its delivery info come straight from the store by delivered row, so the list's
  // arrangement plays no part here.
  value_pane_->ShowValue(model_.headerData(column, Qt::Horizontal).toString(), store.DeliveredValue(delivered, column),
                         store.DeliveredInfo(delivered));
}
