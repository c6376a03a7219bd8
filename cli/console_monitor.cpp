/*
 * Each finding is first tallied while tallying is on, then looked up with MessageOf. Findings with
 * no box text are only logged. The first finding of each box group since BeginOperation prints as
 * a "Caption: text" line; later ones log their skipped text, or else the message followed by its
 * place. Every line goes through Print, which clears the progress bar first, and Log prints only
 * with verbose.
 */
#include "cli/console_monitor.h"

#include <cstdio>
#include <string>

#include "session/finding_messages.h"
#include "session/session_texts.h"

void ConsoleMonitor::Note(const CString& line) { Log(line); }

void ConsoleMonitor::Report(const Finding& finding) {
  // Tallying comes before the message lookup, so findings that are only logged still count as
  // damage.
  if (tallying_) damage_.Record(finding);
  const FindingMessage message = MessageOf(finding.kind);
  if (message.text.empty()) {
    if (!finding.skipped.empty()) Log(finding.skipped);
    return;
  }
  // insert().second is true only the first time a group is met since the last BeginOperation.
  if (shown_.insert(BoxGroup(finding.kind)).second) {
    ShowMessage(message.application ? std::u16string_view(kAppCaption) : message.caption,
                message.text);
    if (message.log_first && !finding.skipped.empty()) Log(finding.skipped);
    return;
  }
  if (!finding.skipped.empty())
    Log(finding.skipped);
  else
    Log(CString(message.text) + FindingPlace(finding));
}

void ConsoleMonitor::ShowMessage(std::u16string_view caption, std::u16string_view text) {
  Print(platform::Utf16ToUtf8(caption) + ": " + platform::Utf16ToUtf8(text) + "\n");
}

void ConsoleMonitor::Log(std::u16string_view line) {
  if (verbose_) Print(platform::Utf16ToUtf8(line) + "\n");
}

void ConsoleMonitor::Print(std::string_view line) {
  progress_.Clear();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
