// The run's log file on the user's desktop.
//
// One file per run, named after the local time at which it was opened:
//
//   <desktop folder>/Quorlex_log_<day>-<month>-<year>-<hour>-<minute>-<second>.txt
//
// numbers unpadded (5 March 2024, 09:07:03 gives Quorlex_log_5-3-2024-9-7-3.txt).
// The file is UTF-16 little-endian without terminating zeros:
//
//   part                      bytes
//   new file                  FF FE (byte-order mark)
//   every Open                CR LF, 80 asterisks, CR LF
//   every line                the line's characters, CR LF
//
// A file of the same name that already exists is appended to (no second mark).
// When no desktop folder is known or the file cannot be opened, lines are skipped:
// the Output pane, which the window fills beside this file, still shows them.
//
// Lines may come from the UI thread and from a worker; each Append is written whole.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/cfile.h"
#include "platform/cstring.h"

class ActivityLog {
 public:
  // The folder the file goes into; empty when none is known.
  using FolderSource = std::function<CString()>;
  // The local date and time of now.
  using LocalClock = std::function<std::tm()>;

  // The desktop folder (created when missing) and the system's local time.
  ActivityLog();
  ActivityLog(FolderSource folder, LocalClock clock);
  ~ActivityLog();
  ActivityLog(const ActivityLog&) = delete;
  ActivityLog& operator=(const ActivityLog&) = delete;

  // Closes a file already open, names the file from the clock, creates it (with
  // the byte-order mark) or opens it at its end, and writes the run's separator.
  // False when no file could be opened.
  bool Open();
  // Writes the line and CR LF; nothing when no file is open.
  void Append(std::u16string_view line);
  void Close();

  bool IsOpen() const;
  // The full path named by the last Open (empty before it, or with no folder).
  CString LogFilePath() const;

  // "Quorlex_log_" + day-month-year-hour-minute-second + ".txt".
  static CString FileName(const std::tm& local);

 private:
  bool WriteUtf16(std::u16string_view text);  // lock held

  FolderSource folder_;
  LocalClock clock_;
  mutable std::mutex mutex_;
  CFile file_;
  CString path_;
};
