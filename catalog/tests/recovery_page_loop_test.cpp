// The page loop both formats' recovery scans run: which examination each page
// gets, where a stop request ends it, and the progress it reports.
#include "catalog/recovery_page_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the progress range, every position and every note, and can be set to ask for a stop
// after a given number of checks.
class RecordingMonitor final : public ReadMonitor {
 public:
  uint64_t stop_after_checks = UINT64_MAX;  // StopRequested turns true after this many calls
  uint64_t checks = 0;
  uint64_t range = 0;
  std::vector<uint64_t> positions;
  std::vector<CString> notes;

  // With stop_after_checks at 2, the first two calls return false and the third returns true; at
  // UINT64_MAX no call ever returns true.
  bool StopRequested() override { return ++checks > stop_after_checks; }
  void SetProgressRange(uint64_t upper) override { range = upper; }
  void SetProgressPosition(uint64_t position) override { positions.push_back(position); }
  void Note(const CString& line) override { notes.push_back(line); }
};

// Page n's task is tasks[(n - 1) % tasks.size()]; every call is written down.
class RecordingExaminer final : public PageExaminer {
 public:
  explicit RecordingExaminer(std::vector<PageTask> tasks) : tasks_(std::move(tasks)) {}
  std::vector<std::string> calls;
  std::vector<uint32_t> last_pages;

  // Pages count from 1, so page 1 takes tasks[0]; with five tasks, page 6 wraps back to tasks[0].
  // This needs a nonempty task list and page at least 1.
  PageTask TaskOf(uint64_t page) const override { return tasks_[(page - 1) % tasks_.size()]; }
  // Only pages flagged as last are kept, so the test can check that the last flag goes to the
  // final page alone.
  void BeforePage(uint32_t page, bool last) override {
    if (last) last_pages.push_back(page);
  }
  void ExamineLivePage(uint32_t page, int32_t owner) override {
    calls.push_back("live " + std::to_string(page) + " of " + std::to_string(owner));
  }
  void ExamineLoosePage(uint32_t page, RowSource source) override {
    // Any source other than freelist or orphan is written as " ?", so a wrong source shows up in
    // the compared call list.
    calls.push_back("loose " + std::to_string(page) +
                    (source == RowSource::FreelistPage ? " freelist" : source == RowSource::OrphanPage ? " orphan" : " ?"));
  }
  void ExamineTrunk(uint32_t page) override { calls.push_back("trunk " + std::to_string(page)); }

 private:
  std::vector<PageTask> tasks_;
};

TEST(RecoveryPageLoop, EachPageGetsTheExaminationItsTaskNames) {
  RecordingMonitor monitor;
  // Six pages over five tasks: pages 1 and 6 both get None and no call, which is why only four
  // calls are expected, with page 5 (Unreached) examined as an orphan.
  RecordingExaminer examiner({{PageDuty::None},
                              {PageDuty::LiveTable, 3},
                              {PageDuty::FreelistLeaf},
                              {PageDuty::FreelistTrunk},
                              {PageDuty::Unreached}});
  // Run returns true when it reaches the last page without a stop.
  EXPECT_TRUE(RecoveryPageLoop(monitor, 6).Run(6, examiner));
  EXPECT_EQ(examiner.calls, (std::vector<std::string>{"live 2 of 3", "loose 3 freelist", "trunk 4",
                                                      "loose 5 orphan"}));
  EXPECT_EQ(examiner.last_pages, std::vector<uint32_t>{6});
  EXPECT_TRUE(monitor.notes.empty());
}

// Steps of 256 pages; a scan that goes on past its pages (side-file images) sets
// the range for them too and counts on from the last page.
TEST(RecoveryPageLoop, ProgressMovesEvery256PagesAndCountsTheStepsAfterThePages) {
  RecordingMonitor monitor;
  RecordingExaminer examiner({{PageDuty::None}});
  RecoveryPageLoop loop(monitor, 600 + 300);
  // The constructor sets the range from the total step count, here 900 / 256 + 1 = 4.
  EXPECT_EQ(monitor.range, 900u / 256 + 1);
  EXPECT_TRUE(loop.Run(600, examiner));
  // One position for each 256 pages passed, so 600 pages give positions 1 and 2.
  EXPECT_EQ(monitor.positions, (std::vector<uint64_t>{1, 2}));
  // Counting on from 601 to 900 crosses 768 and adds position 3.
  for (uint64_t step = 601; step <= 900; ++step) RecoveryPageLoop::ReportProgress(monitor, step);
  EXPECT_EQ(monitor.positions, (std::vector<uint64_t>{1, 2, 3}));
}

TEST(RecoveryPageLoop, StopRequestEndsTheLoopBeforeTheNextPageWithALogLine) {
  struct Case {
    uint64_t pages_before_stop;
    std::vector<std::string> calls;
  };
  // With no pages allowed, the stop comes before page 1; with two, pages 1 and 2 are examined and
  // the stop comes before page 3.
  for (const Case& c : std::vector<Case>{{0, {}}, {2, {"loose 1 orphan", "loose 2 orphan"}}}) {
    RecordingMonitor monitor;
    monitor.stop_after_checks = c.pages_before_stop;
    RecordingExaminer examiner({{PageDuty::Unreached}});
    EXPECT_FALSE(RecoveryPageLoop(monitor, 10).Run(10, examiner));
    EXPECT_EQ(examiner.calls, c.calls);
    ASSERT_EQ(monitor.notes.size(), 1u);
    // The note names the first page left unexamined, pages_before_stop + 1, which is page 1 and
    // then page 3 here.
    EXPECT_EQ(monitor.notes[0], u"The search for recoverable rows was stopped at page " +
                                    platform::ToDecimalU(c.pages_before_stop + 1) +
                                    u"; the rows found until then are kept");
  }
}

}  // namespace
