/*
 * Drives a recovery scan page by page. It sets the monitor's progress range; then for each page it
 * checks for a stop, reports progress, lets the examiner prepare, and sends the page to the
 * examine call that its task names.
 */
#include "catalog/recovery_page_loop.h"

#include <algorithm>

#include "platform/cstring.h"

RecoveryPageLoop::RecoveryPageLoop(ReadMonitor& monitor, uint64_t steps) : monitor_(monitor) {
  // The +1 covers a final partial step. For example, 1000 steps give 1000 / 256 = 3, plus 1, for a
  // range of 4.
  monitor_.SetProgressRange(steps / kPagesPerProgressStep + 1);
}

void RecoveryPageLoop::ReportProgress(ReadMonitor& monitor, uint64_t step) {
  // Only every 256th step moves the position, so steps 256, 512 and 768 report 1, 2 and 3.
  if (step % kPagesPerProgressStep == 0) monitor.SetProgressPosition(step / kPagesPerProgressStep);
}

bool RecoveryPageLoop::Run(uint64_t pages, PageExaminer& examiner) const {
  // The cap keeps the uint32_t page number below from wrapping.
  const uint64_t last = std::min<uint64_t>(pages, UINT32_MAX);
  for (uint64_t page = 1; page <= last; ++page) {
    if (monitor_.StopRequested()) {
      monitor_.Note(u"The search for recoverable rows was stopped at page " + platform::ToDecimalU(page) +
                    u"; the rows found until then are kept");
      return false;
    }
    ReportProgress(monitor_, page);
    const auto number = static_cast<uint32_t>(page);
    examiner.BeforePage(number, page == last);
    const PageTask task = examiner.TaskOf(page);
    switch (task.duty) {
      case PageDuty::LiveTable:
        examiner.ExamineLivePage(number, task.owner);
        break;
      case PageDuty::FreelistLeaf:
        examiner.ExamineLoosePage(number, RowSource::FreelistPage);
        break;
      case PageDuty::FreelistTrunk:
        examiner.ExamineTrunk(number);
        break;
      case PageDuty::Unreached:
        examiner.ExamineLoosePage(number, RowSource::OrphanPage);
        break;
      case PageDuty::None:
        break;
    }
  }
  return true;
}
