// The on-disk layout of a format 2.1 database, as far as this parser reads it.
//
// The database begins where its signature stands (the session's SignatureOffset);
// every offset below counts from there. Pages are 1024 bytes; page n (1-based)
// begins at (n - 1) * 1024. Page 1 holds the file header, page 2 is the root of the
// schema table.
//
// File header (page 1):
//
//   offset  width  meaning
//   0       48     "** This file contains an SQLite 2.1 database **" and a zero byte
//   48      4      byte-order magic 0xdae37528, written in the byte order of the
//                  machine that created the file: read least significant byte
//                  first it is 0xdae37528 for a little-endian file, 0x2875e3da for a
//                  big-endian one
//
// The b-tree integers (page header, cell header, overflow page numbers) follow the
// byte order the magic names. A magic that is neither value is read as
// little-endian, the common case.
//
// Page header, the first 8 bytes of every b-tree page:
//
//   offset  width  meaning
//   0       4      right child page number, 0 on a leaf
//   4       2      offset of the first cell within the page, 0 when the page is empty
//   6       2      offset of the first free block
//
// Cell, at a page offset given by the page header or the previous cell:
//
//   offset  width  meaning
//   0       4      left child page number, 0 on a leaf
//   4       2      key size (low 16 bits)
//   6       2      offset of the next cell in key order, 0 after the last
//   8       1      key size high byte
//   9       1      data size high byte, a signed 8-bit value
//   10      2      data size (low 16 bits): data size = high * 65536 + low
//   12      4      key of a table row: the row number, most significant byte first,
//                  with its sign bit inverted (so that keys sort as bytes)
//   16      232    the first (up to) 232 data bytes: key and data share 236 local bytes
//   248     4      when key and data exceed 236 bytes: the first overflow page number
//
// Overflow page:
//
//   offset  width  meaning
//   0       4      next overflow page number, 0 on the last page of the chain
//   4       1020   payload bytes, in chain order
#pragma once

#include <cstdint>

// A b-tree page's header, decoded (the table "Page header" above).
struct V2PageHeader {
  uint32_t right_child = 0;
  uint16_t first_cell = 0;
  uint16_t first_free = 0;
};

// A cell's first 12 bytes, decoded (the table "Cell" above).
struct V2CellHeader {
  uint32_t left_child = 0;
  uint16_t key_size = 0;
  uint16_t next_cell = 0;
  uint8_t key_size_high = 0;
  uint8_t data_size_high = 0;
  uint16_t data_size = 0;
};

namespace v2 {

inline constexpr uint64_t kPageSize = 1024;
inline constexpr uint32_t kSchemaRootPage = 2;

inline constexpr uint64_t kMagicOffset = 48;
inline constexpr uint32_t kMagic = 0xdae37528;
inline constexpr uint32_t kMagicSwapped = 0x2875e3da;

inline constexpr uint32_t kPageHeaderSize = 8;
inline constexpr uint32_t kCellHeaderSize = 12;
inline constexpr uint32_t kRowKeySize = 4;
inline constexpr uint32_t kLocalPayload = 236;
inline constexpr uint32_t kLocalRowData = kLocalPayload - kRowKeySize;               // 232
inline constexpr uint32_t kRowDataOffset = kCellHeaderSize + kRowKeySize;            // 16
inline constexpr uint32_t kOverflowPointerOffset = kCellHeaderSize + kLocalPayload;  // 248
inline constexpr uint32_t kOverflowHeaderSize = 4;
inline constexpr uint32_t kOverflowPayload = kPageSize - kOverflowHeaderSize;        // 1020

enum class ByteOrder { Little, Big };

inline uint16_t Get16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::Little ? static_cast<uint16_t>(p[0] | p[1] << 8)
                                    : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t Get32(const uint8_t* p, ByteOrder order) {
  const uint32_t b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
  return order == ByteOrder::Little ? (b0 | b1 << 8 | b2 << 16 | b3 << 24)
                                    : (b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

// The byte order named by the 4 magic bytes at offset 48.
inline ByteOrder ByteOrderOfMagic(const uint8_t magic[4]) {
  return Get32(magic, ByteOrder::Little) == kMagicSwapped ? ByteOrder::Big : ByteOrder::Little;
}

inline V2PageHeader DecodePageHeader(const uint8_t bytes[kPageHeaderSize], ByteOrder order) {
  V2PageHeader header;
  header.right_child = Get32(bytes, order);
  header.first_cell = Get16(bytes + 4, order);
  header.first_free = Get16(bytes + 6, order);
  return header;
}

inline V2CellHeader DecodeCellHeader(const uint8_t bytes[kCellHeaderSize], ByteOrder order) {
  V2CellHeader header;
  header.left_child = Get32(bytes, order);
  header.key_size = Get16(bytes + 4, order);
  header.next_cell = Get16(bytes + 6, order);
  header.key_size_high = bytes[8];
  header.data_size_high = bytes[9];
  header.data_size = Get16(bytes + 10, order);
  return header;
}

// Data size of a cell; negative when the high byte has its sign bit set, which no
// sound cell has.
inline int64_t DataSize(const V2CellHeader& header) {
  return static_cast<int64_t>(static_cast<int8_t>(header.data_size_high)) * 65536 +
         header.data_size;
}

// The row number held by a table row's 4-byte key.
inline int32_t RowNumberOfKey(const uint8_t key[kRowKeySize]) {
  const uint32_t stored = Get32(key, ByteOrder::Big) ^ 0x80000000u;
  return static_cast<int32_t>(stored);
}

}  // namespace v2
