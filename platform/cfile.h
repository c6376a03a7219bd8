// The file class: a thin owner of one POSIX file descriptor.
//
// Read-only opens are exclusive, as the database must be: the file is locked with
// `flock(LOCK_EX)` for as long as it is open, and an open fails when another process
// holds an flock or a POSIX record lock on it. Nothing here ever writes to a file
// opened read-only.
//
// Operating-system errors are not thrown: a failed read returns 0 bytes and a
// failed seek leaves the position, so a failing disk under a damaged file cannot end
// the process.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/cstring.h"

struct CFileStatus {
  std::time_t ctime = 0;
  std::time_t mtime = 0;
  std::time_t atime = 0;
  uint64_t size = 0;
  uint32_t attribute = 0;  // st_mode bits
  CString fullName;
};

class CFile {
 public:
  // Open flags, valued as the framework's file class values them.
  enum OpenFlags : uint32_t {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Flags 0 (modeRead): read-only, exclusive. Returns false when the file cannot be
  // opened or another process holds a lock on it.
  bool Open(const CString& path, uint32_t flags);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

  // Reads up to `count` bytes at the current position; returns how many were read.
  uint32_t Read(void* buffer, uint32_t count);
  // Writes all `count` bytes; returns false on failure.
  bool Write(const void* buffer, uint32_t count);
  // Returns the new position, or the old one when the seek failed.
  uint64_t Seek(int64_t offset, SeekPosition from);
  uint64_t SeekToEnd() { return Seek(0, end); }
  uint64_t GetPosition() const;
  uint64_t GetLength() const;

  static bool GetStatus(const CString& path, CFileStatus& status);

 private:
  int fd_ = -1;
};
