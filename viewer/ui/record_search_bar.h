// The search field above the record list: the text to find, the column to find it
// in ("All columns" or one heading) and the count of the rows shown. For a list of
// recovered rows, a check box hides the rows whose values were partly guessed.
//
// Typing is debounced: FilterChanged comes kDebounceMs after the last keystroke
// (at once for a column change or Esc, which clears the field).
#pragma once

#include <QWidget>

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

class RecordSearchBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDebounceMs = 150;

  explicit RecordSearchBar(QWidget* parent = nullptr);

  // The headings offered in the column box follow `model`'s table columns (all
  // but its last, the filler).
  void FollowHeadings(QAbstractItemModel* model);
  // Focuses the field with its text selected (Ctrl+F).
  void FocusField();
  void Clear();
  void SetCountText(const QString& text);
  // Offers the guessed-rows box (for a list of recovered rows) or hides it.
  void OfferHideGuessed(bool offer);

  QLineEdit* Field() const { return field_; }
  QComboBox* ColumnBox() const { return column_box_; }
  QLabel* CountLabel() const { return count_; }
  QCheckBox* HideGuessedBox() const { return hide_guessed_; }
  // -1 for all columns.
  int Column() const;

 signals:
  void FilterChanged(const QString& text, int column);
  void HideGuessedChanged(bool hide);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillColumns();
  void Emit();

  QLineEdit* field_;
  QComboBox* column_box_;
  QCheckBox* hide_guessed_;
  QLabel* count_;
  QTimer* debounce_;
  QAbstractItemModel* model_ = nullptr;
};
