/*
 * Writes the run's log as UTF-16 little-endian text into a file named from the clock, in the
 * folder the folder source gives. Append writes nothing until Open has succeeded. Every public
 * method takes mutex_, and WriteUtf16 relies on its caller already holding it, so lines from
 * different threads never interleave.
 */
#include "viewer/activity_log.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/desktop_folder.h"

namespace {

constexpr uint8_t kByteOrderMark[] = {0xFF, 0xFE};
constexpr size_t kSeparatorStars = 80;

// localtime_r fills the caller's struct instead of a shared one, so it may run on any thread.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

CString RunSeparator() {
  CString text = u"\r\n";
  text.append(kSeparatorStars, u'*');
  text += u"\r\n";
  return text;
}

}  // namespace

ActivityLog::ActivityLog() : ActivityLog(platform::DesktopFolder, LocalNow) {}

ActivityLog::ActivityLog(FolderSource folder, LocalClock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

ActivityLog::~ActivityLog() { Close(); }

// Fields are unpadded; tm_mon counts from 0 and tm_year from 1900, hence the added 1 and 1900.
CString ActivityLog::FileName(const std::tm& local) {
  const std::string name = "Quorlex_log_" + std::to_string(local.tm_mday) + "-" +
                           std::to_string(local.tm_mon + 1) + "-" +
                           std::to_string(local.tm_year + 1900) + "-" +
                           std::to_string(local.tm_hour) + "-" + std::to_string(local.tm_min) +
                           "-" + std::to_string(local.tm_sec) + ".txt";
  return platform::Widen(name);
}

bool ActivityLog::Open() {
  std::lock_guard lock(mutex_);
  // Reopening ends the previous file first; path_ is cleared so it stays empty when no folder is
  // known.
  file_.Close();
  path_.clear();
  const CString folder = folder_();
  if (folder.empty()) return false;
  path_ = folder;
  if (path_.back() != u'/') path_ += u'/';
  path_ += FileName(clock_());

  CFileStatus existing;
  // An existing file is continued at its end without a second byte-order mark; only a newly
  // created file gets one.
  if (CFile::GetStatus(path_, existing)) {
    if (!file_.Open(path_, CFile::modeReadWrite)) return false;
    file_.SeekToEnd();
  } else {
    if (!file_.Open(path_, CFile::modeReadWrite | CFile::modeCreate)) return false;
    if (!file_.Write(kByteOrderMark, sizeof kByteOrderMark)) {
      file_.Close();
      return false;
    }
  }
  return WriteUtf16(RunSeparator());
}

void ActivityLog::Append(std::u16string_view line) {
  std::lock_guard lock(mutex_);
  if (!file_.IsOpen()) return;
  CString text(line);
  text += u"\r\n";
  WriteUtf16(text);
}

void ActivityLog::Close() {
  std::lock_guard lock(mutex_);
  file_.Close();
}

bool ActivityLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_.IsOpen();
}

CString ActivityLog::LogFilePath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

// Each UTF-16 unit goes out low byte first. The bytes are written in pieces of at most 1 GiB
// because Write takes a 32-bit length.
bool ActivityLog::WriteUtf16(std::u16string_view text) {
  if (!file_.IsOpen()) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  constexpr size_t kMostPerWrite = size_t{1} << 30;
  for (size_t done = 0; done < bytes.size();) {
    const size_t piece = std::min(bytes.size() - done, kMostPerWrite);
    if (!file_.Write(bytes.data() + done, static_cast<uint32_t>(piece))) return false;
    done += piece;
  }
  return true;
}
