// What every fuzz target does with one input: puts the bytes in a file (and, for
// some targets, a side file beside it), opens it the way the window does (Open, the parse worker, then a click on every object of
// the tree and the rows worker), all on the calling thread through the recording
// host. Whatever the bytes are, each step must end, in bounded time and memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/session_state.h"
#include "file_access/file_settings.h"
#include "file_access/format_probe.h"
#include "platform/cstring.h"
#include "tests/support/recording_host.h"
#include "session/database_source.h"
#include "viewer/session_steps.h"

namespace fuzzing {

// One scratch file per process, rewritten for every input, and the side files
// beside it. It lives in /dev/shm when there is one, so an input costs no disk write.
class InputFile {
 public:
  InputFile() {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = std::string(folder) + "/quorlex-fuzz-" + std::to_string(getpid()) + ".db";
  }
  ~InputFile() {
    unlink(path_.c_str());
    for (const char* suffix : kSideSuffixes) unlink((path_ + suffix).c_str());
  }

  // The file's path after it has been given exactly `data`. Side files of an earlier
  // input are removed, so that each input is read with the side files it gives.
  CString Write(const uint8_t* data, size_t size) {
    for (const char* suffix : kSideSuffixes) unlink((path_ + suffix).c_str());
    WriteFile(path_, data, size);
    return platform::Utf8ToUtf16(path_);
  }

  // Puts `data` beside the file as the side file `suffix` ("-wal" or "-journal");
  // call after Write.
  void WriteSide(const char* suffix, const uint8_t* data, size_t size) {
    WriteFile(path_ + suffix, data, size);
  }

 private:
  static constexpr const char* kSideSuffixes[] = {"-wal", "-journal"};

  static void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();  // the harness itself is broken: stop loudly
    for (size_t done = 0; done < size;) {
      const ssize_t wrote = write(fd, data + done, size - done);
      if (wrote <= 0) std::abort();
      done += static_cast<size_t>(wrote);
    }
    close(fd);
  }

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

// Reads every page image the session keeps as evidence from its side file, as the
// recovery of rows will.
inline void ReadEvidence(const SideFileEvidence& evidence) {
  std::vector<uint8_t> image;
  for (const EvidencePage& page : evidence.pages) {
    Reader* source = evidence.SourceOf(page);
    if (source == nullptr) std::abort();  // a listed image without its file
    image.assign(evidence.PageSizeOf(page), 0);
    (void)source->ReadAt(page.data_offset, image.data(), static_cast<uint32_t>(image.size()));
  }
}

// Open with `settings`, parse, read the evidence, then select every object under
// the four groups and run the rows worker for it, as clicks in the tree would.
inline void OpenParseAndLoadAll(const FileSettings& settings) {
  FuzzHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);
  ReadEvidence(host.Session().Evidence);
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

// The page size a format 3 target reads `data` with: the header's own when it is a
// power of two from 512 to 32768, else 1024.
inline int64_t ForcedPageSize(const uint8_t* data, size_t size) {
  const int64_t declared = DeclaredPageSize(data, size);
  const bool usable = declared >= 512 && declared <= 32768 && (declared & (declared - 1)) == 0;
  return usable ? declared : 1024;
}

// `data` padded with zeros to whole pages (at least one), so the size check does
// not end most inputs before the pages are read.
inline std::vector<uint8_t> PaddedToPages(const uint8_t* data, size_t size, int64_t page_size) {
  std::vector<uint8_t> padded(data, data + size);
  const size_t page = static_cast<size_t>(page_size);
  padded.resize((size + page - 1) / page * page);
  if (padded.empty()) padded.resize(page);
  return padded;
}

// The settings a forced format 3 read of `data` gets: offset 0, ForcedPageSize, and
// the encoding byte (offset 59) picking the branch: 2 is UTF-16, anything else UTF-8.
inline FileSettings Format3Settings(const CString& path, const uint8_t* data, size_t size) {
  FileSettings settings;
  settings.DatabasePath = path;
  settings.FormatVersion = 2;
  settings.SignatureOffset = 0;
  settings.PageSize = ForcedPageSize(data, size);
  const bool utf16 = size > 59 && data[59] == 2;
  settings.TextIsUtf16 = utf16;
  settings.TextIsUtf8 = !utf16;
  return settings;
}

}  // namespace fuzzing
