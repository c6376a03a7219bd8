// Sorting and filtering of the record list, worked out on a worker thread and
// shown through the model's arrangement.
//
// A click on a heading sorts by that column ascending, the next descending, the
// third goes back to the list's own order (row_sort.h gives the order of values).
// The filter keeps the rows holding a text in any cell or in one column
// (record_filter.h), and, when asked, only recovered rows whose values were not
// guessed. All together: the filter's rows, in the sort's order.
//
// One job at a time: a new request cancels the running one, which gives up within
// a few thousand rows, and its result is never shown. The UI thread only starts
// jobs and applies results; it never waits for a job beyond that cancellation.
// A sorted order and the last filter's rows are kept, so a keystroke does not sort
// again, and a filter text that only grows looks at the previous matches only.
//
// During a load nothing is arranged: a request made then waits for the load to
// end and is then applied to every row (the heading shows its sort at once, the
// count says it waits). A new table (the store emptied) forgets sort and filter.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class RecordListModel;

class RecordListArranger : public QObject {
  Q_OBJECT

 public:
  explicit RecordListArranger(RecordListModel& model, QObject* parent = nullptr);
  ~RecordListArranger() override;

  // A heading click: none -> ascending -> descending -> none; another column starts
  // at ascending.
  void CycleSort(int column);
  // `column` -1: the list's own order.
  void SetSort(int column, Qt::SortOrder order);
  // An empty text: no filter. `column` -1: any cell.
  void SetFilter(const QString& text, int column);
  // Leaves out the rows whose certainty is "values guessed".
  void SetHideGuessed(bool hide);
  // The window's refresh: whether a load runs now.
  void Refresh(bool loading);

  int SortColumn() const { return sort_column_; }
  Qt::SortOrder SortOrder() const { return sort_order_; }
  // A job runs, or a request waits for a load to end.
  bool Working() const { return running_ || pending_; }
  // The count line as last shown ("1,234 of 1,000,000 rows"; empty without filter).
  const QString& CountText() const { return count_text_; }

 signals:
  // The sort to show in the headings; column -1 for none.
  void SortShown(int column, Qt::SortOrder order);
  void CountChanged(const QString& text);
  // A new table: sort and filter are forgotten.
  void Cleared();

 private:
  struct Result;
  void Request();
  void Start();
  void Cancel();
  void Apply(const std::shared_ptr<Result>& result);
  void ShowCount(const QString& text);
  // A filter text or the guessed rows' leaving out applies.
  bool Filtering() const { return !filter_.isEmpty() || hide_guessed_; }

  RecordListModel& model_;
  int sort_column_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  QString filter_;
  int filter_column_ = -1;
  bool hide_guessed_ = false;

  bool loading_ = false;
  bool pending_ = false;
  bool running_ = false;
  uint64_t job_ = 0;
  uint64_t generation_ = 0;  // the store's, for which the state and caches hold
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::thread worker_;

  // The last sorted order (delivered rows) and for which sort it is.
  std::shared_ptr<const std::vector<uint32_t>> sorted_;
  int sorted_column_ = -1;
  Qt::SortOrder sorted_order_ = Qt::AscendingOrder;
  // The last filter's matching rows (delivered, ascending) and its text and column.
  std::shared_ptr<const std::vector<uint32_t>> matched_;
  QString matched_text_;
  int matched_column_ = -1;
  QString count_text_;
};
