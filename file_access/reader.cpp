/*
 * Implements the four byte sources and the factory that picks among the file-reading ones. The
 * buffer, memory and mapped kinds keep their bytes addressable and route Read, Seek and MemoryAt
 * through shared helpers that take a pointer, a size and the source's position, so all three
 * refuse the same ranges. The disk kind instead re-checks the file's status on each request and
 * reads with pread through a scratch buffer. OpenReader tries buffer, then mapping, then disk, and
 * returns the first that opens.
 */
#include "file_access/reader.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

// File offsets beyond 4 GiB must reach pread whole.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets");

namespace {

// Threshold for the whole-file rule in MemoryRead: only sources smaller than this refuse a read as
// large as the file.
constexpr uint64_t k4GiB = uint64_t{1} << 32;

// The in-memory kinds share their read and seek rules.
bool MemoryRead(const uint8_t* bytes, uint64_t size, uint64_t& position, void* destination,
                uint32_t count) {
  // A source with no bytes fails every read.
  if (bytes == nullptr) return false;
  // Under 4 GiB a count equal to or above the size is refused even at position 0: size 100, count
  // 100 fails.
  if (size < k4GiB && count >= size) return false;
  // Checking position first keeps size - position from wrapping, and the subtraction avoids
  // overflow in position + count.
  if (position > size || count > size - position) return false;
  std::memcpy(destination, bytes + position, count);
  // The position moves only after a successful copy, so a failed read leaves both position and
  // destination as they were.
  position += count;
  return true;
}

bool MemorySeek(const uint8_t* bytes, uint64_t size, uint64_t& position, uint64_t offset) {
  // Seeking to the size itself fails: size 100, Seek(100) is refused.
  if (bytes == nullptr || offset >= size) return false;
  position = offset;
  return true;
}

const uint8_t* MemorySpan(const uint8_t* bytes, uint64_t size, uint64_t offset, uint64_t count) {
  // A count of 0 at offset equal to size yields a pointer one past the last byte.
  if (bytes == nullptr || offset > size || count > size - offset) return nullptr;
  return bytes + offset;
}

}  // namespace

// --- Reader_Buffer -----------------------------------------------------------------

bool Reader_Buffer::Open(CString file_path, uint32_t flags) {
  if (!file.Open(file_path, flags)) return false;
  position = 0;
  size = file.GetLength();
  // An empty or too-large file is closed so that the next kind in OpenReader can open it.
  if (size == 0 || size >= kMaxSize) {
    file.Close();
    return false;
  }
  try {
    // An allocation failure closes the file and fails the open, leaving the mapped kind to try.
    buffer_ = AllocateBlock(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    file.Close();
    return false;
  }
  // The cast cannot truncate, since size is below kMaxSize here.
  const uint32_t got = file.Read(buffer_.get(), static_cast<uint32_t>(size));
  file.Close();
  if (got != size) {
    // A file that shrank or failed while being read: serve what is there.
    size = got;
    // Nothing arrived: the buffer is released and the open fails.
    if (size == 0) {
      buffer_.reset();
      return false;
    }
  }
  // The data pointer is set only on success.
  data = buffer_.get();
  return true;
}

bool Reader_Buffer::Read(void* destination, uint32_t count) {
  return MemoryRead(data, size, position, destination, count);
}

// The origin argument is ignored; every seek counts from the start.
bool Reader_Buffer::Seek(uint64_t offset, int) { return MemorySeek(data, size, position, offset); }

const uint8_t* Reader_Buffer::MemoryAt(uint64_t offset, uint64_t count) const {
  return MemorySpan(data, size, offset, count);
}

// --- Reader_Memory -----------------------------------------------------------------

Reader_Memory::Reader_Memory(const uint8_t* bytes, uint64_t count) {
  // An empty source serves nothing, as a file the buffer kind refuses to open.
  data = count == 0 ? nullptr : bytes;
  // A null pointer with a nonzero count still yields size 0.
  size = data == nullptr ? 0 : count;
}

bool Reader_Memory::Open(CString, uint32_t) { return false; }

bool Reader_Memory::Read(void* destination, uint32_t count) {
  return MemoryRead(data, size, position, destination, count);
}

bool Reader_Memory::Seek(uint64_t offset, int) { return MemorySeek(data, size, position, offset); }

const uint8_t* Reader_Memory::MemoryAt(uint64_t offset, uint64_t count) const {
  return MemorySpan(data, size, offset, count);
}

// --- Reader_MemoryMapped -------------------------------------------------------------

bool Reader_MemoryMapped::Open(CString file_path, uint32_t flags) {
  if (!file.Open(file_path, flags)) return false;
  file.Seek(0, CFile::begin);
  position = 0;
  path = file_path;
  size = file.GetLength();
  // The base data field stays null for this kind; its bytes are reached only through mapping_. A
  // failed map closes the file so the disk kind can open it.
  if (!mapping_.Map(file.Handle(), size)) {
    file.Close();
    return false;
  }
  // The descriptor stays open, and with it the exclusive lock, for as long as the
  // view exists: the file stays closed to other processes while its bytes are served.
  return true;
}

bool Reader_MemoryMapped::Read(void* destination, uint32_t count) {
  return MemoryRead(mapping_.data(), size, position, destination, count);
}

bool Reader_MemoryMapped::Seek(uint64_t offset, int) {
  return MemorySeek(mapping_.data(), size, position, offset);
}

const uint8_t* Reader_MemoryMapped::MemoryAt(uint64_t offset, uint64_t count) const {
  return MemorySpan(mapping_.data(), size, offset, count);
}

// --- Reader_Disk -------------------------------------------------------------------

bool Reader_Disk::Open(CString file_path, uint32_t flags) {
  if (!file.Open(file_path, flags)) return false;
  file.Seek(0, CFile::begin);
  position = 0;
  path = file_path;
  size = file.GetLength();
  // The status fetched here is refreshed on every later Read and Seek.
  if (!CFile::GetStatus(path, status)) {
    file.Close();
    return false;
  }
  return true;
}

bool Reader_Disk::Read(void* destination, uint32_t count) {
  // A path that no longer answers GetStatus fails the read before any bytes are fetched.
  if (!file.IsOpen() || !CFile::GetStatus(path, status)) return false;
  if (position > size || count > size - position) return false;
  // A short read (a file cut short since it was opened) copies nothing.
  const bool read = ReadThroughScratch(destination, count, [&](uint8_t* scratch) {
    uint32_t done = 0;
    // pread may return fewer bytes than asked, so the loop resumes at the next offset; EINTR is
    // retried, while 0 (end of file) or an error discards the scratch.
    while (done < count) {
      const ssize_t got = ::pread(file.Handle(), scratch + done, count - done,
                                  static_cast<off_t>(position + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<uint32_t>(got);
    }
    return true;
  });
  if (!read) return false;
  position += count;
  return true;
}

bool Reader_Disk::Seek(uint64_t offset, int) {
  if (!file.IsOpen() || !CFile::GetStatus(path, status)) return false;
  // Any offset is accepted, even past size; a Read there then fails its bounds check.
  position = offset;
  return true;
}

uint64_t Reader_Disk::Close() {
  file.Close();
  return 0;
}

// --- factory -------------------------------------------------------------------------

std::unique_ptr<Reader> OpenReader(const CString& path) {
  // The order sets preference; each kind that fails has already closed its file before the next
  // opens it.
  std::unique_ptr<Reader> source = std::make_unique<Reader_Buffer>();
  if (source->Open(path, 0)) return source;
  source = std::make_unique<Reader_MemoryMapped>();
  if (source->Open(path, 0)) return source;
  source = std::make_unique<Reader_Disk>();
  if (source->Open(path, 0)) return source;
  return nullptr;
}
