/*
 * Assembles format 3 database files byte by byte for tests: varints, records, table and index
 * cells split between local and overflow parts, and whole pages inside a DatabaseImage. Data flows
 * from the RecordValue factories through EncodeRecord into a cell builder, which keeps the local
 * part and appends the first overflow page number. WriteBTreePage then packs the cells downward
 * from the usable end and writes the page header and pointer array. OverflowPart or
 * IndexOverflowPart give the remaining payload for WriteOverflowChain; the cell builder and the
 * overflow helper must be given the same usable size for the two parts to agree. SchemaOnPage1 and
 * the schema lists combine these steps into ready-made schema pages.
 */
#include "tests/support/page_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace testing_support {

Bytes EncodeVarint(uint64_t value) {
  // Values above 56 bits need the 9-byte form, whose last byte carries 8 bits instead of 7.
  if (value > 0x00FFFFFFFFFFFFFFull) {
    // Nine bytes: eight groups of 7 bits, then the low 8 bits whole.
    Bytes out(9);
    out[8] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
    // The remaining 56 bits are stored lowest group last, each group with the high bit set. For
    // example, 2^56 becomes 80 C0 80 80 80 80 80 80 00.
    for (int i = 7; i >= 0; --i) {
      out[i] = static_cast<uint8_t>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    return out;
  }
  Bytes groups;
  do {
    groups.push_back(static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  std::reverse(groups.begin(), groups.end());
  // Groups are collected low first, reversed to big-endian, and every group but the last gets the
  // high bit: 300 gives groups 2 and 44, stored as 82 2C.
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

RecordValue RecordValue::Int(int64_t v) {
  RecordValue value;
  value.kind = Kind::Integer;
  value.integer = v;
  return value;
}

RecordValue RecordValue::Real(double v) {
  RecordValue value;
  value.kind = Kind::Real;
  value.real = v;
  return value;
}

RecordValue RecordValue::Text(const std::string& utf8) {
  RecordValue value;
  value.kind = Kind::Text;
  value.body.assign(utf8.begin(), utf8.end());
  return value;
}

RecordValue RecordValue::Utf16Text(const std::u16string& text, bool big_endian) {
  RecordValue value;
  value.kind = Kind::Text;
  for (char16_t unit : text) {
    const uint8_t high = static_cast<uint8_t>(unit >> 8);
    const uint8_t low = static_cast<uint8_t>(unit & 0xFF);
    value.body.push_back(big_endian ? high : low);
    value.body.push_back(big_endian ? low : high);
  }
  return value;
}

RecordValue RecordValue::Blob(const Bytes& bytes) {
  RecordValue value;
  value.kind = Kind::Blob;
  value.body = bytes;
  return value;
}

RecordValue RecordValue::Raw(uint64_t serial_type, const Bytes& body) {
  RecordValue value;
  value.kind = Kind::Blob;
  value.body = body;
  // Raw keeps the serial type and body exactly as given, so a record can carry a serial type that
  // its body does not match.
  value.override_serial_type = true;
  value.serial_type_override = serial_type;
  return value;
}

namespace {

// Serial type and body of one value.
void EncodeValue(const RecordValue& value, uint64_t& serial_type, Bytes& body) {
  body.clear();
  // An override bypasses every rule below, including the kind.
  if (value.override_serial_type) {
    serial_type = value.serial_type_override;
    body = value.body;
    return;
  }
  switch (value.kind) {
    case RecordValue::Kind::Null:
      serial_type = 0;
      return;
    case RecordValue::Kind::Integer: {
      const int64_t v = value.integer;
      // 0 and 1 use serial types 8 and 9, which store no body bytes.
      if (v == 0 || v == 1) {
        serial_type = v == 0 ? 8 : 9;
        return;
      }
      struct Width { uint64_t type; int bytes; int64_t low; int64_t high; };
      // The first width whose range holds v wins; type 5 takes 6 bytes and type 6 takes 8. For
      // example, 200 is outside -128..127, so it becomes type 2 with body 00 C8.
      static constexpr Width kWidths[] = {
          {1, 1, -128, 127},
          {2, 2, -32768, 32767},
          {3, 3, -8388608, 8388607},
          {4, 4, INT32_MIN, INT32_MAX},
          {5, 6, -(int64_t{1} << 47), (int64_t{1} << 47) - 1},
          {6, 8, INT64_MIN, INT64_MAX},
      };
      for (const Width& width : kWidths) {
        if (v < width.low || v > width.high) continue;
        serial_type = width.type;
        const uint64_t bits = static_cast<uint64_t>(v);
        // The low width.bytes bytes of the two's complement, high byte first: -2 as type 1 is FE.
        for (int i = width.bytes - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return;
      }
      return;
    }
    case RecordValue::Kind::Real: {
      serial_type = 7;
      uint64_t bits = 0;
      // memcpy takes the double's bit pattern, which is then written high byte first.
      std::memcpy(&bits, &value.real, 8);
      for (int i = 7; i >= 0; --i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
      return;
    }
    case RecordValue::Kind::Text:
      // Text serial types are odd and blob types even: 5 bytes of text give 23, and a 5-byte blob
      // gives 22.
      serial_type = 13 + 2 * uint64_t{value.body.size()};
      body = value.body;
      return;
    case RecordValue::Kind::Blob:
      serial_type = 12 + 2 * uint64_t{value.body.size()};
      body = value.body;
      return;
  }
}

}  // namespace

Bytes EncodeRecord(const std::vector<RecordValue>& values) {
  Bytes types;
  Bytes bodies;
  for (const RecordValue& value : values) {
    uint64_t serial_type = 0;
    Bytes body;
    EncodeValue(value, serial_type, body);
    const Bytes encoded = EncodeVarint(serial_type);
    types.insert(types.end(), encoded.begin(), encoded.end());
    bodies.insert(bodies.end(), body.begin(), body.end());
  }
  // The header size counts its own varint, whose length may depend on it.
  uint64_t header_size = types.size() + 1;
  // Repeats until the size is a fixed point. With 126 type bytes the first guess of 127 fits a
  // 1-byte varint and stands; with 127 type bytes the guess of 128 needs 2 bytes, so the size
  // becomes 129.
  while (EncodeVarint(header_size).size() + types.size() != header_size) {
    header_size = EncodeVarint(header_size).size() + types.size();
  }
  Bytes record = EncodeVarint(header_size);
  record.insert(record.end(), types.begin(), types.end());
  record.insert(record.end(), bodies.begin(), bodies.end());
  return record;
}

Bytes SchemaRecord(const std::string& type, const std::string& name, const std::string& table,
                   int64_t root_page, const std::string& sql, bool utf16, bool big_endian) {
  auto text = [&](const std::string& s) {
    if (!utf16) return RecordValue::Text(s);
    // Each byte of s becomes one 16-bit unit, which equals the UTF-16 form of s when s is ASCII.
    return RecordValue::Utf16Text(std::u16string(s.begin(), s.end()), big_endian);
  };
  return EncodeRecord({text(type), text(name), text(table), RecordValue::Int(root_page), text(sql)});
}

uint64_t LocalPayloadBytes(uint64_t payload_size, uint32_t usable_size) {
  // x is the largest payload a table leaf cell holds entirely in place; for usable size 1024, x is
  // 989.
  const uint64_t x = uint64_t{usable_size} - 35;
  if (payload_size <= x) return payload_size;
  // For larger payloads, m is the minimum kept in place, and k keeps the remainder that does not
  // fill whole overflow pages. For usable 1024 and payload 2000: m = 1012*32/255 - 23 = 103, and k
  // = 103 + 1897 % 1020 = 980, which is at most 989, so 980 bytes stay in the cell.
  const uint64_t m = (uint64_t{usable_size} - 12) * 32 / 255 - 23;
  const uint64_t k = m + (payload_size - m) % (uint64_t{usable_size} - 4);
  return k <= x ? k : m;
}

Bytes TableLeafCell(uint64_t rowid, const Bytes& payload, uint32_t usable_size,
                    uint32_t first_overflow_page) {
  Bytes cell = EncodeVarint(payload.size());
  const Bytes key = EncodeVarint(rowid);
  cell.insert(cell.end(), key.begin(), key.end());
  const uint64_t local = LocalPayloadBytes(payload.size(), usable_size);
  // Only the local part goes into the cell; the 4-byte first overflow page number follows only
  // when some payload spills.
  cell.insert(cell.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(local));
  if (local < payload.size()) {
    cell.resize(cell.size() + 4);
    PutBigEndian32(cell, cell.size() - 4, first_overflow_page);
  }
  return cell;
}

// Exactly the bytes that TableLeafCell left out, ready for WriteOverflowChain.
Bytes OverflowPart(const Bytes& payload, uint32_t usable_size) {
  const uint64_t local = LocalPayloadBytes(payload.size(), usable_size);
  return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(local), payload.end());
}

Bytes TableInteriorCell(uint32_t left_child, uint64_t key) {
  Bytes cell(4);
  PutBigEndian32(cell, 0, left_child);
  const Bytes encoded = EncodeVarint(key);
  cell.insert(cell.end(), encoded.begin(), encoded.end());
  return cell;
}

uint64_t IndexLocalPayloadBytes(uint64_t payload_size, uint32_t usable_size) {
  // Index cells keep less in place: for usable 1024, 1012*64/255 = 253, so x is 230.
  const uint64_t x = (uint64_t{usable_size} - 12) * 64 / 255 - 23;
  if (payload_size <= x) return payload_size;
  const uint64_t m = (uint64_t{usable_size} - 12) * 32 / 255 - 23;
  const uint64_t k = m + (payload_size - m) % (uint64_t{usable_size} - 4);
  return k <= x ? k : m;
}

Bytes IndexLeafCell(const Bytes& payload, uint32_t usable_size, uint32_t first_overflow_page) {
  Bytes cell = EncodeVarint(payload.size());
  const uint64_t local = IndexLocalPayloadBytes(payload.size(), usable_size);
  cell.insert(cell.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(local));
  if (local < payload.size()) {
    cell.resize(cell.size() + 4);
    PutBigEndian32(cell, cell.size() - 4, first_overflow_page);
  }
  return cell;
}

Bytes IndexInteriorCell(uint32_t left_child, const Bytes& payload, uint32_t usable_size,
                        uint32_t first_overflow_page) {
  Bytes cell(4);
  PutBigEndian32(cell, 0, left_child);
  // An index interior cell is a 4-byte left child followed by exactly what IndexLeafCell builds.
  const Bytes leaf = IndexLeafCell(payload, usable_size, first_overflow_page);
  cell.insert(cell.end(), leaf.begin(), leaf.end());
  return cell;
}

Bytes IndexOverflowPart(const Bytes& payload, uint32_t usable_size) {
  const uint64_t local = IndexLocalPayloadBytes(payload.size(), usable_size);
  return Bytes(payload.begin() + static_cast<std::ptrdiff_t>(local), payload.end());
}

// at() bounds-checks both bytes, and only the low 16 bits of value are stored.
void PutBigEndian16(Bytes& bytes, size_t at, uint32_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

void PutBigEndian32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

namespace {
bool IsInterior(uint8_t type) { return type == kTableInterior || type == kIndexInterior; }
}  // namespace

DatabaseImage::DatabaseImage(uint32_t page_size, uint32_t page_count, uint8_t reserved)
    : page_size_(page_size), reserved_(reserved), bytes_(size_t{page_size} * page_count, 0) {
  static constexpr char kSignature[] = "SQLite format 3";
  std::memcpy(bytes_.data(), kSignature, sizeof kSignature);  // with its terminating 0
  // 65536 does not fit in 16 bits, so it is stored as 1, which ScanPages maps back to 65536.
  SetHeader16(16, page_size == 65536 ? 1 : page_size);
  bytes_[18] = 1;  // write format
  bytes_[19] = 1;  // read format
  bytes_[20] = reserved;
  bytes_[21] = 64;
  bytes_[22] = 32;
  bytes_[23] = 32;
  SetHeader32(28, page_count);
  SetHeader32(44, 4);  // schema format
  // UTF-8 by default; SetTextEncoding with 2 or 3 switches to UTF-16 little- or big-endian.
  SetTextEncoding(1);
}

void DatabaseImage::SetTextEncoding(uint32_t encoding) { SetHeader32(56, encoding); }

void DatabaseImage::Resize(uint32_t page_count) { bytes_.resize(size_t{page_size_} * page_count, 0); }

void DatabaseImage::PutBytes(uint32_t page, size_t offset, const Bytes& data) {
  const size_t start = PageStart(page) + offset;
  // Grows the byte vector instead of failing, so a write past the last page extends the image; the
  // page count in the header is left as it was.
  if (start + data.size() > bytes_.size()) bytes_.resize(start + data.size(), 0);
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
}

void DatabaseImage::PutByte(uint32_t page, size_t offset, uint8_t value) {
  bytes_.at(PageStart(page) + offset) = value;
}

void DatabaseImage::Put16(uint32_t page, size_t offset, uint32_t value) {
  PutBigEndian16(bytes_, PageStart(page) + offset, value);
}

void DatabaseImage::Put32(uint32_t page, size_t offset, uint32_t value) {
  PutBigEndian32(bytes_, PageStart(page) + offset, value);
}

void DatabaseImage::WritePageHeader(uint32_t page, const PageHeader& header) {
  const size_t at = HeaderStart(page);
  bytes_.at(at) = header.type;
  PutBigEndian16(bytes_, at + 1, header.first_freeblock);
  PutBigEndian16(bytes_, at + 3, header.cell_count);
  PutBigEndian16(bytes_, at + 5, header.content_start);
  bytes_.at(at + 7) = header.fragments;
  // Leaf headers are 8 bytes, so right_most is written only for interior types.
  if (IsInterior(header.type)) PutBigEndian32(bytes_, at + 8, header.right_most);
}

void DatabaseImage::WriteCellPointers(uint32_t page, const std::vector<uint16_t>& offsets) {
  const size_t header = HeaderStart(page);
  // Reads the type byte already on the page, so the page header must be written before the pointer
  // array.
  const size_t array = header + (IsInterior(bytes_.at(header)) ? 12 : 8);
  // Also sets the header's cell count to the number of offsets given.
  PutBigEndian16(bytes_, header + 3, static_cast<uint32_t>(offsets.size()));
  for (size_t i = 0; i < offsets.size(); ++i) PutBigEndian16(bytes_, array + 2 * i, offsets[i]);
}

void DatabaseImage::WriteFreeblock(uint32_t page, uint16_t offset, uint16_t next, uint16_t size) {
  Put16(page, offset, next);
  Put16(page, size_t{offset} + 2, size);
}

std::vector<uint16_t> DatabaseImage::WriteBTreePage(uint32_t page, uint8_t type,
                                                    const std::vector<Bytes>& cells,
                                                    uint32_t right_most) {
  std::vector<uint16_t> offsets;
  // Cells go downward from the end of the usable area, first cell highest, so reserved bytes at
  // the page end stay untouched. For usable 1024 and cells of 10 and 20 bytes, the offsets are
  // 1014 and 994, and the content start is 994.
  size_t top = usable_size();
  for (const Bytes& cell : cells) {
    top -= cell.size();
    PutBytes(page, top, cell);
    offsets.push_back(static_cast<uint16_t>(top));
  }
  PageHeader header;
  header.type = type;
  // An empty 65536-byte page leaves top at 65536, which does not fit the 16-bit field and is
  // stored as 0.
  header.content_start = static_cast<uint16_t>(top == 65536 ? 0 : top);
  header.right_most = right_most;
  WritePageHeader(page, header);
  WriteCellPointers(page, offsets);
  return offsets;
}

void DatabaseImage::WriteOverflowChain(const std::vector<uint32_t>& pages, const Bytes& data) {
  const size_t per_page = usable_size() - 4;
  size_t done = 0;
  for (size_t i = 0; i < pages.size() && done < data.size(); ++i) {
    const size_t take = std::min(per_page, data.size() - done);
    // The last written page gets next-page 0, also when the listed pages run out first; data
    // beyond the listed pages is not written.
    const bool last = done + take >= data.size() || i + 1 == pages.size();
    // Each overflow page holds a 4-byte next page number, then up to usable_size - 4 bytes of
    // data.
    Put32(pages[i], 0, last ? 0 : pages[i + 1]);
    PutBytes(pages[i], 4, Bytes(data.begin() + static_cast<std::ptrdiff_t>(done),
                                data.begin() + static_cast<std::ptrdiff_t>(done + take)));
    done += take;
  }
}

Bytes DatabaseImage::Image(size_t prefix) const {
  // prefix bytes of 0xEE come first, so the database starts at offset prefix in the result.
  Bytes out(prefix, 0xEE);
  out.insert(out.end(), bytes_.begin(), bytes_.end());
  return out;
}

DatabaseImage SchemaOnPage1(uint32_t page_size, uint32_t pages, const std::vector<Bytes>& records) {
  DatabaseImage image(page_size, pages);
  std::vector<Bytes> cells;
  uint64_t rowid = 1;
  // Row ids 1, 2 and so on follow record order. No overflow page is passed, so any spilled part
  // would point at the default page number.
  for (const Bytes& record : records) cells.push_back(TableLeafCell(rowid++, record, image.usable_size()));
  image.WriteBTreePage(1, kTableLeaf, cells);
  // Every other page becomes an empty table leaf, so root pages named in the schema hold valid
  // b-tree pages.
  for (uint32_t page = 2; page <= pages; ++page) image.WriteBTreePage(page, kTableLeaf, {});
  return image;
}

std::vector<Bytes> FourKindsSchema(bool utf16, bool big_endian) {
  // Root pages 2 and 3 go to the table and the index; the view and the trigger have root 0.
  return {SchemaRecord("table", "t1", "t1", 2, "CREATE TABLE t1 (a INTEGER PRIMARY KEY, b)", utf16, big_endian),
          SchemaRecord("index", "i", "t1", 3, "CREATE INDEX i ON t1(a, b)", utf16, big_endian),
          SchemaRecord("view", "v", "v", 0, "CREATE VIEW v AS SELECT 1", utf16, big_endian),
          SchemaRecord("trigger", "tr", "t1", 0, "CREATE TRIGGER tr AFTER INSERT ON t1 BEGIN END", utf16,
                       big_endian)};
}

std::vector<Bytes> SharedNamesSchema(bool utf16) {
  // The two tables share a name, as do the two indexes, and root page 3 is named by the second
  // table and both indexes.
  return {SchemaRecord("table", "t", "t", 2, "CREATE TABLE t (a)", utf16),
          SchemaRecord("table", "t", "t", 3, "CREATE TABLE t (a, b)", utf16),
          SchemaRecord("index", "i", "t", 3, "CREATE INDEX i ON t(a)", utf16),
          SchemaRecord("index", "i", "t", 3, "CREATE INDEX i ON t(b)", utf16)};
}

}  // namespace testing_support
