// The rollback journal beside a database (`NAME-journal`): the pages a transaction
// was about to change, as they were before it.
//
// A journal left behind by an interrupted transaction would, to the engine that
// wrote it, mean "roll the database back". The viewer does not do that: the database
// is shown as its file has it, and the journal's page images are kept as evidence
// (rows as they were before the interrupted write) for recovery. The journal is only
// read, never written or deleted.
//
// The journal is a run of segments. Segment header (at offset 0 for the first
// segment; all fields big-endian; padded with zeros to the sector size):
//
//   offset  width  meaning
//   0       8      magic: d9 d5 05 f9 20 a1 63 d7
//   8       4      record count of this segment; 0xffffffff: as many as the file
//                  holds; 0: not yet written (the writer fills it in when it syncs
//                  the journal) - read as many as check out
//   12      4      nonce: the start value of each record's checksum
//   16      4      the database's size in pages before the transaction
//   20      4      sector size: a power of two, 32 .. 65536; the header takes this
//                  many bytes (first header only; later headers repeat it unused)
//   24      4      page size: a power of two, 512 .. 65536 (first header only)
//
// Records follow the header back to back, each page size + 8 bytes:
//
//   offset          width      meaning
//   0               4          page number (from 1)
//   4               page size  the page's content before the transaction
//   4 + page size   4          checksum
//
// The checksum is the nonce plus the bytes of the page content at offsets
// page size - 200, page size - 400, ... down to the last offset that is not negative,
// each taken as an unsigned 8-bit number, adding with 32-bit wrap-around.
//
// A writer puts a segment's header down with the magic and the record count still
// zero and fills both in when it syncs the journal (before it changes the database
// file). A header whose first 12 bytes are zero but whose sector size and page size
// are sound (for later segments: equal to the first header's) is such an unsynced
// segment: its records are read as for a count of 0, and it is the last one.
//
// When a segment's records end (after its declared count), the next segment's header
// begins at the next multiple of the sector size. A segment whose count is 0 or
// 0xffffffff runs to the first record that does not check out and is the last one.
// Reading stops at the first record that fails (its checksum, a page number of 0 or
// of the page holding the lock bytes at 1 GiB), at a cut record, or where a segment
// header should stand and does not.
//
// A journal whose first 8 bytes are zero and is not an unsynced segment is one whose
// transaction committed and whose header was then wiped so that it would not be
// played back (the writer keeps the file for reuse). Its records cannot be checked
// without the nonce and are not listed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "file_access/reader.h"

enum class JournalStatus : uint8_t {
  Read,            // a sound first header; `pages` lists the records that check out
  Missing,         // no journal file beside the database
  Empty,           // a journal file of 0 bytes
  TooShort,        // fewer bytes than the 28 of the header's fields
  HeaderWiped,     // the first 8 bytes are zero, and the header is no unsynced
                   // segment's: a committed transaction's journal
  BadMagic,        // the first 8 bytes are neither the magic nor zeros
  BadSectorSize,   // not a power of two in 32 .. 65536
  BadPageSize,     // not a power of two in 512 .. 65536
  Unreadable,      // the source failed to serve the header
};

// Where and why the reading of records ended.
enum class JournalEnd : uint8_t {
  NotRead,            // the first header was refused
  EndOfFile,          // the file ends where a header or a record could begin
  NoFurtherHeader,    // where the next segment's header belongs stand other bytes
  Truncated,          // the file ends inside a record, or before the declared records
  PageNumberInvalid,  // a record names page 0 or the lock-byte page
  ChecksumMismatch,   // a record's checksum does not match its content
  ReadFailed,         // the source failed to serve bytes inside its size
};

struct JournalPage {
  uint32_t page = 0;         // database page number, from 1
  uint64_t data_offset = 0;  // where the page image begins in the journal file
  uint32_t segment = 0;      // index into RollbackJournal::segments
};

struct JournalSegment {
  uint64_t header_offset = 0;
  uint32_t declared_records = 0;  // the raw field: 0 and 0xffffffff as described above
  uint32_t nonce = 0;
  uint32_t initial_pages = 0;
  uint64_t valid_records = 0;
  bool unsynced = false;  // magic and count not yet written (see above)
};

struct JournalReport {
  JournalStatus status = JournalStatus::Missing;
  JournalEnd end = JournalEnd::NotRead;
  uint64_t end_offset = 0;      // where reading stopped
  uint32_t page_size = 0;       // of the page images (first header)
  uint32_t sector_size = 0;
  uint32_t initial_pages = 0;   // the database's size before the transaction (first header)
  bool page_size_differs = false;  // from the database's (a transaction that changed
                                   // the page size journals pages of the old size)
  uint64_t segments = 0;
  uint64_t valid_records = 0;
};

struct RollbackJournal {
  JournalReport report;
  std::vector<JournalSegment> segments;
  std::vector<JournalPage> pages;  // in file order; a page may appear more than once
};

// Reads the journal in `journal`. `database_page_size` 0 means unknown. Counts and
// allocations are bounded by the journal's size.
RollbackJournal ReadRollbackJournal(Reader& journal, uint32_t database_page_size);

// The journal beside a database, opened read-only and unlocked (see side_files.h),
// with the source kept for reading its page images.
struct OpenedJournal {
  std::unique_ptr<Reader> source;  // null when there is no journal file
  RollbackJournal journal;         // report.status Missing when there is none
};
OpenedJournal OpenRollbackJournal(const CString& database_path, uint32_t database_page_size);
