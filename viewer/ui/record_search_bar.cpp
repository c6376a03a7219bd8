/*
 * Builds the search bar's widgets and sends the user's choices on as FilterChanged and
 * HideGuessedChanged. Each keystroke restarts a single-shot timer, and only its timeout emits. A
 * column chosen by the user or an Esc emits at once. The column box is rebuilt whenever the
 * followed model's columns or headings change, with "All columns" at index 0. Clear resets the
 * field and the box without emitting.
 */
#include "viewer/ui/record_search_bar.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

RecordSearchBar::RecordSearchBar(QWidget* parent)
    : QWidget(parent),
      field_(new QLineEdit(this)),
      column_box_(new QComboBox(this)),
      hide_guessed_(new QCheckBox(tr("Hide rows with guessed values"), this)),
      count_(new QLabel(this)),
      debounce_(new QTimer(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  field_->setPlaceholderText(tr("Find in rows (Ctrl+F)"));
  field_->setClearButtonEnabled(true);
  // The filter catches Esc in the field (see eventFilter).
  field_->installEventFilter(this);
  column_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  count_->setTextFormat(Qt::PlainText);
  layout->addWidget(field_, 1);
  layout->addWidget(column_box_);
  hide_guessed_->setToolTip(tr("Hides recovered rows whose first value was rebuilt from what was left of their record"));
  // Stays hidden until OfferHideGuessed(true).
  hide_guessed_->setVisible(false);
  layout->addWidget(hide_guessed_);
  layout->addWidget(count_);
  FillColumns();

  debounce_->setSingleShot(true);
  debounce_->setInterval(kDebounceMs);
  connect(debounce_, &QTimer::timeout, this, &RecordSearchBar::Emit);
  // Every textChanged restarts the timer, so a run of keystrokes emits once, kDebounceMs after the
  // last one. qOverload picks start() without arguments, which uses the interval set above.
  connect(field_, &QLineEdit::textChanged, debounce_, qOverload<>(&QTimer::start));
  // activated fires only on a user's choice, so the clear and refill in FillColumns emit nothing.
  connect(column_box_, &QComboBox::activated, this, &RecordSearchBar::Emit);
  connect(hide_guessed_, &QCheckBox::toggled, this, &RecordSearchBar::HideGuessedChanged);
}

void RecordSearchBar::FollowHeadings(QAbstractItemModel* model) {
  model_ = model;
  for (const auto signal : {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
    connect(model, signal, this, &RecordSearchBar::FillColumns);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &RecordSearchBar::FillColumns);
  // A rebuild leaves "All columns" chosen: clear() drops the previous choice, and no FilterChanged
  // follows.
  FillColumns();
}

void RecordSearchBar::FillColumns() {
  column_box_->clear();
  column_box_->addItem(tr("All columns"));
  // The filler is left out. For example, 3 table columns plus the filler give columnCount 4, so 3
  // headings follow "All columns".
  const int columns = model_ == nullptr ? 0 : model_->columnCount() - 1;
  for (int c = 0; c < columns; ++c) column_box_->addItem(model_->headerData(c, Qt::Horizontal).toString());
}

int RecordSearchBar::Column() const { return column_box_->currentIndex() - 1; }

void RecordSearchBar::FocusField() {
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void RecordSearchBar::Clear() {
  debounce_->stop();
  // Signals are blocked so that clearing neither restarts the debounce timer nor emits
  // HideGuessedChanged back to the arranger whose Cleared called this.
  field_->blockSignals(true);
  field_->clear();
  field_->blockSignals(false);
  hide_guessed_->blockSignals(true);
  hide_guessed_->setChecked(false);
  hide_guessed_->blockSignals(false);
}

void RecordSearchBar::OfferHideGuessed(bool offer) {
  // isVisibleTo(this) checks the box's own visibility flag even while the bar itself is hidden.
  if (hide_guessed_->isVisibleTo(this) != offer) hide_guessed_->setVisible(offer);
}

void RecordSearchBar::SetCountText(const QString& text) { count_->setText(text); }

void RecordSearchBar::Emit() {
  // Stopping the timer keeps a pending keystroke timeout from emitting a second time after an
  // immediate emit.
  debounce_->stop();
  emit FilterChanged(field_->text(), Column());
}

bool RecordSearchBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // clear() starts the debounce timer through textChanged; Emit stops it again and emits the
    // empty text at once.
    field_->clear();
    Emit();
    // Returning true consumes the Esc, so it goes no further than the field.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
