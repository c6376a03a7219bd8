/*
 * Records each monitor callback twice: as typed data (range, positions, notes, findings) and as
 * one text line appended to `sequence`, so a test can check both the values and the order they
 * came in. The query methods only read those fields back: ShownKinds and Texts walk the findings,
 * and CountTexts and Logged search the UTF-8 texts and notes by substring.
 */
#include "tests/support/collected_report.h"

#include <algorithm>

namespace testing_support {

void CollectedReport::SetProgressRange(uint64_t upper) {
  range = upper;
  sequence.push_back("ProgressRange " + std::to_string(upper));
}

void CollectedReport::SetProgressPosition(uint64_t position) {
  positions.push_back(position);
  sequence.push_back("ProgressPosition " + std::to_string(position));
}

void CollectedReport::Note(const CString& line) {
  notes.push_back(platform::Utf16ToUtf8(line));
  sequence.push_back("Log " + notes.back());
}

void CollectedReport::Report(const Finding& finding) {
  findings.push_back(finding);
  // The kind is written as its enum's integer, so kind 3 on page 7 at offset 120 gives "Finding 3
  // page 7 offset 120".
  sequence.push_back("Finding " + std::to_string(static_cast<int>(finding.kind)) + " page " +
                     std::to_string(finding.page) + " offset " + std::to_string(finding.offset));
}

std::vector<FindingKind> CollectedReport::ShownKinds() const {
  std::vector<FindingKind> kinds;
  for (const Finding& finding : findings)
    if (finding.kind != FindingKind::Logged && std::find(kinds.begin(), kinds.end(), finding.kind) == kinds.end())
      kinds.push_back(finding.kind);
  return kinds;
}

std::vector<std::string> CollectedReport::Texts() const {
  std::vector<std::string> texts;
  for (const Finding& finding : findings)
    if (!finding.skipped.empty()) texts.push_back(platform::Utf16ToUtf8(finding.skipped));
  return texts;
}

size_t CollectedReport::CountTexts(const std::string& part) const {
  size_t count = 0;
  // The comparison adds 0 or 1, so a text counts once however often `part` occurs in it.
  for (const std::string& text : Texts()) count += text.find(part) != std::string::npos;
  return count;
}

bool CollectedReport::Logged(const std::string& part) const {
  const auto holds = [&part](const std::string& line) { return line.find(part) != std::string::npos; };
  if (std::any_of(notes.begin(), notes.end(), holds)) return true;
  // Texts rebuilds and converts the whole list on each call, and the notes are searched before it.
  const std::vector<std::string> texts = Texts();
  return std::any_of(texts.begin(), texts.end(), holds);
}

}  // namespace testing_support
