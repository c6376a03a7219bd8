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
// Serial types and the values they give:
//
//   type             bytes          value
//   0                0              NULL; the row id in the row-key column
//   1, 2, 3, 4, 5, 6 1,2,3,4,6,8    signed big-endian integer
//   7                8              IEEE 754 double, big-endian
//   8, 9             0              the integers 0 and 1
//   10, 11           0              (reserved) Absent
//   even >= 12       (t - 12) / 2   blob
//   odd >= 13        (t - 13) / 2   text in the database's encoding
//   (header ended)   0              Absent: a column the record does not have
//
// An integer in a column of REAL affinity is a real, as the engine reads it back
// (it stores whole-number reals of such columns as integers).
//
// How much of a record stays in the cell is decided by the format's rule for the
// usable size (LocalPayloadSize); the cell's extent on the page (up to the nearest
// higher cell or freeblock) is the bound that layout must fit in. A cell whose
// layout does not fit its extent is damaged; it is then read as its extent says:
// it spills when the extent is smaller than L, and its first overflow page number
// is the extent's last 4 bytes.
//
// Each decoded row goes to the sink whole. A record abandoned part way gives the
// values read before the damage (when there are any) as an incomplete row, then
// the finding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/read_monitor.h"
#include "catalog/typed_value.h"
#include "file_access/page_view.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"

// The byte length of a value of serial type `serial_type`.
uint64_t SerialTypeLength(uint64_t serial_type);

// What the decoder needs to know of the table whose cells it reads.
struct RecordLayout {
  int32_t column_count = 0;
  int32_t key_column = -1;           // row-key column: a NULL there is the row id
  std::vector<uint8_t> real_column;  // per column: 1 for REAL affinity

  static RecordLayout Of(const CatalogTable& table);
};

// Decodes cells of one table, one at a time. Keeps its scratch buffers between
// cells, so a table costs no allocation per cell once they have grown.
class RecordDecoder {
 public:
  using Outcome = sqlite_ver3::RecordOutcome;

  RecordDecoder(Reader& source, const PageGeometry& geometry, ReadMonitor& monitor,
                TextEncoding encoding);

  // Decodes the cell at `cell_offset` of `page`, which may occupy `extent` bytes
  // (0: up to the end of the usable area), into one row of at most
  // `layout.column_count` values, handed to `sink`.
  //   RecordDone        the row is complete
  //   RecordAbandoned   the record could not be finished; the next cell may be read
  //   PageAbandoned     the page cannot be trusted further
  Outcome Decode(uint32_t page, uint32_t cell_offset, uint32_t extent, const RecordLayout& layout,
                 RowSink& sink);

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

  // The file's bytes [begin, begin + length) as far as they can be read, held by
  // `view`; the window ends early where the file (or a failed read) ends it.
  Window Map(PageView& view, uint64_t page, uint64_t begin, uint64_t length);
  // Bytes of `window` from `position`, zero where the window (or the file) ends.
  void Copy(const Window& window, uint64_t position, uint8_t* destination, size_t count) const;

  void SetUpCell(uint64_t cell_start, uint64_t extent, uint64_t header_bytes,
                 uint64_t payload_length);
  // The next `count` bytes of the record, wherever they lie. On Ok, `bytes` points
  // at them (into the source's memory, a window or `gathered_`); a chain that ends
  // early gives fewer (`got`). `keep` false only moves past them.
  Step Take(uint64_t count, bool keep, const uint8_t*& bytes, uint64_t& got);
  Step EnterOverflowPage(uint32_t page);
  Step Abandon(FindingKind kind, Outcome outcome);

  bool ReadHeader(int32_t column_count);
  Step ReadValue(uint64_t serial_type, bool key_column, bool real_column);
  // Hands over what was read of an abandoned record, then reports why.
  Outcome EndAbandoned(RowSink& sink);

  Reader& source_;
  const PageGeometry& geometry_;
  ReadMonitor& monitor_;
  TextEncoding encoding_;
  uint64_t file_size_;

  Window cell_window_;
  Window page_window_;
  PageView cell_view_;
  PageView page_view_;
  std::string gathered_;
  std::vector<uint64_t> serial_types_;
  // Overflow pages the current record has entered (a flag per page, and the list
  // of flags to clear for the next record): a chain that comes back to a page
  // runs in a loop.
  std::vector<uint8_t> visited_;
  std::vector<uint32_t> visited_pages_;
  RecordRow row_;
  Cursor cursor_;
  Outcome abandon_outcome_ = Outcome::RecordDone;
  FindingKind abandon_kind_ = FindingKind::ReadError;
  uint64_t abandon_page_ = 0;
  uint32_t page_ = 0;
  uint32_t cell_offset_ = 0;
};
