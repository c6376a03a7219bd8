// A bounded view of one page of the file (or any byte range of it).
//
// Every read names an offset within the view; a read that would pass the view's end
// (or the file's) fails, leaves its destination untouched and is remembered, so the
// caller can say which page and offset could not be read. Multi-byte fields are
// decoded explicitly in the byte order the caller names; file bytes are never cast
// onto structures.
//
// The bytes come from the source's memory where it has them, else from one read
// into the view's own buffer. A range whose read fails is a view of no bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "file_access/reader.h"

class PageView {
 public:
  PageView() = default;
  // Bytes [begin, begin + length) of `source`, clamped to the file's end. `page`
  // is only reported with failures.
  PageView(Reader& source, uint64_t page, uint64_t begin, uint64_t length);

  uint64_t page() const { return page_; }
  uint64_t begin() const { return begin_; }
  // Bytes the view holds (fewer than asked where the file ends early).
  uint64_t size() const { return size_; }
  // The view's bytes; nullptr for an empty view.
  const uint8_t* data() const { return data_; }

  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }

  [[nodiscard]] bool U8(uint64_t offset, uint8_t& out);
  [[nodiscard]] bool BigEndian16(uint64_t offset, uint32_t& out);
  [[nodiscard]] bool BigEndian32(uint64_t offset, uint32_t& out);
  [[nodiscard]] bool LittleEndian16(uint64_t offset, uint32_t& out);
  [[nodiscard]] bool LittleEndian32(uint64_t offset, uint32_t& out);
  // Unsigned integer of 1 to 8 bytes.
  [[nodiscard]] bool BigEndian(uint64_t offset, unsigned width, uint64_t& out);
  [[nodiscard]] bool LittleEndian(uint64_t offset, unsigned width, uint64_t& out);
  // `count` bytes at `offset`, or nullptr (remembered as a failure).
  [[nodiscard]] const uint8_t* Bytes(uint64_t offset, uint64_t count);

  // The first read that failed, as an offset within the view.
  bool failed() const { return failed_offset_.has_value(); }
  std::optional<uint64_t> failed_offset() const { return failed_offset_; }

 private:
  bool Fail(uint64_t offset) {
    if (!failed_offset_) failed_offset_ = offset;
    return false;
  }

  uint64_t page_ = 0;
  uint64_t begin_ = 0;
  uint64_t size_ = 0;
  const uint8_t* data_ = nullptr;
  std::vector<uint8_t> owned_;
  std::optional<uint64_t> failed_offset_;
};
