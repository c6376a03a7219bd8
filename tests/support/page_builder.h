// Builds format 3 database images byte by byte, so a test can show one damaged
// structure at a time.
//
// Typical use:
//
//   DatabaseImage image(1024, 3);                  // page size, page count
//   image.SetTextEncoding(1);
//   image.WriteBTreePage(1, kTableLeaf, {
//       TableLeafCell(1, SchemaRecord("table", "t", "t", 2, "CREATE TABLE t(a)"),
//                     image.usable_size())});
//   image.WriteBTreePage(2, kTableLeaf, {});
//   WriteBytes(dir / "x.db", image.Image());
//
// The encoders (varints, records, cells) are independent of the program's own
// readers on purpose: they follow the published file layout, so a test that builds
// with them checks the reader against the format rather than against itself.
//
// Everything is written as given: nothing is validated, which is the point of a
// builder for damaged files. Offsets are from the page start (also on page 1, whose
// b-tree header begins at 100).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// b-tree page type bytes.
inline constexpr uint8_t kIndexInterior = 0x02;
inline constexpr uint8_t kTableInterior = 0x05;
inline constexpr uint8_t kIndexLeaf = 0x0A;
inline constexpr uint8_t kTableLeaf = 0x0D;

// --- encoders ------------------------------------------------------------------------

// The format's variable-length integer (1..9 bytes, big-endian groups of 7 bits,
// the ninth byte whole).
Bytes EncodeVarint(uint64_t value);

// One value of a record. The serial type is derived from the value unless
// `serial_type_override` is set (then the body is written as given).
struct RecordValue {
  enum class Kind { Null, Integer, Real, Text, Blob };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  Bytes body;  // text or blob bytes, already encoded
  bool override_serial_type = false;
  uint64_t serial_type_override = 0;

  static RecordValue Null() { return {}; }
  static RecordValue Int(int64_t v);
  static RecordValue Real(double v);
  static RecordValue Text(const std::string& utf8);        // UTF-8 body
  static RecordValue Utf16Text(const std::u16string& text, bool big_endian);
  static RecordValue Blob(const Bytes& bytes);
  // A value with an explicit serial type and body (for damaged records).
  static RecordValue Raw(uint64_t serial_type, const Bytes& body);
};

// Header-size varint, serial types, then bodies. Integers take the smallest
// serial type that holds them (0 and 1 as types 8 and 9).
Bytes EncodeRecord(const std::vector<RecordValue>& values);

// A schema record: type, name, tbl_name, rootpage, sql. Texts are UTF-8, or UTF-16
// when `utf16` is set (big-endian with `big_endian`).
Bytes SchemaRecord(const std::string& type, const std::string& name,
                   const std::string& table, int64_t root_page, const std::string& sql,
                   bool utf16 = false, bool big_endian = false);

// How many payload bytes a table leaf cell keeps on its page (the format's rule
// for usable size U: all of it up to U-35, else M + (P-M) % (U-4) when that is at
// most U-35, else M, with M = (U-12)*32/255 - 23).
uint64_t LocalPayloadBytes(uint64_t payload_size, uint32_t usable_size);

// A table b-tree leaf cell: payload-length varint, rowid varint, the local part of
// the payload and, when the payload spills, the 4-byte first overflow page.
Bytes TableLeafCell(uint64_t rowid, const Bytes& payload, uint32_t usable_size,
                    uint32_t first_overflow_page = 0);
// The bytes of `payload` that do not fit on the page (empty when none spill).
Bytes OverflowPart(const Bytes& payload, uint32_t usable_size);

// A table b-tree interior cell: 4-byte left child page, key varint.
Bytes TableInteriorCell(uint32_t left_child, uint64_t key);

// The same for index b-tree cells, which keep at most (U-12)*64/255 - 23 bytes on
// the page; M and the rest of the rule as for table leaves.
uint64_t IndexLocalPayloadBytes(uint64_t payload_size, uint32_t usable_size);

// An index b-tree leaf cell: payload-length varint, the local part of the payload
// and, when it spills, the 4-byte first overflow page.
Bytes IndexLeafCell(const Bytes& payload, uint32_t usable_size, uint32_t first_overflow_page = 0);
// An index b-tree interior cell: 4-byte left child page, then a leaf cell's fields.
Bytes IndexInteriorCell(uint32_t left_child, const Bytes& payload, uint32_t usable_size,
                        uint32_t first_overflow_page = 0);
// The bytes of an index cell's `payload` that do not fit on the page.
Bytes IndexOverflowPart(const Bytes& payload, uint32_t usable_size);

// Big-endian helpers.
void PutBigEndian16(Bytes& bytes, size_t at, uint32_t value);
void PutBigEndian32(Bytes& bytes, size_t at, uint32_t value);

// --- the image -----------------------------------------------------------------------

// The header of a b-tree page as written. `cell_count` is the number of entries of
// the cell pointer array that follows the header.
struct PageHeader {
  uint8_t type = kTableLeaf;
  uint16_t first_freeblock = 0;
  uint16_t cell_count = 0;
  uint16_t content_start = 0;
  uint8_t fragments = 0;
  uint32_t right_most = 0;  // written only for interior types
};

class DatabaseImage {
 public:
  // A zeroed image of `page_count` pages with a valid database header: the
  // signature, page size (65536 stored as 1), `reserved` bytes per page, format
  // numbers 1/1, payload fractions 64/32/32, page count, schema format 4, text
  // encoding 1 (UTF-8).
  DatabaseImage(uint32_t page_size, uint32_t page_count, uint8_t reserved = 0);

  uint32_t page_size() const { return page_size_; }
  uint32_t usable_size() const { return page_size_ - reserved_; }
  uint32_t page_count() const { return static_cast<uint32_t>(bytes_.size() / page_size_); }

  // Header fields.
  void SetTextEncoding(uint32_t encoding);  // 1 UTF-8, 2 UTF-16le, 3 UTF-16be
  void SetHeaderByte(size_t offset, uint8_t value) { bytes_.at(offset) = value; }
  void SetHeader16(size_t offset, uint32_t value) { PutBigEndian16(bytes_, offset, value); }
  void SetHeader32(size_t offset, uint32_t value) { PutBigEndian32(bytes_, offset, value); }

  // Grows or shrinks the image to `page_count` pages (the header's count is left
  // alone).
  void Resize(uint32_t page_count);

  // Where page n (1-based) starts in the image; its b-tree header starts 100 bytes
  // later on page 1.
  size_t PageStart(uint32_t page) const { return size_t{page - 1} * page_size_; }
  size_t HeaderStart(uint32_t page) const { return PageStart(page) + (page == 1 ? 100 : 0); }

  // Raw access to a page: writes `data` at `offset` from the page start.
  void PutBytes(uint32_t page, size_t offset, const Bytes& data);
  void PutByte(uint32_t page, size_t offset, uint8_t value);
  void Put16(uint32_t page, size_t offset, uint32_t value);
  void Put32(uint32_t page, size_t offset, uint32_t value);

  // Writes a b-tree page header (8 bytes, 12 for interior types).
  void WritePageHeader(uint32_t page, const PageHeader& header);
  // Writes the cell pointer array after the page header (the header's size decides
  // where it starts) and sets the header's cell count to its length.
  void WriteCellPointers(uint32_t page, const std::vector<uint16_t>& offsets);
  // Writes a freeblock: 2-byte next offset, 2-byte size.
  void WriteFreeblock(uint32_t page, uint16_t offset, uint16_t next, uint16_t size);

  // A whole b-tree page: the header, the cells packed from the end of the usable
  // area downwards in the given order, the pointer array, content start. Returns
  // the cells' offsets.
  std::vector<uint16_t> WriteBTreePage(uint32_t page, uint8_t type, const std::vector<Bytes>& cells,
                                       uint32_t right_most = 0);

  // Writes `data` as an overflow chain on `pages` (each: 4-byte next page, then
  // usable_size - 4 bytes of data; the last next page is 0). Pages beyond what
  // `data` needs are left alone.
  void WriteOverflowChain(const std::vector<uint32_t>& pages, const Bytes& data);

  // The image; `prefix` bytes of 0xEE go before it (a database embedded in a file).
  Bytes Image(size_t prefix = 0) const;
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

 private:
  uint32_t page_size_;
  uint8_t reserved_;
  Bytes bytes_;
};

// Page 1 a schema leaf with `records` (row ids 1, 2, ...); pages 2 .. `pages`
// empty table leaves.
DatabaseImage SchemaOnPage1(uint32_t page_size, uint32_t pages, const std::vector<Bytes>& records);

// A schema of one object of each kind: table t1 (a INTEGER PRIMARY KEY, b) at page
// 2, index i on it at page 3, view v, trigger tr on t1.
std::vector<Bytes> FourKindsSchema(bool utf16, bool big_endian);

// Two tables t (roots 2 and 3) and two indexes i on t: entries that share a name.
std::vector<Bytes> SharedNamesSchema(bool utf16);

}  // namespace testing_support
