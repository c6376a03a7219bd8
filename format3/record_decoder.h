// Decoding of format 3 b-tree cells that hold a table's records into typed rows:
// table leaf cells of rowid tables, index leaf and interior cells of WITHOUT ROWID
// tables.
//
// Table leaf cell, at the cell's start (all integers big-endian):
//
//   field                 form                 use
//   payload length L      varint               bytes of the record, local and spilled
//   rowid R               varint, signed       shown for a NULL in the key column
//   record, local part    bytes                as many as the format's rule keeps here
//   first overflow page   4 bytes              only when the record spills
//
// Index leaf cell (page type 10), and index interior cell (page type 2), which
// holds a whole record of its own too:
//
//   field                 form                 use
//   left child page       4 bytes              interior cells only (not read here)
//   payload length L      varint               bytes of the record, local and spilled
//   record, local part    bytes                by the index pages' rule
//   first overflow page   4 bytes              only when the record spills
//
// Record: a header-size varint H (the header's length, itself included), serial
// types up to H bytes after the header's start, then the values in stored order.
// The stored order is the declared column order unless the layout says otherwise
// (a WITHOUT ROWID table's key columns first, no slot for VIRTUAL generated
// columns); each value is then placed under its declared column, and a column
// without a slot is Absent.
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
//
// In a live tree (ReportBrokenChains), a record whose header disagrees with its
// cell's payload length is read as the consistent reading that fits its cell best
// (format3/record_lengths.h), the values that reading had to guess marked
// uncertain; with no consistent reading the row is given back incomplete, every
// value uncertain. Either is a finding of damage (RecordMended), one per page:
// the read says it met damage, though every page was read.
//
// In a live tree (ReportBrokenChains), an overflow chain that ends early, loops,
// goes on to a b-tree page, or names no page next continues, when the walk offers
// the file's unused pages (FindContinuationsAmong), on a chain of unused pages
// exactly as long as the record still needs, after a finding naming the page where
// it broke; a page that was zeroed is not continued. The chain is taken only on
// evidence: it is the one such chain, or the one whose first page continues the
// text being read (whole characters in the database's encoding across the seam).
// A chain taken is no longer unused: no later record of the load takes it too.
// Where several chains fit and nothing tells them apart, none is taken, and the
// finding of the cut value says so. Without a chain taken the value ends where the chain breaks: the
// row is given back incomplete with the value cut short, after a finding naming
// the page, and the page's next cells are read. A row read on a continuation is
// not rereadable: read again from its cell alone it would come back cut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "catalog/typed_value.h"
#include "file_access/page_view.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"

// The byte length of a value of serial type `serial_type`. Inline: the carver asks
// it for every serial type of every reading it tries.
inline uint64_t SerialTypeLength(uint64_t serial_type) {
  static constexpr uint8_t kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  if (serial_type < 12) return kFixed[serial_type];
  return (serial_type - 12) / 2;
}

// Adds to `row` the value of serial type `serial_type` whose stored bytes are the
// `got` bytes at `bytes` (SerialTypeLength's count; fewer when the value was cut
// short: a text or blob is then marked so, a number has no value), as the table
// above says; an integer of a REAL column as a real. Type 0 adds NULL: whether
// it stands for the row id is the caller's to say. Every reader of records, live
// or carved, decodes its values here.
void AddStoredValue(RecordRow& row, uint64_t serial_type, const uint8_t* bytes, uint64_t got,
                    bool real_column);
// The IEEE 754 double stored big-endian in the 8 bytes at `bytes` (serial type 7).
double StoredReal(const uint8_t* bytes);

// What the decoder needs to know of the table whose cells it reads.
struct RecordLayout {
  int32_t column_count = 0;          // declared columns
  int32_t key_column = -1;           // row-key column: a NULL there is the row id
  std::vector<uint8_t> real_column;  // per declared column: 1 for REAL affinity
  std::vector<ColumnAffinity> affinity;  // per declared column
  // The declared column of each stored value; empty when the record stores every
  // column in declared order. Entries outside the declared columns are dropped.
  std::vector<int32_t> stored_order;

  // How many values a record of the table stores.
  int32_t StoredCount() const {
    return stored_order.empty() ? column_count : static_cast<int32_t>(stored_order.size());
  }
  // The declared column of stored value `slot` (< StoredCount()).
  int32_t DeclaredColumn(int32_t slot) const {
    return stored_order.empty() ? slot : stored_order[static_cast<size_t>(slot)];
  }

  static RecordLayout Of(const CatalogTable& table);
};

// The kind of cell a record is read from; it decides the cell's leading fields
// and how much of the payload the page keeps.
enum class RecordCell : uint8_t { TableLeaf, IndexLeaf, IndexInterior };

// Decodes cells of one table, one at a time. Keeps its scratch buffers between
// cells, so a table costs no allocation per cell once they have grown.
class RecordDecoder {
 public:
  using Outcome = sqlite_ver3::RecordOutcome;

  RecordDecoder(Reader& source, const PageGeometry& geometry, ReadMonitor& monitor,
                TextEncoding encoding);

  // Decodes the cell at `cell_offset` of `page`, which may occupy `extent` bytes
  // (0: up to the end of the usable area), into one row of at most
  // `layout.column_count` values, handed to `sink`. Rows of index cells have no
  // row id.
  //   RecordDone        the row is complete
  //   RecordAbandoned   the record could not be finished; the next cell may be read
  //   PageAbandoned     the page cannot be trusted further
  Outcome Decode(uint32_t page, uint32_t cell_offset, uint32_t extent, const RecordLayout& layout,
                 RowSink& sink, RecordCell cell = RecordCell::TableLeaf);

  // Whether an overflow chain that ends before its value does is a finding: so for
  // the cells of a live tree, whose chains are whole unless the file is damaged; a
  // freed cell's chain may have been reused, which is no damage.
  void ReportBrokenChains(bool report) { report_broken_chains_ = report; }

  // Per page of the file: 1 when nothing else uses it (no tree, no freelist trunk,
  // no other record's chain). Asked for the first time a chain breaks; the decoder
  // clears the pages of a chain it takes.
  using UnusedPages = std::function<std::vector<uint8_t>&()>;
  // With it, a broken chain (ended early, looping, going to a b-tree page, or a
  // first page number that names no page) continues on a chain of unused pages
  // that is exactly as long as the record still needs, when the evidence names one.
  void FindContinuationsAmong(UnusedPages pages) { continuations_ = std::move(pages); }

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
    bool fits = false;         // the cell's layout fits its extent
  };

  enum class Step { Ok, ChainEnded, Abandon };

  // Where a chain broke within the value being read: its serial type (0 while the
  // header is read), the bytes of it gathered and those still to come.
  struct Seam {
    uint64_t serial_type = 0;
    uint64_t done = 0;
    uint64_t remaining = 0;
  };

  bool report_broken_chains_ = false;
  UnusedPages continuations_;
  uint64_t overflow_pages_needed_ = 0;  // of the current record
  uint64_t taking_type_ = 0;  // the serial type of the value being read; 0 in the header
  Seam seam_;
  bool continued_ = false;  // the current record was read on a continuation
  bool undecided_ = false;  // several chains could have continued it; none was taken
  // Whether the chain may go on to `page`: not a loop, not a b-tree page.
  bool MayContinueOn(uint32_t page) const;
  // The first page of the continuation of a chain broken as `why()` says (a finding
  // names both), or 0; the text is made only for a continuation found.
  template <typename Why>
  uint32_t Continuation(Why&& why);
  // The chains of unused pages exactly as long as the record still needs, by their
  // first pages; more than kMaxChains are not told apart and give none.
  std::vector<uint32_t> FittingChains(std::vector<uint8_t>& unused, uint64_t wanted);
  // Whether the first page of the chain at `start` continues the value at the seam:
  // for a text, whole characters in the database's encoding; anything for others.
  bool ContinuesValue(uint32_t start) const;
  // The next page an overflow page names; ~0u when it cannot be read.
  uint64_t NextOverflowPage(uint64_t page) const;
  // Takes the chain at `start` of `length` pages out of the unused pages.
  void Claim(std::vector<uint8_t>& unused, uint32_t start, uint64_t length) const;
  // Whether the overflow page being read holds only zero bytes.
  bool PageIsZeros() const;
  // Why the chain broke after the overflow page being read, which names `named`
  // next: it ended (`to_come` bytes of the value missing, 0: not counted), came
  // back to a page, or went on to a page that is none of its own.
  CString ChainEndText(uint32_t named, uint64_t to_come) const;
  void ReportChainBroken(uint64_t page, const CString& why);

  // The file's bytes [begin, begin + length) as far as they can be read, held by
  // `view`; the window ends early where the file (or a failed read) ends it.
  Window Map(PageView& view, uint64_t page, uint64_t begin, uint64_t length);
  // Bytes of `window` from `position`, zero where the window (or the file) ends.
  void Copy(const Window& window, uint64_t position, uint8_t* destination, size_t count) const;

  void SetUpCell(uint64_t cell_start, uint64_t extent, uint64_t header_bytes,
                 uint64_t payload_length, RecordCell cell);
  // The next `count` bytes of the record, wherever they lie. On Ok, `bytes` points
  // at them (into the source's memory, a window or `gathered_`); a chain that ends
  // early gives fewer (`got`). `keep` false only moves past them.
  Step Take(uint64_t count, bool keep, const uint8_t*& bytes, uint64_t& got);
  Step EnterOverflowPage(uint32_t page);
  Step Abandon(FindingKind kind, Outcome outcome);

  bool ReadHeader(int32_t column_count);
  // Checks the header just read against the cell's payload length; where they
  // disagree, sets up the reading chosen and notes which values it guessed.
  void CheckLengths(const RecordLayout& layout, uint64_t payload_length, uint64_t cell_end);
  void MarkGuessedValues();
  Step ReadValue(uint64_t serial_type, bool key_column, bool real_column);
  // Hands over what was read of an abandoned record, then reports why.
  Outcome EndAbandoned(const RecordLayout& layout, RowSink& sink);
  // Moves the values read in stored order under their declared columns.
  void PlaceStoredValues(const RecordLayout& layout);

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
  std::vector<Value> placed_;  // scratch of PlaceStoredValues
  Cursor cursor_;
  Outcome abandon_outcome_ = Outcome::RecordDone;
  FindingKind abandon_kind_ = FindingKind::ReadError;
  uint64_t abandon_page_ = 0;
  uint32_t page_ = 0;
  uint32_t cell_offset_ = 0;
  // Of the last header read: its size, and whether every serial type it holds was read.
  uint64_t header_size_ = 0;
  bool header_whole_ = false;
  // Stored slots [guessed_begin_, guessed_end_) of the current record were guessed.
  int32_t guessed_begin_ = 0;
  int32_t guessed_end_ = 0;
  bool lengths_mended_ = false;
  bool no_length_reading_ = false;  // no reading fits: the row is given back as damaged
  uint32_t length_finding_page_ = 0;  // the last page a length finding named
};
