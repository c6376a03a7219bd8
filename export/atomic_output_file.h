// Output files that appear under their name only when complete.
//
// The bytes go to a new temporary file in the target's folder (same file system,
// so the final rename is atomic); Commit() flushes it to the disk and renames it
// over the target. Anything else (a failure, a stop, the object going away) removes
// the temporary file, so no half-written file ever stands under the chosen name.
//
// The target is refused when it is one of the input files, however it is reached
// (the same path, another path, a symbolic or hard link: compared by device and
// inode), when it is a folder, and when it exists and `force` is not given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Empty when `target` may be written; else why not.
std::string CheckOutputPath(const std::string& target, const std::vector<std::string>& inputs,
                            bool force);

class AtomicOutputFile {
 public:
  AtomicOutputFile() = default;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
  ~AtomicOutputFile() { Discard(); }

  // Checks the target and creates the temporary file. False with `error` set when
  // the target is refused or the file cannot be created.
  bool Open(const std::string& target, const std::vector<std::string>& inputs, bool force,
            std::string& error);

  const std::string& temp_path() const { return temp_path_; }
  const std::string& target() const { return target_; }

  // A C stream on the temporary file, for writers that write bytes themselves.
  std::FILE* stream();
  // Closes this object's handle on the temporary file, for a writer that opens it
  // by its path (the database engine); the file stays until Commit or Discard.
  void ReleaseHandle();

  // Flushes the temporary file to the disk and renames it over the target (which
  // is checked again first). False with `error` set when that fails; the temporary
  // file is then removed.
  bool Commit(std::string& error);
  // Removes the temporary file (and any side file an engine left beside it).
  void Discard();

 private:
  std::string target_;
  std::string temp_path_;
  std::vector<std::string> inputs_;
  bool force_ = false;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};
