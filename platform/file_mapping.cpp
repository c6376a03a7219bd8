/*
 * Holds one private read-only mmap view of a file, released on Unmap, on the next Map and on
 * destruction.
 */
#include "platform/file_mapping.h"

#include <sys/mman.h>

bool FileMapping::Map(int fd, uint64_t length) {
  Unmap();
  // mmap refuses a zero length, and a length beyond SIZE_MAX cannot be passed as size_t, so both
  // fail here.
  if (fd < 0 || length == 0 || length > static_cast<uint64_t>(SIZE_MAX)) return false;
  void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) return false;
  ::madvise(view, static_cast<size_t>(length), MADV_SEQUENTIAL);
  data_ = static_cast<const uint8_t*>(view);
  length_ = length;
  return true;
}

void FileMapping::Unmap() {
  if (data_ != nullptr) {
    ::munmap(const_cast<uint8_t*>(data_), static_cast<size_t>(length_));
    data_ = nullptr;
    length_ = 0;
  }
}
