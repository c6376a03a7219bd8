// Builds format 2.1 database images byte by byte, so a test can show one structure
// (or one damage) at a time.
//
// Typical use:
//
//   V2Image image;                                   // page 1 header, page 2 empty
//   const uint32_t t = image.AddPage();
//   image.WriteBTreePage(2, {{0, RowKey(1),
//       V2SchemaRecord("table", "t", "t", t, "CREATE TABLE t (a)")}});
//   image.WriteBTreePage(t, {{0, RowKey(1), V2RowRecord({"x"})}});
//   WriteBytes(dir / "x.db", image.Image());
//
// The encoders follow the published layout of the format (pages of 1024 bytes; a
// 12-byte cell header, the key and up to 236 local key and data bytes, then a
// 4-byte overflow page number; overflow pages of a 4-byte next-page number and
// 1020 bytes), independently of the program's own readers. Nothing is validated
// beyond what is needed to stay inside the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using V2Bytes = std::vector<uint8_t>;

// A table row's key: the row number, most significant byte first, sign bit inverted.
V2Bytes RowKey(int32_t row_number);

// A record: the field offsets (1, 2 or 3 bytes each, least significant first, the
// width chosen by the record's length), then each field's text and a zero byte;
// nullopt is NULL (a field of length 0).
V2Bytes V2RowRecord(const std::vector<std::optional<std::string>>& fields);

// A schema-table record: type, name, table name, root page in decimal, SQL.
V2Bytes V2SchemaRecord(const std::string& type, const std::string& name,
                       const std::string& table, uint32_t root_page, const std::string& sql);

class V2Image {
 public:
  static constexpr uint32_t kPageSize = 1024;

  struct Cell {
    uint32_t left_child = 0;
    V2Bytes key;
    V2Bytes data;
  };

  // Page 1 holds the signature and the byte-order magic of a little- or big-endian
  // machine; page 2 (the schema root) is an empty page.
  explicit V2Image(bool big_endian = false);

  uint32_t AddPage();  // a zeroed page; returns its number
  uint32_t page_count() const { return static_cast<uint32_t>(bytes_.size() / kPageSize); }
  uint8_t* PageBytes(uint32_t page) { return bytes_.data() + (page - 1ull) * kPageSize; }

  // Integers in the image's byte order, at an offset within a page.
  void Put16(uint32_t page, uint32_t offset, uint16_t value);
  void Put32(uint32_t page, uint32_t offset, uint32_t value);

  // Writes a b-tree page: its header (right child, first cell 8 or 0 when there are
  // no cells) and the cells one after another from offset 8, chained in the given
  // order. Data beyond the local bytes goes to overflow pages added for it. Returns
  // each cell's offset.
  std::vector<uint16_t> WriteBTreePage(uint32_t page, const std::vector<Cell>& cells,
                                       uint32_t right_child = 0);

  // The file: `prefix` bytes of other data, then the database.
  V2Bytes Image(size_t prefix = 0) const;

 private:
  uint32_t WriteOverflow(const uint8_t* data, size_t size);

  bool big_endian_;
  V2Bytes bytes_;
};

}  // namespace testing_support
