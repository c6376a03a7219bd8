/*
 * Reads one schema cell without trusting it. ReadSchemaCell decodes the payload-length and rowid
 * varints, checks that the local part and any overflow pointer fit the cell's extent, and gathers
 * the overflow chain with GatherOverflow. It then hands the payload to TakeFields, which reads up
 * to five serial types and returns either the sql text and rootpage, or the whole body with the
 * rowid as root. Every file read goes through AppendFileBytes, which bounds it by the file size.
 */
#include "format3/schema_record.h"

#include <unordered_set>
#include <vector>

#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/varint.h"

namespace {

using Status = SchemaCellText::Status;

// Only this many serial types are read from a record header; any further columns are ignored.
constexpr size_t kSchemaColumns = 5;

// Copies file bytes [offset, offset + count) into `out` (appending; at most a
// page's). False, `out` as it was, when they do not lie wholly inside the file or
// the read fails.
bool AppendFileBytes(Reader& source, uint64_t offset, uint64_t count, std::string& out) {
  if (count == 0) return true;
  // Comparing count with size - offset only after offset <= size keeps the sum from overflowing;
  // the 32-bit limit matches ReadAt's count parameter.
  if (offset > source.size || count > source.size - offset || count > UINT32_MAX) return false;
  const size_t start = out.size();
  out.resize(start + count);
  if (source.ReadAt(offset, out.data() + start, static_cast<uint32_t>(count))) return true;
  // Shrinking back keeps `out` as it was when the read fails.
  out.resize(start);
  return false;
}

SchemaCellText NoText(const char16_t* reason) {
  SchemaCellText result;
  result.reason = reason;
  return result;
}

SchemaCellText ReadError() {
  SchemaCellText result;
  result.status = Status::ReadError;
  return result;
}

// Follows the overflow chain from `first` until `payload` holds `payload_length`
// bytes. False when the chain ends, leaves the file's pages or loops first.
bool GatherOverflow(Reader& source, const PageGeometry& geometry, uint32_t first,
                    uint64_t payload_length, std::string& payload) {
  // Each overflow page starts with the 4-byte number of the next page; the rest of its usable area
  // is payload, e.g. 4092 bytes of a 4096-byte usable size.
  const uint64_t per_page = geometry.usable_size - 4;
  std::unordered_set<uint32_t> visited;
  uint32_t page = first;
  while (payload.size() < payload_length) {
    // A page already in `visited` means the chain loops, so the walk stops instead of cycling.
    if (!geometry.IsPage(page) || !visited.insert(page).second) return false;
    std::string next;
    if (!AppendFileBytes(source, geometry.PageStart(page), 4, next)) return false;
    const uint64_t missing = payload_length - payload.size();
    const uint64_t take = missing < per_page ? missing : per_page;
    if (!AppendFileBytes(source, geometry.PageStart(page) + 4, take, payload)) return false;
    page = ReadBigEndian32(reinterpret_cast<const uint8_t*>(next.data()));
  }
  return true;
}

int64_t SignedBigEndian(const uint8_t* bytes, size_t count) {
  if (count == 0) return 0;
  // Starting from all ones when the top bit is set sign-extends the value: the single byte 0xFF
  // shifts in as -1, and 0x7F as 127.
  uint64_t value = (bytes[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return static_cast<int64_t>(value);
}

// Text serial types are the odd ones from 13 up; serial type 0 (NULL) counts as an integer and
// reads as 0, since it has no bytes.
bool IsText(uint64_t serial_type) { return serial_type >= 13 && serial_type % 2 == 1; }
bool IsInteger(uint64_t serial_type) { return serial_type <= 6 || serial_type == 8 || serial_type == 9; }

// An integer field's value (serial types 0 to 6, 8 and 9) from its `length` bytes.
int64_t IntegerValue(uint64_t serial_type, const uint8_t* bytes, uint64_t length) {
  // Serial types 8 and 9 are the constants 0 and 1 and store no bytes.
  if (serial_type == 8 || serial_type == 9) return serial_type == 9 ? 1 : 0;
  return SignedBigEndian(bytes, length);
}

// The type, tbl_name and rootpage fields of a record of at least four columns whose
// `serial_types` say text, text and integer; nullopt when they are not, or run past
// the payload.
std::optional<SchemaCellText::RowFields> RowFieldsOf(const std::string& payload, uint64_t header_size,
                                                     const uint64_t* serial_types, size_t columns) {
  // The name column (index 1) is not checked, because it is not returned.
  if (columns < 4 || !IsText(serial_types[0]) || !IsText(serial_types[2]) || !IsInteger(serial_types[3]))
    return std::nullopt;
  uint64_t at[4] = {};
  uint64_t offset = header_size;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t length = SerialTypeLength(serial_types[i]);
    // Each field's length is checked against what remains after `offset`, so no offset passes the
    // payload's end.
    if (offset > payload.size() || length > payload.size() - offset) return std::nullopt;
    at[i] = offset;
    offset += length;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
  return SchemaCellText::RowFields{payload.substr(at[0], SerialTypeLength(serial_types[0])),
                                   payload.substr(at[2], SerialTypeLength(serial_types[2])),
                                   IntegerValue(serial_types[3], bytes + at[3], SerialTypeLength(serial_types[3]))};
}

// The fields of the gathered record.
SchemaCellText TakeFields(const std::string& payload, uint64_t rowid) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
  const uint64_t size = payload.size();
  uint64_t header_size = 0;
  const size_t header_varint = DecodeVarint(bytes, size, header_size);
  // The header size must cover its own varint and lie within the payload.
  if (header_varint == 0 || header_size > size || header_size < header_varint)
    return NoText(u"its record header is damaged");

  uint64_t serial_types[kSchemaColumns] = {};
  size_t columns = 0;
  for (uint64_t pos = header_varint; pos < header_size && columns < kSchemaColumns; ++columns) {
    const size_t used = DecodeVarint(bytes + pos, header_size - pos, serial_types[columns]);
    // A varint that does not decode ends the count early, so `columns` stays below five and the
    // record is not of the usual shape.
    if (used == 0) break;
    pos += used;
  }

  const uint64_t root_type = serial_types[3];
  const uint64_t sql_type = serial_types[4];
  const bool usual_shape = columns == kSchemaColumns && IsText(sql_type) && IsInteger(root_type);
  SchemaCellText result;
  result.status = Status::Text;
  // The row fields are taken whatever the shape, so an index row with NULL sql still names its
  // root and table.
  result.fields = RowFieldsOf(payload, header_size, serial_types, columns);
  if (!usual_shape) {
    if (header_size >= size) return NoText(u"its record has no body");
    result.bytes = payload.substr(header_size);
    // Only the low 32 bits of the rowid are kept.
    result.root_page = static_cast<uint32_t>(rowid);
    return result;
  }

  uint64_t offset = header_size;
  for (size_t i = 0; i < 3; ++i) offset += SerialTypeLength(serial_types[i]);
  const uint64_t root_length = SerialTypeLength(root_type);
  const uint64_t sql_length = SerialTypeLength(sql_type);
  // `size - offset - root_length` cannot wrap, because the check before it ensures root_length <=
  // size - offset.
  if (offset > size || root_length > size - offset || sql_length > size - offset - root_length)
    return ReadError();
  const int64_t root = IntegerValue(root_type, bytes + offset, root_length);
  // A rootpage that is negative or above 32 bits becomes 0.
  result.root_page = root >= 0 && root <= int64_t{UINT32_MAX} ? static_cast<uint32_t>(root) : 0;
  result.bytes = payload.substr(offset + root_length, sql_length);
  return result;
}

}  // namespace

SchemaCellText ReadSchemaCell(Reader& source, const PageGeometry& geometry, uint64_t page,
                              uint32_t cell_offset, uint32_t extent) {
  const uint64_t usable = geometry.usable_size;
  if (!geometry.IsPage(page) || cell_offset >= usable) return NoText(u"its cell lies outside the page");
  uint64_t limit = usable - cell_offset;
  // An extent of 0 leaves the limit at the end of the usable area; a smaller nonzero extent
  // narrows it.
  if (extent != 0 && extent < limit) limit = extent;

  std::string cell;
  if (!AppendFileBytes(source, geometry.PageStart(page) + cell_offset, limit, cell))
    return NoText(u"its cell lies outside the file");
  const auto* bytes = reinterpret_cast<const uint8_t*>(cell.data());

  uint64_t payload_length = 0;
  uint64_t rowid = 0;
  const size_t length_bytes = DecodeVarint(bytes, limit, payload_length);
  const size_t rowid_bytes =
      length_bytes == 0 ? 0 : DecodeVarint(bytes + length_bytes, limit - length_bytes, rowid);
  if (rowid_bytes == 0) return NoText(u"its cell is cut short");
  // A claimed payload larger than the whole file is a read error, raised before anything is
  // gathered.
  if (payload_length > geometry.file_size) return ReadError();

  const uint64_t header = length_bytes + rowid_bytes;
  const uint64_t available = limit - header;
  const uint64_t local = LocalPayloadSize(payload_length, usable);
  const bool spills = local < payload_length;
  // When the payload spills, a 4-byte first overflow page number follows the local part, so it
  // must fit in the cell too.
  if (local + (spills ? 4 : 0) > available) return NoText(u"its cell overlaps the next one");

  std::string payload = cell.substr(header, local);
  if (spills) {
    const uint32_t first = ReadBigEndian32(bytes + header + local);
    if (!GatherOverflow(source, geometry, first, payload_length, payload))
      return NoText(u"its overflow chain is broken");
  }
  return TakeFields(payload, rowid);
}
