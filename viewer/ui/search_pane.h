// The pane of Search all tables: a line for the text or number, Search and Stop,
// a line saying what the search did, and its hits (search_results_model.h) with
// each match drawn marked.
//
// The pane only asks: the window runs the search and opens a hit. A click on a
// hit or Enter on the current one asks for it once (SearchPane never reacts to
// both a click and an activation of the same hit).
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class SearchResultsModel;
struct SearchResult;

class SearchPane : public QWidget {
  Q_OBJECT

 public:
  explicit SearchPane(QWidget* parent = nullptr);

  QLineEdit* NeedleBox() const { return needle_; }
  QPushButton* SearchButton() const { return search_; }
  QPushButton* StopButton() const { return stop_; }
  QLabel* StatusLine() const { return status_; }
  QTableView* Results() const { return results_; }
  SearchResultsModel* Model() const { return model_; }

  // Puts the keyboard in the text line with its text selected.
  void FocusNeedle();
  // A search of `needle` has started: no hits yet, Stop enabled.
  void ShowRunning(const QString& needle);
  // The search has ended with `result`; `outcome` says so in words.
  void ShowResult(const SearchResult& result, const std::string& needle, const QString& outcome);
  // Says `text` in the status line (a refused search, a hit that cannot be opened).
  void ShowNote(const QString& text);

 signals:
  void SearchRequested(const QString& needle);
  void StopRequested();
  void HitChosen(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AskSearch();

  QLineEdit* needle_;
  QPushButton* search_;
  QPushButton* stop_;
  QLabel* status_;
  QTableView* results_;
  SearchResultsModel* model_;
};
