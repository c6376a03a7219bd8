// The scratch files of the fuzz targets that need their input as files on disk.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/cstring.h"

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

}  // namespace fuzzing
