/*
 * Runs sort and filter jobs for the record list on one worker thread. Request marks work pending
 * and either defers it during a load or calls Start. Start snapshots the settings and any reusable
 * cached order or matches, the worker fills a Result, and Apply on the UI thread installs it into
 * the model. Each Cancel bumps job_, so Apply drops the result of an earlier job or of an older
 * store generation. Refresh follows the load state and a swap of the store, and the swap resets
 * everything.
 */
#include "viewer/ui/record_list_arranger.h"

#include <QLocale>
#include <QPointer>

#include "viewer/row_sort.h"
#include "viewer/row_store.h"
#include "viewer/ui/record_filter.h"
#include "viewer/ui/record_list_model.h"

// What a job hands back to the UI thread.
struct RecordListArranger::Result {
  // Compared with job_ in Apply; any later Cancel makes it stale.
  uint64_t job = 0;
  uint64_t generation = 0;
  size_t all_rows = 0;
  RecordListModel::Order shown;  // the sorted order itself when nothing is filtered
  std::shared_ptr<const std::vector<uint32_t>> sorted;  // new sorted order, or null
  std::shared_ptr<const std::vector<uint32_t>> matched;  // new matches, or null
};

RecordListArranger::RecordListArranger(RecordListModel& model, QObject* parent)
    : QObject(parent), model_(model), generation_(model.Store().Generation()) {
  // Both caches are dropped first, so Start computes order and matches afresh over all rows.
  connect(&model_, &RecordListModel::ArrangementDropped, this, [this] {
    // Rows came that the kept order and matches do not cover.
    sorted_.reset();
    matched_.reset();
    Request();
  });
}

RecordListArranger::~RecordListArranger() { Cancel(); }

void RecordListArranger::CycleSort(int column) {
  // A column out of range is ignored and leaves the sort as it was.
  if (column < 0 || column >= model_.TableColumnCount()) return;
  if (column != sort_column_) return SetSort(column, Qt::AscendingOrder);
  if (sort_order_ == Qt::AscendingOrder) return SetSort(column, Qt::DescendingOrder);
  SetSort(-1, Qt::AscendingOrder);
}

void RecordListArranger::SetSort(int column, Qt::SortOrder order) {
  sort_column_ = column;
  sort_order_ = order;
  emit SortShown(sort_column_, sort_order_);
  Request();
}

void RecordListArranger::SetFilter(const QString& text, int column) {
  if (text == filter_ && column == filter_column_) return;
  filter_ = text;
  filter_column_ = column;
  Request();
}

void RecordListArranger::SetHideGuessed(bool hide) {
  if (hide == hide_guessed_) return;
  hide_guessed_ = hide;
  Request();
}

void RecordListArranger::Refresh(bool loading) {
  if (model_.Store().Generation() != generation_) {
    // A new table: what was asked for the old one no longer applies.
    Cancel();
    generation_ = model_.Store().Generation();
    sort_column_ = -1;
    filter_.clear();
    filter_column_ = -1;
    hide_guessed_ = false;
    pending_ = false;
    sorted_.reset();
    matched_.reset();
    emit SortShown(-1, Qt::AscendingOrder);
    emit Cleared();
    ShowCount({});
  }
  // Only the edge from loading to idle starts a deferred job; a Refresh while idle starts nothing
  // here.
  const bool ended = loading_ && !loading;
  loading_ = loading;
  if (ended && pending_) Start();
}

void RecordListArranger::Request() {
  pending_ = true;
  if (loading_) {
    Cancel();
    pending_ = true;
    // Without sort or filter the count line is left as it is, since nothing visible waits.
    if (sort_column_ >= 0 || Filtering())
      ShowCount(tr("Sorting and filtering wait for the load to end"));
    return;
  }
  Start();
}

void RecordListArranger::Cancel() {
  // The worker holds its own copy of the flag's pointer, so it still sees the flag after cancel_
  // is reset below; join waits for the worker to notice.
  if (cancel_) cancel_->store(true);
  if (worker_.joinable()) worker_.join();
  cancel_.reset();
  running_ = false;
  // Bumping the job number makes any result this worker already queued fail Apply's check.
  ++job_;
}

void RecordListArranger::Start() {
  Cancel();
  pending_ = false;
  // Brings the model's row count up to date first, so all_rows below counts every row delivered so
  // far.
  model_.CatchUp();
  if (sort_column_ < 0 && !Filtering()) {
    model_.ClearArrangement();
    ShowCount({});
    return;
  }
  running_ = true;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  ShowCount(Filtering() ? tr("Filtering…") : tr("Sorting…"));

  auto result = std::make_shared<Result>();
  result->job = job_;
  result->generation = generation_;
  result->all_rows = static_cast<size_t>(model_.AllRowCount());
  const bool sort = sort_column_ >= 0;
  const bool descending = sort_order_ == Qt::DescendingOrder;
  const int sort_column = sort_column_;
  std::shared_ptr<const std::vector<uint32_t>> sorted;
  // The kept order is reused only if it was made for the same column and direction.
  if (sort && sorted_ && sorted_column_ == sort_column_ && sorted_order_ == sort_order_) sorted = sorted_;
  const QString needle = filter_;
  const int filter_column = filter_column_;
  const bool hide_guessed = hide_guessed_;
  // A text that only grew matches a subset of what it matched before.
  std::shared_ptr<const std::vector<uint32_t>> candidates;
  // Example: after "ab" was matched in column 2, the text "xaby" in column 2 looks only at the
  // rows "ab" matched; an empty earlier text never narrows.
  if (matched_ && filter_column == matched_column_ && !matched_text_.isEmpty() &&
      needle.contains(matched_text_, Qt::CaseInsensitive))
    candidates = matched_;

  const RowStore& store = model_.Store();
  QPointer<RecordListArranger> self(this);
  // Settings and the result are copied into the lambda, the store is shared by reference, and
  // cancel is captured as its own shared pointer.
  worker_ = std::thread([=, &store, cancel = cancel_] {
    const size_t rows = result->all_rows;
    std::shared_ptr<const std::vector<uint32_t>> order = sorted;
    if (!order) {
      std::vector<uint32_t> own = store.DisplayOrder();
      // DisplayOrder may hold rows delivered after all_rows was taken; cutting it keeps every row
      // index below rows.
      own.resize(std::min(own.size(), rows));
      // A cancelled sort returns without posting anything.
      if (sort && !SortRows(store, sort_column, descending, own, *cancel)) return;
      order = std::make_shared<const std::vector<uint32_t>>(std::move(own));
      if (sort) result->sorted = order;
    }
    if (needle.isEmpty()) {
      result->shown = order;
    } else {
      std::vector<uint8_t> matches;
      if (!MatchRows(store, rows, needle, filter_column, candidates.get(), matches, *cancel)) return;
      auto matched = std::make_shared<std::vector<uint32_t>>();
      // Collected in ascending row order, as the candidates of a later, narrower filter need.
      for (size_t row = 0; row < matches.size(); ++row)
        if (matches[row] != 0) matched->push_back(static_cast<uint32_t>(row));
      result->matched = matched;
      auto shown = std::make_shared<std::vector<uint32_t>>();
      shown->reserve(matched->size());
      // Walking the order and testing each row keeps the sort's order among the filter's rows.
      for (const uint32_t row : *order)
        if (row < matches.size() && matches[row] != 0) shown->push_back(row);
      result->shown = std::move(shown);
    }
    if (hide_guessed) {
      // The order may be shared with the sort's result: the rows kept are a new one.
      auto kept = std::make_shared<std::vector<uint32_t>>();
      kept->reserve(result->shown->size());
      for (const uint32_t row : *result->shown)
        if (store.DeliveredInfo(row).origin.certainty != RowCertainty::ValuesGuessed) kept->push_back(row);
      result->shown = std::move(kept);
    }
    if (cancel->load()) return;
    // The QPointer guards the queued call: if the arranger is gone when the call runs, Apply is
    // not reached.
    QMetaObject::invokeMethod(
        self.data(), [self, result] { if (self) self->Apply(result); }, Qt::QueuedConnection);
  });
}

void RecordListArranger::Apply(const std::shared_ptr<Result>& result) {
  // Results of a cancelled or superseded job, or made for an older table, are ignored.
  if (result->job != job_ || result->generation != generation_) return;
  // The worker ends right after posting its result, so this join only waits for that thread to
  // finish.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (result->sorted) {
    sorted_ = result->sorted;
    // Labelled with the current sort, which is the job's: any change to it goes through Request,
    // which cancels the job and bumps job_.
    sorted_column_ = sort_column_;
    sorted_order_ = sort_order_;
  }
  if (result->matched) {
    matched_ = result->matched;
    matched_text_ = filter_;
    matched_column_ = filter_column_;
  }
  const size_t shown = result->shown->size();
  model_.SetArrangement(std::move(result->shown));
  if (!Filtering()) {
    ShowCount({});
  } else {
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);  // digit groups even in the C locale
    ShowCount(tr("%1 of %2 rows")
                  .arg(locale.toString(static_cast<qulonglong>(shown)),
                       locale.toString(static_cast<qulonglong>(result->all_rows))));
  }
}

void RecordListArranger::ShowCount(const QString& text) {
  count_text_ = text;
  emit CountChanged(text);
}
