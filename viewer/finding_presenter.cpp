/*
 * Routes each finding: a kind with no message text only logs its skipped line; the first of a box
 * group shows a box; later ones go to the log with their place.
 */
#include "viewer/finding_presenter.h"

void FindingPresenter::Present(const Finding& finding) {
  const FindingMessage message = MessageOf(finding.kind);
  if (message.text.empty()) {
    if (!finding.skipped.empty()) host_.AppendLogLine(finding.skipped);
    return;
  }
  // insert's second is true only the first time this group is met since BeginOperation.
  if (shown_.insert(BoxGroup(finding.kind)).second) {
    if (message.application)
      host_.ShowApplicationMessage(CString(message.text));
    else
      host_.ShowMessage({CString(message.text), CString(message.caption), message.icon,
                         MessageButtons::Ok, false});
    if (message.log_first && !finding.skipped.empty()) host_.AppendLogLine(finding.skipped);
    return;
  }
  if (!finding.skipped.empty())
    host_.AppendLogLine(finding.skipped);
  else
    host_.AppendLogLine(CString(message.text) + FindingPlace(finding));
}
