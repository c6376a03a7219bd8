/*
 * Reads the 100-byte header into a zero-filled buffer and answers field queries from it. Together
 * with the given page size, the header's signature and reserved-bytes field decide the geometry
 * that CheckGeometry fills in.
 */
#include "format3/database_header.h"

#include "file_access/page_view.h"

#include <cstring>

#include "format3/page_cells.h"

namespace {
constexpr char kSignature[] = "SQLite format 3";
constexpr uint64_t kMaxPageSize = 65536;
constexpr uint64_t kMinUsableSize = 480;
}  // namespace

bool DatabaseHeader::Read(Reader& source, uint64_t base) {
  bytes_.fill(0);
  // A base at or past the end of the file counts as a successful read of all zeros.
  if (base >= source.size) return true;
  const uint64_t available = source.size - base;
  // A file shorter than the header gives fewer bytes; the rest keep the zeros from fill.
  const uint32_t count = available < kSize ? static_cast<uint32_t>(available) : kSize;
  PageView view(source, 1, base, count);
  const uint8_t* bytes = view.Bytes(0, view.size());
  if (bytes == nullptr) return false;
  std::memcpy(bytes_.data(), bytes, static_cast<size_t>(view.size()));
  return true;
}

Finding HeaderUnreadable(FindingKind kind, uint64_t base, std::u16string_view consequence) {
  return {kind, 1, 0,
          u"The database header at file offset " + platform::ToDecimalU(base) +
              u" could not be read; " + CString(consequence)};
}

bool DatabaseHeader::SignatureMatches() const {
  // sizeof includes the terminating null, and i + 1 stops before it, so 15 bytes are compared.
  for (size_t i = 0; i + 1 < sizeof kSignature; ++i) {
    auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    if (upper(bytes_[i]) != upper(static_cast<uint8_t>(kSignature[i]))) return false;
  }
  return true;
}

uint32_t DatabaseHeader::PageSizeField() const {
  const uint32_t field = ReadBigEndian16(&bytes_[16]);
  // A 16-bit field cannot hold 65536, so the stored 1 stands for it.
  return field == 1 ? 65536 : field;
}

GeometryVerdict CheckGeometry(const DatabaseHeader& header, int64_t page_size, uint64_t base,
                              uint64_t file_size, PageGeometry& geometry,
                              uint64_t& trailing_bytes, bool header_lost) {
  trailing_bytes = 0;
  // Zero passes this test and is caught by the next one as malformed content.
  if (page_size < 0 || page_size % 512 != 0 || static_cast<uint64_t>(page_size) > kMaxPageSize)
    return GeometryVerdict::PageSizeInvalid;
  if ((!header_lost && !header.SignatureMatches()) || page_size == 0)
    return GeometryVerdict::ContentMalformed;

  const uint64_t size = static_cast<uint64_t>(page_size);
  const uint64_t database_bytes = file_size > base ? file_size - base : 0;
  geometry.base = base;
  geometry.page_size = size;
  const uint64_t reserved = header_lost ? 0 : header.ReservedBytes();
  // Example: a 512-byte page with 40 reserved bytes leaves 472, under 480, so the whole 512 bytes
  // are used; reserved is at most 255, so the subtraction cannot wrap.
  geometry.usable_size = size - reserved >= kMinUsableSize ? size - reserved : size;
  // Example: base 0, a file of 10000 bytes and a page size of 4096 give 2 pages and 1808 trailing
  // bytes.
  geometry.page_count = database_bytes / size;
  geometry.file_size = file_size;
  trailing_bytes = database_bytes % size;
  return GeometryVerdict::Usable;
}
