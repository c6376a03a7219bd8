// The 100-byte header at the start of a format 3 database, and the checks that
// decide whether the file's geometry can be worked with.
//
// Header fields read (offsets from the database's start, integers big-endian):
//
//   offset  width  field
//   0       16     signature; the first 15 bytes are "SQLite format 3" (any case)
//   16      2      page size field (1 means 65536); informative only: the size
//                  the user confirmed is the one used
//   20      1      bytes reserved at the end of every page
//   24      4      file change counter
//   28      4      page count; valid only when offset 92 equals the change counter
//   32      4      first freelist trunk page, 0 when the freelist is empty
//   36      4      number of freelist pages, trunks and leaves
//   52      4      largest root page in auto-vacuum files (pointer-map pages
//                  exist), 0 otherwise
//   92      4      the change counter the page count is valid for
//   56      4      text encoding: 1 UTF-8, 2 UTF-16 little-endian, 3 big-endian;
//                  only the last byte (offset 59) is looked at
//
// Nothing else of the header is used. The fields from offset 28 on serve the
// recovery scan only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/findings.h"
#include "file_access/byte_order.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"

class DatabaseHeader {
 public:
  static constexpr uint32_t kSize = 100;

  // Reads the header at `base`; bytes beyond the end of the file read as 0, as do
  // all of them when the file ends before `base`. False when the source failed to
  // serve bytes the file holds: the header is then all zero, as one never read,
  // and a caller must not take its zeros for the file's fields.
  [[nodiscard]] bool Read(Reader& source, uint64_t base);

  bool SignatureMatches() const;
  uint32_t PageSizeField() const;  // 65536 for the stored 1
  uint8_t ReservedBytes() const { return bytes_[20]; }
  uint8_t TextEncodingField() const { return bytes_[59]; }
  uint32_t PageCountField() const { return Field32(28); }
  // The page count field was written by a writer that keeps it.
  bool PageCountIsDeclaredValid() const { return Field32(92) == Field32(24); }
  uint32_t FirstFreelistTrunk() const { return Field32(32); }
  uint32_t FreelistPageCount() const { return Field32(36); }
  uint32_t LargestRootPage() const { return Field32(52); }

 private:
  uint32_t Field32(size_t at) const {
    return byte_order::BigEndian32(&bytes_[at]);
  }

  std::array<uint8_t, kSize> bytes_{};
};

// The finding of a header that could not be read at file offset `base` (page 1,
// offset 0), saying what follows from it.
Finding HeaderUnreadable(FindingKind kind, uint64_t base, std::u16string_view consequence);

// The outcome of checking the confirmed page size against the file.
enum class GeometryVerdict {
  Usable,
  PageSizeInvalid,   // not a positive multiple of 512 up to 65536
  ContentMalformed,  // no signature, or no page size at all
};

// Checks `page_size` (as confirmed) and the header against a file of `file_size`
// bytes whose database starts at `base`, and fills `geometry` when usable. Bytes
// after the last whole page do not make the file unusable; `trailing_bytes` says
// how many there are. A reserved-bytes field that would leave less than the
// format's minimum usable size of 480 bytes is taken as damaged and ignored. With
// `header_lost`, the header's bytes are not consulted at all (no signature needed,
// no reserved bytes).
GeometryVerdict CheckGeometry(const DatabaseHeader& header, int64_t page_size, uint64_t base,
                              uint64_t file_size, PageGeometry& geometry,
                              uint64_t& trailing_bytes, bool header_lost = false);
