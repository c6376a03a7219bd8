// One running copy per machine: an exclusive flock on a lock file, held for the
// life of the process and released by the system when the process ends, however it
// ends.
//
// The descriptor is close-on-exec, so programs the viewer starts (a browser) never
// keep the lock alive after it.
#pragma once

#include <string>

class SingleInstanceLock {
 public:
  // Takes the lock on `lock_path` (created when missing). The default path is the
  // machine-wide one, shared by every user.
  explicit SingleInstanceLock(const std::string& lock_path = DefaultLockPath());
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when another process holds the lock. A lock file that cannot be opened
  // at all does not stop the program: it then counts as not held.
  bool AnotherInstanceRunning() const { return another_running_; }

  static std::string DefaultLockPath();

 private:
  int fd_ = -1;
  bool another_running_ = false;
};
