/*
 * Wraps a POSIX file descriptor as a file object. Open converts the UTF-16 path to UTF-8, opens
 * it, turns away directories and, for read-only opens, takes an exclusive non-blocking flock and
 * refuses a file with another process's record lock. Read, Write, Seek, GetPosition and GetLength
 * work on the held descriptor and give zero or false while none is held (fd_ below 0). Open and
 * the destructor call Close first, which drops the descriptor and its flock; GetStatus needs no
 * open file.
 */
#include "platform/cfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// True when any other process holds a POSIX record lock anywhere in the file.
bool HasForeignRecordLock(int fd) {
  // F_GETLK reports a lock that would block this write lock; this process's own record locks never
  // conflict, so only other processes' locks show.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  // A failed query counts as no foreign lock.
  if (fcntl(fd, F_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::Open(const CString& path, uint32_t flags) {
  Close();
  const std::string native = platform::Utf16ToUtf8(path);
  if (native.empty()) return false;
  const bool writable = (flags & (modeWrite | modeReadWrite)) != 0;
  // With both write bits set, modeReadWrite wins; O_CLOEXEC keeps the descriptor from child
  // processes.
  int oflags = O_CLOEXEC | (writable ? ((flags & modeReadWrite) ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    // modeNoTruncate keeps an existing file's contents.
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  int fd = ::open(native.c_str(), oflags, 0644);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (!writable) {
    // Exclusive read access: refuse a file that someone else has locked, and keep
    // others' locks out while it is open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || HasForeignRecordLock(fd)) {
      ::close(fd);
      return false;
    }
  }
  fd_ = fd;
  return true;
}

void CFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // also drops the flock
    fd_ = -1;
  }
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  if (fd_ < 0) return 0;
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  // A count below the one asked for means end of file or an error; the two are not told apart.
  while (done < count) {
    const ssize_t got = ::read(fd_, out + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool CFile::Write(const void* buffer, uint32_t count) {
  if (fd_ < 0) return false;
  const auto* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, in + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    // On failure, bytes already written stay in the file.
    if (put <= 0) return false;
    done += static_cast<uint32_t>(put);
  }
  return true;
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  if (fd_ < 0) return 0;
  const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // A failed seek gives the unchanged position, not an error.
  if (pos < 0) return GetPosition();
  return static_cast<uint64_t>(pos);
}

uint64_t CFile::GetPosition() const {
  if (fd_ < 0) return 0;
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

uint64_t CFile::GetLength() const {
  if (fd_ < 0) return 0;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool CFile::GetStatus(const CString& path, CFileStatus& status) {
  const std::string native = platform::Utf16ToUtf8(path);
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  status.ctime = st.st_ctime;
  status.mtime = st.st_mtime;
  status.atime = st.st_atime;
  status.size = static_cast<uint64_t>(st.st_size);
  status.attribute = st.st_mode;
  char resolved[PATH_MAX];
  // realpath resolves symbolic links to an absolute path; when it fails, the path is kept as
  // given.
  if (::realpath(native.c_str(), resolved) != nullptr) {
    status.fullName = platform::Utf8ToUtf16(resolved);
  } else {
    status.fullName = path;
  }
  return true;
}
