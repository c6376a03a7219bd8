// A read-only mapping of a whole file.
#pragma once

#include <cstdint>

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { Unmap(); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Maps `length` bytes of the open descriptor `fd` read-only. The mapping stays
  // valid after the descriptor is closed. Fails for an empty file.
  bool Map(int fd, uint64_t length);
  void Unmap();
  const uint8_t* data() const { return data_; }
  uint64_t length() const { return length_; }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
};
