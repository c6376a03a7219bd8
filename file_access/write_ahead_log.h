// The write-ahead log beside a database (`NAME-wal`), and the database as of the
// last transaction the log commits.
//
// A database in write-ahead mode keeps its newest transactions in the log until a
// checkpoint copies them into the database file. The file alone is then out of date;
// the log says which pages changed and what they hold. The log is only read: it is
// never written, never checkpointed, and its shared-memory index (`NAME-shm`) is never
// consulted (see side_files.h).
//
// Log header (32 bytes, at offset 0; all fields big-endian):
//
//   offset  width  meaning
//   0       4      magic: 0x377f0682 (checksum words little-endian) or
//                  0x377f0683 (checksum words big-endian)
//   4       4      format version, 3007000
//   8       4      page size (a power of two, 512 .. 65536)
//   12      4      checkpoint sequence number
//   16      4      salt-1: incremented at each checkpoint that restarts the log
//   20      4      salt-2: a fresh random number at each restart
//   24      4      checksum-1 \  over bytes 0 .. 23 of the header
//   28      4      checksum-2 /
//
// Frames follow the header back to back; frame N (counted from 1) starts at
// 32 + (N - 1) * (24 + page size). Frame header (24 bytes; big-endian):
//
//   offset  width  meaning
//   0       4      page number (0 is no page)
//   4       4      commit size: for the last frame of a transaction, the database's
//                  size in pages after it; 0 in every other frame
//   8       4      salt-1 \  copies of the header's salts
//   12      4      salt-2 /
//   16      4      checksum-1 \  cumulative, see below
//   20      4      checksum-2 /
//   24      page size  the page's new content
//
// Checksums: two 32-bit sums s0, s1 (wrapping), fed 8 bytes at a time as two 32-bit
// words x0, x1 decoded in the byte order the magic names: s0 += x0 + s1; s1 += x1 + s0.
// The header's checksum runs from s0 = s1 = 0 over its first 24 bytes. Each frame's
// runs on from the previous frame's (the first frame's from the header's) over the
// frame header's first 8 bytes and then the page data.
//
// A frame is valid when its page number is not 0, its salts equal the header's and
// its checksums equal the running sums; the valid frames end at the first frame that
// is not (later frames are left over from an earlier round of the log, or torn).
// Frames past that point can still be this round's: while a transaction is open, its
// writer may rewrite the frame of a page it changes again in place, and may leave the
// salts and checksums of the frames it appends zero; the checksums hold only once
// the transaction commits. Such frames (the header's salts or zero salts, a page
// number) are kept as unchecked evidence.
// The committed database is that of the last valid frame with a commit size: each
// page from its latest frame at or before that commit, pages no such frame gives from
// the database file, and the page count from that commit size.
//
// What the log cannot tell: nothing in the database file records which log belongs to
// it (its header holds no salts, and its change counter does not move in write-ahead
// mode). A log of the right format and page size that was written for another
// database is therefore applied like its own; only a different page size, or damage,
// gives it away.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "file_access/reader.h"

enum class LogStatus : uint8_t {
  Applied,           // at least one valid commit frame: the database is shown as of the last
  NothingCommitted,  // sound header, but no valid commit frame: the database file as it is
  Missing,           // no log file beside the database
  Empty,             // a log file of 0 bytes
  TooShort,          // fewer bytes than the 32-byte header
  BadMagic,          // bytes 0..3 are neither magic value
  BadVersion,        // bytes 4..7 are not 3007000
  BadPageSize,       // the header's page size is not a power of two in 512 .. 65536
  PageSizeMismatch,  // a sound header whose page size differs from the database's: the
                     // log of another database
  HeaderChecksum,    // the header's own checksum does not match its bytes
  Unreadable,        // the log's source failed to serve its header
};

// Why the run of valid frames ended.
enum class FrameEnd : uint8_t {
  NotRead,           // the header was refused; no frame was looked at
  EndOfFile,         // every frame in the file is valid, and the file ends on a frame's end
  PartialFrame,      // the file ends inside frame `first_invalid_frame` (a torn append)
  PageNumberZero,    // frame `first_invalid_frame` names page 0
  SaltMismatch,      // frame `first_invalid_frame` carries other salts than the header
  ChecksumMismatch,  // frame `first_invalid_frame` breaks the checksum chain
  ReadFailed,        // the source failed to serve frame `first_invalid_frame`
};

struct LogFrame {
  uint64_t frame = 0;        // counted from 1
  uint32_t page = 0;         // database page number, from 1
  uint64_t data_offset = 0;  // where the page's bytes begin in the log file
};

// The outcome of reading a log, as counts.
struct LogReport {
  LogStatus status = LogStatus::Missing;
  FrameEnd frame_end = FrameEnd::NotRead;
  uint64_t first_invalid_frame = 0;  // 0 unless frame_end names a frame
  uint32_t page_size = 0;            // the header's, once the magic is known
  uint32_t checkpoint_sequence = 0;
  uint32_t salt1 = 0;
  uint32_t salt2 = 0;
  bool big_endian_checksums = false;
  uint64_t frames_in_file = 0;     // frames begun after the header, the last maybe partial
  uint64_t valid_frames = 0;       // frames 1 .. valid_frames passed every check
  uint64_t last_commit_frame = 0;  // the last valid frame with a commit size; 0 if none
  uint64_t frames_applied = 0;     // frames 1 .. last_commit_frame: what the database shows
  uint32_t database_pages = 0;     // the last commit frame's commit size
  uint64_t pages_from_log = 0;     // distinct pages of that database served from the log
  uint64_t uncommitted_frames = 0;
  uint64_t superseded_frames = 0;
  uint64_t unchecked_frames = 0;
};

// A read log: the report, the pages it gives the committed database, and the frames
// it holds besides, kept as evidence of rows that are gone or were never committed.
struct WriteAheadLog {
  LogReport report;
  // One frame per page of the committed database that the log gives: the latest
  // frame at or before the last commit, for pages 1 .. database_pages; sorted by page.
  std::vector<LogFrame> committed;
  // Valid frames after the last commit (a transaction in progress, or one whose
  // commit frame was lost), in log order.
  std::vector<LogFrame> uncommitted;
  // Frames at or before the last commit that the committed database does not use:
  // a later committed frame gives the same page, or the page lies beyond the
  // committed page count (the database shrank). In log order.
  std::vector<LogFrame> superseded;
  // Whole frames after the first invalid one that carry the header's salts or zero
  // salts, and a page number: this round's frames whose checksums cannot be verified
  // (see above). In log order, up to the first frame of another round or of page 0
  // (past the first invalid frame, which may be either). Empty when the valid
  // frames ended at a cut frame or the end of the file.
  std::vector<LogFrame> unchecked;

  // The frame that gives `page` of the committed database, or null.
  const LogFrame* CommittedFrameOf(uint32_t page) const;
};

// Reads the log in `log`. `database_page_size` is the database file's page size, or
// 0 when unknown (the log's own is then taken). Every count and allocation is
// bounded by the log's size; the source is read frame by frame.
WriteAheadLog ReadWriteAheadLog(Reader& log, uint32_t database_page_size);

// The page size the database header at `base` names (2 bytes at base + 16, 1 meaning
// 65536), or 0 when the field is unreadable or not a power of two in 512 .. 65536.
uint32_t DatabasePageSize(Reader& database, uint64_t base);

// The database as of the last commit in its log, as one byte source.
//
// The source covers the database file's bytes before `base` unchanged (the database
// may begin inside a larger file), then the committed database: page n (from 1) at
// base + (n - 1) * page size, read from its committed frame when the log gives one,
// else from the database file. The size is base + committed pages * page size, which
// may be less or more than the file's: a database that shrank ends early, and one
// that grew has pages the file lacks. A page in neither place (possible only in a
// damaged pair of files) reads as zeros.
//
// When the log does not apply (any status but Applied) the source serves the
// database file unchanged, so a caller can use it either way and read the reason
// from log().report.
//
// Rules: Seek to `size` or beyond fails; a Read that would pass the end fails; a
// Read that fails copies nothing. Reads may span pages and both files. MemoryAt
// hands out the underlying memory where the range lies in one place: wholly in pages
// (and bytes before base) that the database file serves, or inside one page that one
// frame serves; otherwise null.
class Reader_WithLog final : public Reader {
 public:
  Reader_WithLog(std::unique_ptr<Reader> database, std::unique_ptr<Reader> log,
                 WriteAheadLog contents, uint64_t base);

  [[nodiscard]] bool Read(void* destination, uint32_t count) override;
  [[nodiscard]] bool Seek(uint64_t offset, int origin = 0) override;
  uint64_t GetPosition() override { return position; }
  [[nodiscard]] const uint8_t* MemoryAt(uint64_t offset, uint64_t count) const override;

  bool applied() const { return applied_; }
  uint64_t base() const { return base_; }
  const WriteAheadLog& log() const { return contents_; }
  Reader& database_source() { return *database_; }
  Reader& log_source() { return *log_; }

 private:
  // Where the bytes at `offset` come from, and for how many bytes (at most `limit`).
  struct Piece {
    enum From { Database, Log, Zeros } from;
    uint64_t source_offset;
    uint64_t length;
  };
  Piece PieceAt(uint64_t offset, uint64_t limit) const;
  bool Gather(uint64_t offset, uint8_t* out, uint64_t count);

  std::unique_ptr<Reader> database_;
  std::unique_ptr<Reader> log_;
  WriteAheadLog contents_;
  uint64_t base_ = 0;
  uint64_t page_size_ = 0;
  bool applied_ = false;
};

// The database source together with the log beside it.
struct DatabaseWithLog {
  std::unique_ptr<Reader> source;        // Reader_WithLog when a log file exists,
                                         // else the database source as given
  Reader_WithLog* with_log = nullptr;    // source, when it is a Reader_WithLog
  LogReport report;                      // status Missing when there is no log file
};

// Opens `database_path` + "-wal" (read-only, unlocked; see side_files.h) and puts it
// over `database`, whose database begins at `base`. `database_page_size` 0 takes it
// from the database header at `base`.
DatabaseWithLog OpenWithLog(std::unique_ptr<Reader> database, const CString& database_path,
                            uint64_t base, uint32_t database_page_size = 0);
