// Decoding of format 3 table leaf cells into the display texts of one record-list
// row.
//
// Table leaf cell, at the cell's start (all integers big-endian):
//
//   field                 form                 use
//   payload length L      varint               bytes of the record, local and spilled
//   rowid R               varint, signed       shown for a NULL in the key column
//   record, local part    bytes                as many as the format's rule keeps here
//   first overflow page   4 bytes              only when the record spills
//
// Record: a header-size varint H (the header's length, itself included), serial
// types up to H bytes after the header's start, then the values in column order.
//
// Overflow page (of usable size U):
//
//   offset  width   field
//   0       4       next overflow page, 0 after the last
//   4       U - 4   payload bytes
//
// Serial types and their display texts:
//
//   type             bytes          display text
//   0                0              "NULL"; the rowid in the key column
//   1, 2, 3, 4, 5, 6 1,2,3,4,6,8    signed big-endian integer, decimal
//   7                8              IEEE 754 double (see AppendRealText)
//   8, 9             0              "0", "1"
//   10, 11           0              empty
//   even >= 12       (t - 12) / 2   "< Blob Data >"
//   odd >= 13        (t - 13) / 2   the text in the database's encoding
//   (header ended)   0              empty: a column the record does not have
//
// How much of a record stays in the cell is decided by the format's rule for the
// usable size (LocalPayloadSize); the cell's extent on the page (up to the nearest
// higher cell or freeblock) is the bound that layout must fit in. A cell whose
// layout does not fit its extent is damaged; it is then read as its extent says:
// it spills when the extent is smaller than L, and its first overflow page number
// is the extent's last 4 bytes.
//
// Every value is handed to the host as soon as it is rendered: column 0 inserts
// the row at position 1, every later column sets its cell in that row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/host.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"

inline constexpr std::u16string_view kBlobDisplayText = u"< Blob Data >";
inline constexpr std::u16string_view kNullDisplayText = u"NULL";

// Messages of the decoder and the row extraction (application message boxes).
inline constexpr std::u16string_view kCellAreaCorruptMessage = u"Corruption in file Cell content area";
inline constexpr std::u16string_view kReadErrorMessage = u"Error in reading";
inline constexpr std::u16string_view kFileCorruptMessage = u"File is corrupted";

// Decimal text of a signed integer.
void AppendIntegerText(int64_t value, CString& out);

// Six digits after the point ("%lf": 3.5 -> 3.500000, 1e20 ->
// 100000000000000000000.000000) when that text reads back as the same double;
// otherwise the shortest text that does (1e-07, 52.52000659). Infinities and NaN
// show as inf, -inf and nan.
void AppendRealText(double value, CString& out);

// UTF-16 text bytes: up to the first unit 0 or the end; an odd last byte is
// completed with a zero byte.
void AppendUtf16Text(const uint8_t* bytes, size_t count, bool big_endian, CString& out);

// The byte length of a value of serial type `serial_type`.
uint64_t SerialTypeLength(uint64_t serial_type);

enum class TextEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian };

// Decodes cells of one table, one at a time. Keeps its scratch buffers between
// cells, so a table costs no allocation per cell once they have grown.
class RecordDecoder {
 public:
  using Outcome = sqlite_ver3::RecordOutcome;

  RecordDecoder(Reader& source, const PageGeometry& geometry, Host& host, TextEncoding encoding);

  // Decodes the cell at `cell_offset` of `page`, which may occupy `extent` bytes
  // (0: up to the end of the usable area), into one row of `column_count` cells.
  //   RecordDone        the row is complete
  //   RecordAbandoned   the record could not be finished; the next cell may be read
  //   PageAbandoned     the page cannot be trusted further
  Outcome Decode(uint32_t page, uint32_t cell_offset, uint32_t extent, int32_t column_count,
                 int32_t key_marker);

 private:
  // File bytes [begin, end) held in memory: the source's own memory or a copy.
  struct Window {
    const uint8_t* data = nullptr;
    uint64_t begin = 0;
    uint64_t end = 0;
  };

  // Where the reading of the record's bytes stands.
  struct Cursor {
    uint64_t position = 0;     // absolute file position of the next byte
    uint64_t content_end = 0;  // end of the bytes the current segment may hold
    bool spills = false;       // the local segment ends in the first overflow page number
    bool on_overflow = false;  // the reading has moved onto an overflow page
    uint32_t next_page = 0;    // on an overflow page: the page after it
  };

  enum class Step { Ok, ChainEnded, Abandon };

  Window Map(uint64_t begin, uint64_t length, std::vector<uint8_t>& scratch);
  // Bytes of `window` from `position`, zero where the window (or the file) ends.
  void Copy(const Window& window, uint64_t position, uint8_t* destination, size_t count) const;

  void SetUpCell(uint64_t cell_start, uint64_t extent, uint64_t header_bytes,
                 uint64_t payload_length);
  // The next `count` bytes of the record, wherever they lie. On Ok, `bytes` points
  // at them (into the source's memory, a window or `gathered_`); a chain that ends
  // early gives fewer (`got`). `keep` false only moves past them.
  Step Take(uint64_t count, bool keep, const uint8_t*& bytes, uint64_t& got);
  Step EnterOverflowPage(uint32_t page);
  Step Abandon(std::u16string_view message, Outcome outcome);

  bool ReadHeader(int32_t column_count);
  Step RenderValue(uint64_t serial_type, int64_t rowid, bool key_column);
  void Deliver(int32_t column);

  Reader& source_;
  const PageGeometry& geometry_;
  Host& host_;
  TextEncoding encoding_;
  uint64_t file_size_;

  Window cell_window_;
  Window page_window_;
  std::vector<uint8_t> cell_scratch_;
  std::vector<uint8_t> page_scratch_;
  std::string gathered_;
  std::vector<uint64_t> serial_types_;
  // Overflow pages the current record has entered (a flag per page, and the list
  // of flags to clear for the next record): a chain that comes back to a page
  // runs in a loop.
  std::vector<uint8_t> visited_;
  std::vector<uint32_t> visited_pages_;
  CString text_;
  Cursor cursor_;
  Outcome abandon_outcome_ = Outcome::RecordDone;
  int64_t row_index_ = 0;
};
