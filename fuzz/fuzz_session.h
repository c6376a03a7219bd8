// What every fuzz target does with one input: puts the bytes in a file, opens it
// the way the window does (Open, the parse worker, then a click on every object of
// the tree and the rows worker), all on the calling thread through the recording
// host. Whatever the bytes are, each step must end, in bounded time and memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/session_state.h"
#include "file_access/file_settings.h"
#include "file_access/format_probe.h"
#include "platform/cstring.h"
#include "tests/support/recording_host.h"
#include "viewer/session_steps.h"

namespace fuzzing {

// One scratch file per process, rewritten for every input. It lives in /dev/shm
// when there is one, so an input costs no disk write.
class InputFile {
 public:
  InputFile() {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = std::string(folder) + "/quorlex-fuzz-" + std::to_string(getpid()) + ".db";
  }
  ~InputFile() { unlink(path_.c_str()); }

  // The file's path after it has been given exactly `data`.
  CString Write(const uint8_t* data, size_t size) {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();  // the harness itself is broken: stop loudly
    for (size_t done = 0; done < size;) {
      const ssize_t wrote = write(fd, data + done, size - done);
      if (wrote <= 0) std::abort();
      done += static_cast<size_t>(wrote);
    }
    close(fd);
    return platform::Utf8ToUtf16(path_);
  }

 private:
  std::string path_;
};

// The recording host without its records of message boxes and log lines: a
// damaged file can raise one box per cell, and keeping each (with its transcript
// line) would cost more than reading the file. Boxes get the answer a user's
// first button gives.
class FuzzHost : public RecordingHost {
 public:
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override {
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  }
  void AppendLogLine(const CString&) override {}
};

// Open with `settings`, parse, then select every object under the four groups and
// run the rows worker for it, as clicks in the tree would.
inline void OpenParseAndLoadAll(const FileSettings& settings) {
  FuzzHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);
  for (const TreeItem group : host.Session().GroupItems) {
    if (group == kNoTreeItem) continue;
    for (const TreeItem item : host.Node(group).children) {
      host.SelectTreeItem(item);
      PrepareLoad(host, process, item);
      RunRowsWorker(host, process);
    }
  }
  ReleaseOpenFile(host.Session());
}

// The page size a format 3 header declares (offset 16, big-endian; 1 means
// 65536), or 512 when the input is too short to have one or it is 0.
inline int64_t DeclaredPageSize(const uint8_t* data, size_t size) {
  if (size < 18) return 512;
  const int64_t stored = (int64_t{data[16]} << 8) | data[17];
  if (stored == 1) return 65536;
  return stored == 0 ? 512 : stored;
}

}  // namespace fuzzing
