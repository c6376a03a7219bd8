// Byte sources: the only way the program reads a database file.
//
// A source opens one file read-only and answers two requests: move to an offset,
// hand over the next n bytes. Three kinds read files; `OpenReader` picks the fastest
// one that works for the file:
//
//   kind                  when                               reads served from
//   Reader_Buffer         0 < size < 150,000,000 bytes       one heap copy of the file
//   Reader_MemoryMapped   the file can be mapped             the mapped view
//   Reader_Disk           anything else that opens           pread per request
//
// Contract shared by all kinds:
// - positions and sizes are unsigned 64-bit; Seek always counts from the start;
// - a Read that fails copies nothing and leaves the position where it was, so the
//   destination keeps what it held (callers start their destinations zeroed);
// - a Read that would pass the end of the file fails;
// - the in-memory kinds also refuse a Read of as many bytes as the whole file (or
//   more) and a Seek to `size` or beyond.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/cfile.h"
#include "platform/cstring.h"
#include "platform/file_mapping.h"
#include "platform/large_block.h"

// Has `fill` write `count` bytes into scratch and copies them to `destination` only
// when it succeeds, so that a read failing part way (a short read, a piece of a
// gathered read) leaves the destination as it was. Small reads, the parsers' usual,
// stay off the heap; false, copying nothing, when a large one's scratch cannot be had.
template <typename Fill>
[[nodiscard]] bool ReadThroughScratch(void* destination, uint32_t count, Fill&& fill) {
  uint8_t small[4096];
  std::unique_ptr<uint8_t[]> large;
  uint8_t* scratch = small;
  if (count > sizeof small) {
    large.reset(new (std::nothrow) uint8_t[count]);
    if (!large) return false;
    scratch = large.get();
  }
  if (!fill(scratch)) return false;
  std::memcpy(destination, scratch, count);
  return true;
}

class Reader {
 public:
  Reader() = default;
  virtual ~Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Every result that says whether bytes were served must be looked at: a caller
  // that goes on after a failed read works on what its destination held before.
  [[nodiscard]] virtual bool Read(void* destination, uint32_t count) = 0;
  [[nodiscard]] virtual bool Seek(uint64_t offset, int origin = 0) = 0;
  // Sources that are handed their bytes open nothing: false.
  [[nodiscard]] virtual bool Open(CString file_path, uint32_t flags) {
    (void)file_path;
    (void)flags;
    return false;
  }
  virtual uint64_t GetPosition() { return 0; }
  virtual uint64_t Close() { return 0; }

  // The file's bytes [offset, offset + count) when they are in memory and lie
  // wholly inside the file; nullptr for the on-demand source or a range that does
  // not fit. Lets bulk scans (the probe's signature search) avoid a copy per byte.
  [[nodiscard]] virtual const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const {
    (void)offset;
    (void)count;
    return nullptr;
  }

  // Reads at an absolute offset: Seek then Read. False when either fails.
  [[nodiscard]] bool ReadAt(uint64_t offset, void* destination, uint32_t count) {
    return Seek(offset) && Read(destination, count);
  }

  // `count` bytes at `offset`: in place when the source holds them in memory, else
  // copied into `scratch` (at least `count` bytes). Null when the source fails.
  [[nodiscard]] const uint8_t* BytesAt(uint64_t offset, uint32_t count, uint8_t* scratch) {
    if (const uint8_t* memory = MemoryAt(offset, count); memory != nullptr) return memory;
    return ReadAt(offset, scratch, count) ? scratch : nullptr;
  }

  uint64_t position = 0;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  CFile file;
  CString path;
  CFileStatus status;
};

// The whole file in one heap buffer; the file is closed once it has been read.
// The buffer is a large block (platform/large_block.h): filled by one read, it
// would otherwise take a page fault for every 4 KiB, which costs more than the
// copy itself.
class Reader_Buffer final : public Reader {
 public:
  static constexpr uint64_t kMaxSize = 150'000'000;  // decimal, exclusive

  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  [[nodiscard]] bool Open(CString file_path, uint32_t flags) override;
  uint64_t GetPosition() override { return position; }
  [[nodiscard]] const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const override;

 private:
  Block buffer_;
};

// The file mapped read-only; the descriptor (and its lock) is kept with the view.
class Reader_MemoryMapped final : public Reader {
 public:
  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  [[nodiscard]] bool Open(CString file_path, uint32_t flags) override;
  uint64_t GetPosition() override { return position; }
  [[nodiscard]] const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const override;

 private:
  FileMapping mapping_;
};

// Bytes already in memory, held by the caller for the source's life: a database
// handed over as bytes rather than as a file (fuzzing, benchmarks). Served under the
// buffer kind's rules, so that a read of them behaves as the read of a file of the
// same bytes. Opens nothing; `Open` fails.
class Reader_Memory final : public Reader {
 public:
  Reader_Memory(const uint8_t* bytes, uint64_t count);

  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  [[nodiscard]] bool Open(CString file_path, uint32_t flags) override;
  uint64_t GetPosition() override { return position; }
  [[nodiscard]] const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const override;
};

// Plain reads on demand; the file stays open (and locked) for the source's life.
// Each request first checks that the file is still reachable under its path.
class Reader_Disk final : public Reader {
 public:
  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  [[nodiscard]] bool Open(CString file_path, uint32_t flags) override;
  uint64_t GetPosition() override { return position; }
  uint64_t Close() override;
};

// Opens `path` with the first kind that accepts it (buffer, mapped, disk), with
// the open flags 0: read-only and exclusive. Null when none can open the file.
std::unique_ptr<Reader> OpenReader(const CString& path);
