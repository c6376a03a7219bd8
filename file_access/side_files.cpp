/*
 * Serves the write-ahead log and rollback journal beside a database through Reader_SideFile, which
 * opens them read-only with a plain open. Files smaller than kCopyLimit are copied into memory at
 * open and their descriptor closed, so MemoryAt serves them in place. Larger ones keep the
 * descriptor and serve each request with pread through scratch. ReadSideFileHeader sorts a file
 * into empty, too short, unreadable or present before any parser reads header bytes.
 */
#include "file_access/side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Reads up to `count` bytes at `offset`; returns how many arrived.
uint64_t ReadFully(int fd, uint8_t* destination, uint64_t count, uint64_t offset) {
  uint64_t done = 0;
  while (done < count) {
    const uint64_t left = count - done;
    // Each pread asks for at most 1 GiB.
    const size_t chunk = left > (uint64_t{1} << 30) ? size_t{1} << 30 : static_cast<size_t>(left);
    const ssize_t got = ::pread(fd, destination + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 (end of file) or an error other than EINTR stops the loop and returns the
    // short count.
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

}  // namespace

Reader_SideFile::~Reader_SideFile() { Close(); }

bool Reader_SideFile::Open(CString file_path, uint32_t) {
  // Reopening drops any earlier copy or descriptor first.
  Close();
  const std::string native = platform::Utf16ToUtf8(file_path);
  // A path that does not convert is refused.
  if (native.empty()) return false;
  // Non-blocking, so that a pipe or device wearing a side file's name cannot hold the
  // open; it is refused below as not a regular file.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return false;
  }
  path = file_path;
  position = 0;
  size = static_cast<uint64_t>(st.st_size);
  if (size < kCopyLimit) {
    // A 0-byte file opens with a null data pointer and size 0, which ReadSideFileHeader reports as
    // Empty.
    if (size > 0) {
      copy_.reset(new (std::nothrow) uint8_t[size]);
      if (!copy_) {
        ::close(fd);
        return false;
      }
      // A file cut short while it is read keeps what arrived.
      size = ReadFully(fd, copy_.get(), size, 0);
      data = copy_.get();
    }
    ::close(fd);
    return true;
  }
  // With the descriptor kept, data stays null, so MemoryAt returns null and BytesAt reads through
  // ReadAt.
  fd_ = fd;
  return true;
}

bool Reader_SideFile::Read(void* destination, uint32_t count) {
  if (position > size || count > size - position) return false;
  // A zero-length read succeeds before any copy, even with no data.
  if (count == 0) return true;
  if (data != nullptr) {
    std::memcpy(destination, data + position, count);
    position += count;
    return true;
  }
  if (fd_ < 0) return false;
  // Scratch first: a file that shrank since the open yields a short read, which must
  // copy nothing.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[count]);
  if (!scratch || ReadFully(fd_, scratch.get(), count, position) != count) return false;
  std::memcpy(destination, scratch.get(), count);
  position += count;
  return true;
}

bool Reader_SideFile::Seek(uint64_t offset, int) {
  // Seeking to size itself is allowed here, unlike the in-memory file kinds; a zero-length Read
  // there succeeds.
  if (offset > size) return false;
  position = offset;
  return true;
}

uint64_t Reader_SideFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  copy_.reset();
  data = nullptr;
  // With size 0, a closed source refuses every nonzero read.
  size = 0;
  position = 0;
  return 0;
}

const uint8_t* Reader_SideFile::MemoryAt(uint64_t offset, uint64_t count) const {
  if (data == nullptr || offset > size || count > size - offset) return nullptr;
  return data + offset;
}

CString WriteAheadLogPath(const CString& database_path) { return database_path + u"-wal"; }

CString RollbackJournalPath(const CString& database_path) { return database_path + u"-journal"; }

std::unique_ptr<Reader> OpenSideFile(const CString& path) {
  auto source = std::make_unique<Reader_SideFile>();
  if (!source->Open(path, 0)) return nullptr;
  return source;
}

SideFiles OpenSideFilesFor(const CString& database_path) {
  SideFiles files;
  // Either member is null when its file is absent or not a regular file.
  files.write_ahead_log = OpenSideFile(WriteAheadLogPath(database_path));
  files.rollback_journal = OpenSideFile(RollbackJournalPath(database_path));
  return files;
}

SideFileHeader ReadSideFileHeader(Reader& file, uint32_t count, uint8_t* scratch) {
  if (file.size == 0) return {SideFileHeader::Empty, nullptr};
  // Size is checked before BytesAt, so a short file is reported as TooShort rather than
  // Unreadable.
  if (file.size < count) return {SideFileHeader::TooShort, nullptr};
  const uint8_t* bytes = file.BytesAt(0, count, scratch);
  if (bytes == nullptr) return {SideFileHeader::Unreadable, nullptr};
  return {SideFileHeader::Present, bytes};
}
