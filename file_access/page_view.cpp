/*
 * Gives bounds-checked reads of one range of a Reader. The constructor clips the range to the
 * file, then either points at memory the source exposes or copies the range once into its own
 * buffer. Every accessor then reads at offsets relative to the range's start. Each accessor checks
 * Has before touching data_ and on failure returns through Fail with the offset, so a view left
 * empty fails every read.
 */
#include "file_access/page_view.h"

#include <algorithm>
#include <limits>

#include "file_access/byte_order.h"

PageView::PageView(Reader& source, uint64_t page, uint64_t begin, uint64_t length)
    : page_(page), begin_(begin) {
  // A range starting at or past the end is empty; otherwise it is cut at the file's end, so begin
  // 900 and length 200 in a 1000-byte file leave 100 bytes.
  const uint64_t available = begin < source.size ? std::min(length, source.size - begin) : 0;
  if (available == 0) return;
  // A non-null MemoryAt result is read in place with nothing copied, so the view's bytes are valid
  // only as long as that memory is.
  if (const uint8_t* memory = source.MemoryAt(begin, available); memory != nullptr) {
    data_ = memory;
    size_ = available;
    return;
  }
  // One read into the view's own buffer; a range too long for one read, or a read
  // that fails, leaves the view empty and every read of it failing.
  if (available > std::numeric_limits<uint32_t>::max()) return;
  owned_.assign(static_cast<size_t>(available), 0);
  if (!source.ReadAt(begin, owned_.data(), static_cast<uint32_t>(available))) {
    owned_.clear();
    return;
  }
  data_ = owned_.data();
  size_ = available;
}

bool PageView::U8(uint64_t offset, uint8_t& out) {
  if (!Has(offset, 1)) return Fail(offset);
  out = data_[offset];
  return true;
}

bool PageView::BigEndian(uint64_t offset, unsigned width, uint64_t& out) {
  // Width is limited to 1 through 8 because byte_order assembles at most eight bytes into a
  // uint64_t.
  if (width == 0 || width > 8 || !Has(offset, width)) return Fail(offset);
  out = byte_order::BigEndian(data_ + offset, width);
  return true;
}

bool PageView::LittleEndian(uint64_t offset, unsigned width, uint64_t& out) {
  if (width == 0 || width > 8 || !Has(offset, width)) return Fail(offset);
  out = byte_order::LittleEndian(data_ + offset, width);
  return true;
}

// The two- and four-byte readers go through the width form, and their values always fit in 32
// bits.
bool PageView::BigEndian16(uint64_t offset, uint32_t& out) {
  uint64_t value = 0;
  if (!BigEndian(offset, 2, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool PageView::BigEndian32(uint64_t offset, uint32_t& out) {
  uint64_t value = 0;
  if (!BigEndian(offset, 4, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool PageView::LittleEndian16(uint64_t offset, uint32_t& out) {
  uint64_t value = 0;
  if (!LittleEndian(offset, 2, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

bool PageView::LittleEndian32(uint64_t offset, uint32_t& out) {
  uint64_t value = 0;
  if (!LittleEndian(offset, 4, value)) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

// Returns a pointer into the view's storage (its own buffer or the source's memory), valid only
// while that storage is. When the count runs past the view, it returns nullptr after Fail.
const uint8_t* PageView::Bytes(uint64_t offset, uint64_t count) {
  if (!Has(offset, count)) {
    Fail(offset);
    return nullptr;
  }
  return data_ + offset;
}
