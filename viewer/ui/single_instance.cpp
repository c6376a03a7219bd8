#include "viewer/ui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kLockName[] = "QUORLEXRECV_EXE_RUNNING1";

// Opens the lock file read-only, creating it when missing. An existing file is
// opened without O_CREAT: in a sticky shared folder the system may refuse O_CREAT
// on another user's file. Symbolic links are not followed.
int OpenLockFile(const std::string& path) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      // Readable by every user whatever the umask, so all of them lock the same file.
      ::fchmod(fd, 0644);
      return fd;
    }
    if (errno != EEXIST) return -1;
    // Another process created it between the two opens: open it again.
  }
  return -1;
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const std::string& lock_path) {
  fd_ = OpenLockFile(lock_path);
  if (fd_ < 0) return;
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return;
  another_running_ = (errno == EWOULDBLOCK);
  ::close(fd_);
  fd_ = -1;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SingleInstanceLock::DefaultLockPath() {
  // The lock folder when the system has a shared one (sticky and writable by all),
  // which no cleaner ages out; the temporary folder otherwise. The choice depends on
  // the folder alone, so every user arrives at the same file.
  struct stat folder {};
  const bool shared_lock_folder = ::stat("/run/lock", &folder) == 0 && S_ISDIR(folder.st_mode) &&
                                  (folder.st_mode & 01777) == 01777;
  return std::string(shared_lock_folder ? "/run/lock/" : "/tmp/") + kLockName + ".lock";
}
