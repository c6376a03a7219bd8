// The files a database engine keeps beside a database: its write-ahead log
// (`NAME-wal`) and its rollback journal (`NAME-journal`).
//
// They are opened differently from the database itself. The database is opened
// exclusively (see platform/cfile.h); a side file is opened read-only and without any
// lock, because the program that writes it may still hold it open, and taking a lock
// on it could get in that program's way while refusing on its locks would hide exactly
// the evidence the viewer wants to show. Nothing here ever writes to a side file, and
// the shared-memory index beside a log (`NAME-shm`) is never opened: it is a cache the
// engine rebuilds from the log, not evidence.
//
// A side file is read once when it is opened (up to Reader_SideFile::kCopyLimit
// bytes), so that a writer that truncates or rewrites it afterwards cannot change the
// bytes under a parse half done. Larger side files are read on demand with pread.
// Neither kind maps the file: a mapped file that another process truncates ends the
// reading process on its next access.
#pragma once

#include <cstdint>
#include <memory>

#include "file_access/reader.h"

// A side file, read-only and unlocked. Unlike the database sources it accepts an
// empty file (size 0) so that "present but empty" can be told from "absent".
// Reads follow the shared contract: a Read that would pass the end fails and copies
// nothing; Seek accepts offsets up to and including `size`.
class Reader_SideFile final : public Reader {
 public:
  static constexpr uint64_t kCopyLimit = 150'000'000;  // bytes, exclusive

  ~Reader_SideFile() override;

  // `flags` are ignored: the open is always read-only and takes no lock. Fails for
  // a missing file, a folder, or anything that is not a regular file.
  [[nodiscard]] bool Open(CString file_path, uint32_t flags) override;
  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  uint64_t GetPosition() override { return position; }
  uint64_t Close() override;
  [[nodiscard]] const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const override;

  // True when the whole file was copied at Open.
  bool copied() const { return data != nullptr; }

 private:
  std::unique_ptr<uint8_t[]> copy_;
  int fd_ = -1;  // kept only when the file is read on demand
};

// `database_path` + "-wal" and `database_path` + "-journal".
CString WriteAheadLogPath(const CString& database_path);
CString RollbackJournalPath(const CString& database_path);

// Opens the side file at `path`; null when there is none.
std::unique_ptr<Reader> OpenSideFile(const CString& path);

// Both side files of one database; each null when absent.
struct SideFiles {
  std::unique_ptr<Reader> write_ahead_log;
  std::unique_ptr<Reader> rollback_journal;
};
SideFiles OpenSideFilesFor(const CString& database_path);

// The fixed header at the start of a side file: `bytes` (in place, or copied into
// the caller's `scratch` of `count` bytes) when `state` is Present, else null. Both
// side files tell an empty file, a file too short for the header and a source that
// failed apart before they read a field.
struct SideFileHeader {
  enum State : uint8_t { Empty, TooShort, Unreadable, Present } state;
  const uint8_t* bytes;
};
[[nodiscard]] SideFileHeader ReadSideFileHeader(Reader& file, uint32_t count, uint8_t* scratch);

// The same for a reader whose status names the three states that are not Present
// alike (Empty, TooShort, Unreadable): the header's bytes, or null with `status`
// set to the state's.
template <typename Status>
[[nodiscard]] const uint8_t* ReadSideFileHeader(Reader& file, uint32_t count, uint8_t* scratch, Status& status) {
  const SideFileHeader header = ReadSideFileHeader(file, count, scratch);
  switch (header.state) {
    case SideFileHeader::Present:
      return header.bytes;
    case SideFileHeader::Empty:
      status = Status::Empty;
      break;
    case SideFileHeader::TooShort:
      status = Status::TooShort;
      break;
    case SideFileHeader::Unreadable:
      status = Status::Unreadable;
      break;
  }
  return nullptr;
}
