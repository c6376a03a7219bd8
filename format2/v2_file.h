// Bounded access to the pages, cells and payloads of a format 2.1 database (layout
// in v2_layout.h).
//
// Every read is checked against the file before it is made; what lies outside, or
// cannot be read, reads as zeros. Chains taken from the file end: a page's cell chain at the offset
// 0, at an offset whose cell header does not fit in the page, or at an offset
// already seen on that page; an overflow chain at the page 0, at a page outside the
// database, at a page already seen in that chain, or when the data is complete.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "format2/v2_layout.h"

// One cell of a page's chain: where it lies and its header.
struct V2Cell {
  uint16_t offset = 0;  // within the page
  V2CellHeader header;
};

// A table row's payload: its key and as many of its data bytes as could be read.
struct V2Payload {
  std::array<uint8_t, v2::kRowKeySize> key{};
  std::string data;
};

class V2File {
 public:
  // The database that begins `base` bytes into `source`; reads the byte-order magic.
  // A null source gives a database without pages.
  V2File(Reader* source, uint64_t base);

  uint64_t page_count() const { return page_count_; }
  v2::ByteOrder byte_order() const { return byte_order_; }
  bool IsPage(uint64_t page) const { return page >= 1 && page <= page_count_; }

  // Bytes [offset, offset + count) of the database. False, and the destination
  // left as it was, when they do not lie wholly inside the file.
  [[nodiscard]] bool Read(uint64_t offset, void* destination, uint32_t count) const;

  // The whole page; zeros for a number outside the database.
  std::array<uint8_t, v2::kPageSize> ReadPage(uint32_t page) const;
  V2PageHeader ReadPageHeader(uint32_t page) const;

  // The cells of `page_bytes` from `first_cell` on, following the next-cell offsets.
  std::vector<V2Cell> CellChain(const uint8_t* page_bytes, uint16_t first_cell) const;

  // Key and data of the cell at `cell.offset` of `page_bytes`: the local bytes,
  // then the overflow chain. The data is shorter than the data size when the
  // chain breaks off; it is empty for a negative data size.
  V2Payload ReadPayload(const uint8_t* page_bytes, const V2Cell& cell) const;

 private:
  uint64_t PageStart(uint32_t page) const { return base_ + (page - 1ull) * v2::kPageSize; }

  Reader* source_ = nullptr;
  uint64_t base_ = 0;
  uint64_t file_size_ = 0;
  uint64_t page_count_ = 0;
  v2::ByteOrder byte_order_ = v2::ByteOrder::Little;
};
