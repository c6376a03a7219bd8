#include "tests/support/damage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <random>

#include "file_access/format_probe.h"
#include "fuzz/fuzz_session.h"
#include "tests/support/recording_host.h"
#include "viewer/session_steps.h"

namespace testing_support {

uint32_t GetBigEndian16(const Bytes& bytes, size_t at) {
  return (uint32_t{bytes.at(at)} << 8) | bytes.at(at + 1);
}

uint32_t GetBigEndian32(const Bytes& bytes, size_t at) {
  return (GetBigEndian16(bytes, at) << 16) | GetBigEndian16(bytes, at + 2);
}

void Format3Pages::SetRightChild(uint32_t page, uint32_t child) {
  PutBigEndian32(image_, HeaderStart(page) + 8, child);
}

void Format3Pages::SetFirstFreeblock(uint32_t page, uint16_t offset) {
  PutBigEndian16(image_, HeaderStart(page) + 1, offset);
}

size_t Format3Pages::CellPointerAt(uint32_t page, uint32_t cell) const {
  const bool interior = Type(page) == kTableInterior || Type(page) == kIndexInterior;
  return HeaderStart(page) + (interior ? 12 : 8) + 2 * size_t{cell};
}

uint32_t Format3Pages::CellOffset(uint32_t page, uint32_t cell) const {
  return GetBigEndian16(image_, CellPointerAt(page, cell));
}

void Format3Pages::SetCellOffset(uint32_t page, uint32_t cell, uint16_t offset) {
  PutBigEndian16(image_, CellPointerAt(page, cell), offset);
}

uint32_t Format3Pages::Child(uint32_t page, uint32_t cell) const {
  return GetBigEndian32(image_, PageStart(page) + CellOffset(page, cell));
}

void Format3Pages::SetChild(uint32_t page, uint32_t cell, uint32_t child) {
  PutBigEndian32(image_, PageStart(page) + CellOffset(page, cell), child);
}

size_t Format3Pages::GapStart(uint32_t page) const {
  return CellPointerAt(page, CellCount(page)) - PageStart(page);
}

std::vector<uint32_t> Format3Pages::Leaves(uint32_t root) const {
  if (Type(root) != kTableInterior) return {root};
  std::vector<uint32_t> leaves;
  for (uint32_t cell = 0; cell < CellCount(root); ++cell)
    for (uint32_t leaf : Leaves(Child(root, cell))) leaves.push_back(leaf);
  for (uint32_t leaf : Leaves(RightChild(root))) leaves.push_back(leaf);
  return leaves;
}

void ThrowRandomBytes(Bytes& image, size_t begin, size_t end, size_t count, uint32_t seed,
                      const std::function<bool(size_t)>& spare) {
  std::mt19937 random(seed);
  end = std::min(end, image.size());
  if (begin >= end) return;
  std::uniform_int_distribution<size_t> where(begin, end - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (size_t thrown = 0; thrown < count; ++thrown) {
    const size_t at = where(random);
    const auto byte = static_cast<uint8_t>(value(random));
    if (!spare || !spare(at)) image[at] = byte;
  }
}

namespace {

Bytes Encoded(std::string_view text, int form) {  // 0 UTF-8, 1 UTF-16le, 2 UTF-16be
  Bytes bytes;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (form == 2) bytes.push_back(0);
    bytes.push_back(byte);
    if (form == 1) bytes.push_back(0);
  }
  return bytes;
}

// An item's text without the blanks the statement left around the name.
std::string TrimmedName(const CString& item_text) {
  const std::string name = platform::Utf16ToUtf8(item_text);
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> ObjectNames(const RecordingHost& host, int group) {
  std::vector<std::string> names;
  for (const CString& text : host.GroupChildren(group)) names.push_back(TrimmedName(text));
  return names;
}

}  // namespace

bool ReplaceStoredText(Bytes& image, std::string_view from, std::string_view to) {
  bool replaced = false;
  for (int form = 0; form < 3; ++form) {
    const Bytes needle = Encoded(from, form);
    const auto at = std::search(image.begin(), image.end(), needle.begin(), needle.end());
    if (at == image.end()) continue;
    const Bytes replacement = Encoded(to, form);
    std::copy(replacement.begin(), replacement.end(), at);
    replaced = true;
  }
  return replaced;
}

FileSettings ProbeSettings(const std::filesystem::path& file) {
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  SilentProbeDialog dialog;
  ProbeDatabaseFile(settings, dialog);
  return settings;
}

SessionOutcome OpenParseAndLoadAll(const FileSettings& settings) {
  RecordingHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);

  SessionOutcome outcome;
  outcome.tables = ObjectNames(host, kTablesGroup);
  outcome.indexes = ObjectNames(host, kIndexesGroup);
  outcome.views = ObjectNames(host, kViewsGroup);
  outcome.triggers = ObjectNames(host, kTriggersGroup);
  for (const TreeItem group : host.Session().GroupItems) {
    if (group == kNoTreeItem) continue;
    for (const TreeItem item : host.Node(group).children) {
      host.SelectTreeItem(item);
      PrepareLoad(host, process, item);
      RunRowsWorker(host, process);
      if (group != host.Session().GroupItems[kTablesGroup]) continue;
      outcome.rows[TrimmedName(host.Node(item).text)] = host.DeliveredRows();
      if (host.Node(item).damaged) outcome.damaged_tables.push_back(TrimmedName(host.Node(item).text));
    }
  }
  for (const RecordingHost::Message& message : host.Messages())
    outcome.messages.push_back(platform::Utf16ToUtf8(message.request.text));
  ReleaseOpenFile(host.Session());
  return outcome;
}

SessionOutcome OpenParseAndLoadAllWithin(const std::string& what, const FileSettings& settings,
                                         int limit_seconds) {
  std::packaged_task<SessionOutcome()> task([settings] { return OpenParseAndLoadAll(settings); });
  std::future<SessionOutcome> result = task.get_future();
  std::thread worker(std::move(task));
  if (result.wait_for(std::chrono::seconds(limit_seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the session did not end within %d s\n", what.c_str(), limit_seconds);
    std::abort();
  }
  worker.join();
  return result.get();
}

}  // namespace testing_support
