/*
 * Writes an output file under a hidden name in the target's folder and moves it into place only
 * when the write is complete. Open checks the path and creates a uniquely named part file; stream
 * wraps its descriptor on first use; Commit flushes, syncs, checks the target again, renames the
 * part file over it and syncs the folder. Discard closes and deletes the part file and any
 * journal, wal or shm files beside it. A failed Commit discards.
 */
#include "export/atomic_output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// For example, "out/r.db" gives "out", "r.db" gives "." and "/r.db" gives "/".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Comparing device and inode catches a link or another spelling of an input's path.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Returns an empty string when the target may be written, else the reason. lstat comes first, so
// only a truly missing target passes at once, while a dangling link still needs force. stat
// follows links to compare against inputs and folders.
std::string CheckOutputPath(const std::string& target, const std::vector<std::string>& inputs,
                            bool force) {
  if (target.empty()) return "no output file is named";
  struct stat link_status {};
  if (::lstat(target.c_str(), &link_status) != 0) {
    if (errno == ENOENT) return {};
    return "the output file cannot be examined: " + ErrorText(errno);
  }
  struct stat status {};
  const bool resolves = ::stat(target.c_str(), &status) == 0;
  if (resolves) {
    for (const std::string& input : inputs) {
      struct stat input_status {};
      if (::stat(input.c_str(), &input_status) == 0 && SameFile(status, input_status))
        return "the output file is the input file " + input;
    }
    if (S_ISDIR(status.st_mode)) return "the output path is a folder";
  }
  if (!force) return "the output file exists (force replaces it)";
  return {};
}

bool AtomicOutputFile::Open(const std::string& target, const std::vector<std::string>& inputs,
                            bool force, std::string& error) {
  Discard();
  error = CheckOutputPath(target, inputs, force);
  if (!error.empty()) return false;
  target_ = target;
  inputs_ = inputs;
  force_ = force;
  // The pid, a random value and this counter make each candidate name distinct. O_EXCL turns a
  // clash into EEXIST, which is retried up to 100 times; any other error stops at once.
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  // For example, "out/r.db" gives "out/.r.db.part-", so the rename stays inside one folder.
  const std::string stem = FolderOf(target) + "/." + BaseOf(target) + ".part-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%ld-%08x-%u", static_cast<long>(::getpid()), random(),
                  counter.fetch_add(1));
    std::string candidate = stem + suffix;
    fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_path_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) {
      error = "cannot create a file beside " + target + ": " + ErrorText(errno);
      return false;
    }
  }
  error = "cannot find a free temporary name beside " + target;
  return false;
}

std::FILE* AtomicOutputFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = ::fdopen(fd_, "wb");
  }
  return stream_;
}

// fclose also closes the descriptor the stream owns, so fd_ is only reset here.
void AtomicOutputFile::ReleaseHandle() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    fd_ = -1;
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool AtomicOutputFile::Commit(std::string& error) {
  if (temp_path_.empty()) {
    error = "no output file is open";
    return false;
  }
  bool ok = true;
  if (stream_ != nullptr) ok = std::fflush(stream_) == 0;
  // With no descriptor held, the part file is reopened read-only so fsync still has one.
  if (ok && fd_ < 0) fd_ = ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (ok && fd_ >= 0) ok = ::fsync(fd_) == 0;
  if (!ok) error = "cannot write " + temp_path_ + ": " + ErrorText(errno);
  ReleaseHandle();
  if (ok) {
    // The target may have changed while the file was written.
    error = CheckOutputPath(target_, inputs_, force_);
    ok = error.empty();
  }
  if (ok) {
    int renamed = -1;
    // Without force, RENAME_NOREPLACE refuses a target that appeared after the check. Other
    // failures fall through to a plain rename, which is also the only step when force is set.
    if (!force_) {
      renamed = ::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
      if (renamed != 0 && errno == EEXIST) {
        error = "the output file exists (force replaces it)";
        ok = false;
      }
    }
    if (ok && renamed != 0) renamed = ::rename(temp_path_.c_str(), target_.c_str());
    if (ok && renamed != 0) {
      error = "cannot rename " + temp_path_ + " to " + target_ + ": " + ErrorText(errno);
      ok = false;
    }
  }
  if (!ok) {
    Discard();
    return false;
  }
  // Clearing the name keeps a later Discard from deleting anything under it; the folder sync makes
  // the rename last.
  temp_path_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

void AtomicOutputFile::Discard() {
  ReleaseHandle();
  if (temp_path_.empty()) return;
  ::unlink(temp_path_.c_str());
  for (const char* side : {"-journal", "-wal", "-shm"}) ::unlink((temp_path_ + side).c_str());
  temp_path_.clear();
}
