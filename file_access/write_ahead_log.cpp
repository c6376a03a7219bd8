/*
 * Reads a database's write-ahead log and presents the database as of the log's last commit as one
 * byte source. ReadWriteAheadLog validates the header, then walks the frames in order, feeding
 * each into a running Checksum carried on from the header. It then scans past the first break for
 * unchecked frames, and SortFrames splits the valid frames into committed, superseded and
 * uncommitted lists. Reader_WithLog holds that result and both sources; PieceAt maps each offset
 * to the database file, a log frame or zeros, and Read and MemoryAt build on it. OpenWithLog ties
 * these together, falling back to the bare database when no log file exists.
 */
#include "file_access/write_ahead_log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "file_access/byte_order.h"
#include "file_access/page_size_check.h"
#include "file_access/side_files.h"

using byte_order::BigEndian32;
using byte_order::LittleEndian32;

namespace {

constexpr uint32_t kMagicLittleEndian = 0x377f0682;
constexpr uint32_t kMagicBigEndian = 0x377f0683;
constexpr uint32_t kVersion = 3007000;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kFrameHeaderSize = 24;

// The log's running checksum.
struct Checksum {
  // Both sums wrap modulo 2^32; copying the struct takes a snapshot of the chain, so a frame that
  // fails can be dropped without disturbing it.
  uint32_t s0 = 0;
  uint32_t s1 = 0;

  // `count` is a multiple of 8.
  void Add(const uint8_t* bytes, uint64_t count, bool big_endian) {
    if (big_endian) {
      for (uint64_t i = 0; i + 8 <= count; i += 8) {
        s0 += BigEndian32(bytes + i) + s1;
        s1 += BigEndian32(bytes + i + 4) + s0;
      }
    } else {
      for (uint64_t i = 0; i + 8 <= count; i += 8) {
        s0 += LittleEndian32(bytes + i) + s1;
        s1 += LittleEndian32(bytes + i + 4) + s0;
      }
    }
  }

  // The stored checksum words are read big-endian whatever order the magic names for the summed
  // words.
  bool Matches(const uint8_t* stored) const {
    return BigEndian32(stored) == s0 && BigEndian32(stored + 4) == s1;
  }
};

// Copies `count` bytes at `offset` of `source` into `out`.
bool CopyFrom(Reader& source, uint64_t offset, uint8_t* out, uint64_t count) {
  // A direct memory view is preferred; otherwise ReadAt is used, which takes a 32-bit count, so a
  // larger copy fails instead of being truncated.
  if (count == 0) return true;
  if (const uint8_t* memory = source.MemoryAt(offset, count); memory != nullptr) {
    std::memcpy(out, memory, count);
    return true;
  }
  return count <= UINT32_MAX && source.ReadAt(offset, out, static_cast<uint32_t>(count));
}

// A valid frame with its commit size kept beside it, since LogFrame has no field for it.
struct ValidFrame {
  LogFrame frame;
  uint32_t commit_size;
};

// Files the committed database's pages, the frames it no longer uses and the frames
// after its commit.
void SortFrames(const std::vector<ValidFrame>& frames, WriteAheadLog& log) {
  // frames holds only valid frames in log order, so index i is frame i + 1, and the first
  // last_commit_frame entries are those at or before the commit.
  LogReport& report = log.report;
  const uint64_t commit = report.last_commit_frame;
  std::unordered_map<uint32_t, uint64_t> latest;  // page -> index of its latest frame
  latest.reserve(static_cast<size_t>(commit));
  // Later frames overwrite earlier ones, so each page maps to its last index before the commit;
  // frames for pages 3, 5, 3 with the commit at frame 3 leave page 3 at index 2.
  for (uint64_t i = 0; i < commit; ++i) latest[frames[i].frame.page] = i;
  for (uint64_t i = 0; i < commit; ++i) {
    const LogFrame& frame = frames[i].frame;
    // A page above the commit size was truncated away, so even its latest frame counts as
    // superseded.
    if (latest[frame.page] == i && frame.page <= report.database_pages)
      log.committed.push_back(frame);
    else
      log.superseded.push_back(frame);
  }
  // Each page appears once, so this order is strict and CommittedFrameOf and MemoryAt can
  // binary-search it.
  std::sort(log.committed.begin(), log.committed.end(),
            [](const LogFrame& a, const LogFrame& b) { return a.page < b.page; });
  for (uint64_t i = commit; i < frames.size(); ++i) log.uncommitted.push_back(frames[i].frame);
  report.pages_from_log = log.committed.size();
  report.superseded_frames = log.superseded.size();
  report.uncommitted_frames = log.uncommitted.size();
}

}  // namespace

// Binary search over committed, relying on SortFrames having left it sorted by page without
// duplicates.
const LogFrame* WriteAheadLog::CommittedFrameOf(uint32_t page) const {
  const auto found = std::lower_bound(committed.begin(), committed.end(), page,
                                      [](const LogFrame& f, uint32_t p) { return f.page < p; });
  return found != committed.end() && found->page == page ? &*found : nullptr;
}

WriteAheadLog ReadWriteAheadLog(Reader& log, uint32_t database_page_size) {
  WriteAheadLog result;
  LogReport& report = result.report;
  uint8_t header_copy[kHeaderSize];
  // When this returns null, ReadSideFileHeader has already set the status.
  const uint8_t* header = ReadSideFileHeader(log, kHeaderSize, header_copy, report.status);
  if (header == nullptr) return result;
  const uint64_t file_size = log.size;
  // The magic is read big-endian; which of the two values it equals picks the checksum word order.
  const uint32_t magic = BigEndian32(header);
  if (magic != kMagicLittleEndian && magic != kMagicBigEndian) {
    report.status = LogStatus::BadMagic;
    return result;
  }
  report.big_endian_checksums = magic == kMagicBigEndian;
  if (BigEndian32(header + 4) != kVersion) {
    report.status = LogStatus::BadVersion;
    return result;
  }
  report.page_size = BigEndian32(header + 8);
  report.checkpoint_sequence = BigEndian32(header + 12);
  report.salt1 = BigEndian32(header + 16);
  report.salt2 = BigEndian32(header + 20);
  if (!IsDatabasePageSize(report.page_size)) {
    report.status = LogStatus::BadPageSize;
    return result;
  }
  const bool big_endian = report.big_endian_checksums;
  Checksum sum;
  // sum is seeded here and carried into the frame loop, because each frame's checksum continues
  // from the header's.
  sum.Add(header, 24, big_endian);
  if (!sum.Matches(header + 24)) {
    report.status = LogStatus::HeaderChecksum;
    return result;
  }
  // Zero means the database's page size is unknown, so the log's own is accepted.
  if (database_page_size != 0 && database_page_size != report.page_size) {
    report.status = LogStatus::PageSizeMismatch;
    return result;
  }

  const uint64_t page_size = report.page_size;
  const uint64_t frame_size = kFrameHeaderSize + page_size;
  const uint64_t frame_bytes = file_size - kHeaderSize;
  // Rounds up so a trailing partial frame is counted: page size 4096 gives frame_size 4120, and 32
  // + 10000 bytes gives 3 frames, the third partial.
  report.frames_in_file = frame_bytes / frame_size + (frame_bytes % frame_size != 0 ? 1 : 0);

  // If allocation fails, scratch is null and the first frame is reported as ReadFailed.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[frame_size]);
  std::vector<ValidFrame> frames;
  report.frame_end = FrameEnd::EndOfFile;
  for (uint64_t number = 1; number <= report.frames_in_file; ++number) {
    const uint64_t offset = kHeaderSize + (number - 1) * frame_size;
    auto stop = [&](FrameEnd why) {
      report.frame_end = why;
      report.first_invalid_frame = number;
    };
    // Each frame counted in frames_in_file begins before the end, so this subtraction cannot wrap.
    if (file_size - offset < frame_size) {
      stop(FrameEnd::PartialFrame);
      break;
    }
    const uint8_t* frame =
        scratch ? log.BytesAt(offset, static_cast<uint32_t>(frame_size), scratch.get()) : nullptr;
    if (frame == nullptr) {
      stop(FrameEnd::ReadFailed);
      break;
    }
    const uint32_t page = BigEndian32(frame);
    const uint32_t commit_size = BigEndian32(frame + 4);
    if (page == 0) {
      stop(FrameEnd::PageNumberZero);
      break;
    }
    if (BigEndian32(frame + 8) != report.salt1 || BigEndian32(frame + 12) != report.salt2) {
      stop(FrameEnd::SaltMismatch);
      break;
    }
    // A copy is checked so that a mismatch leaves sum at the last valid frame; the salts and
    // stored checksums are not summed, only bytes 0..7 and the page data.
    Checksum next = sum;
    next.Add(frame, 8, big_endian);
    next.Add(frame + kFrameHeaderSize, page_size, big_endian);
    if (!next.Matches(frame + 16)) {
      stop(FrameEnd::ChecksumMismatch);
      break;
    }
    sum = next;
    // data_offset skips the 24-byte frame header and points at the page content.
    frames.push_back({{number, page, offset + kFrameHeaderSize}, commit_size});
    report.valid_frames = number;
    // A nonzero commit size marks a transaction's last frame; later commits replace earlier ones,
    // so the report ends at the last.
    if (commit_size != 0) {
      report.last_commit_frame = number;
      report.database_pages = commit_size;
    }
  }

  // This round's frames beyond a break in the checksums: the header's salts, or the
  // zero salts of frames a transaction still open has appended.
  if (report.frame_end == FrameEnd::ChecksumMismatch ||
      report.frame_end == FrameEnd::PageNumberZero || report.frame_end == FrameEnd::SaltMismatch) {
    // The scan starts at the first invalid frame itself, which may still be this round's, and
    // reads only frame headers.
    for (uint64_t number = report.first_invalid_frame; number <= report.frames_in_file; ++number) {
      const uint64_t offset = kHeaderSize + (number - 1) * frame_size;
      if (file_size - offset < frame_size) break;
      uint8_t frame_header[kFrameHeaderSize];
      const uint8_t* frame = log.BytesAt(offset, kFrameHeaderSize, frame_header);
      if (frame == nullptr) break;
      const uint32_t page = BigEndian32(frame);
      const uint32_t salt1 = BigEndian32(frame + 8);
      const uint32_t salt2 = BigEndian32(frame + 12);
      const bool this_round = (salt1 == report.salt1 && salt2 == report.salt2) ||
                              (salt1 == 0 && salt2 == 0);
      if (!this_round || page == 0) {
        if (number == report.first_invalid_frame) continue;  // known bad; look past it
        break;  // another round, or no frame at all (zeros)
      }
      // Only header fields were checked; the page data is never read here, so these frames stay
      // unverified.
      result.unchecked.push_back({number, page, offset + kFrameHeaderSize});
    }
    report.unchecked_frames = result.unchecked.size();
  }

  // A break after the commit still gives Applied; only the absence of any commit frame gives
  // NothingCommitted.
  report.frames_applied = report.last_commit_frame;
  report.status =
      report.last_commit_frame != 0 ? LogStatus::Applied : LogStatus::NothingCommitted;
  // This also runs with no commit, in which case every valid frame lands in uncommitted.
  SortFrames(frames, result);
  return result;
}

uint32_t DatabasePageSize(Reader& database, uint64_t base) {
  // The page-size field is bytes 16..17 of the header at base, so fewer than 18 bytes yields 0.
  if (base > database.size || database.size - base < 18) return 0;
  uint8_t field[2] = {};
  if (!CopyFrom(database, base + 16, field, 2)) return 0;
  const uint32_t value = byte_order::BigEndian16(field);
  // The 2-byte field cannot hold the largest size, so 1 stands for it.
  const uint32_t page_size = value == 1 ? static_cast<uint32_t>(kLargestPageSize) : value;
  return IsDatabasePageSize(page_size) ? page_size : 0;
}

// --- Reader_WithLog ------------------------------------------------------------------

Reader_WithLog::Reader_WithLog(std::unique_ptr<Reader> database, std::unique_ptr<Reader> log,
                               WriteAheadLog contents, uint64_t base)
    : database_(std::move(database)),
      log_(std::move(log)),
      contents_(std::move(contents)),
      base_(base),
      page_size_(contents_.report.page_size) {
  // Any other status, a missing source or an invalid page size makes this reader a pass-through of
  // the database file.
  applied_ = contents_.report.status == LogStatus::Applied && database_ && log_ &&
             IsDatabasePageSize(page_size_);
  const uint64_t database_size = database_ ? database_->size : 0;
  // With base 0, 10 committed pages and page size 4096, the size is 40960 however long the
  // database file is.
  size = applied_ ? base_ + uint64_t{contents_.report.database_pages} * page_size_ : database_size;
  if (database_) path = database_->path;
}

// A piece never crosses a page boundary or the base, so it comes wholly from one place; with base
// 0 and page size 4096, offset 5000 gives in_page 904, length at most 3192, page 2.
Reader_WithLog::Piece Reader_WithLog::PieceAt(uint64_t offset, uint64_t limit) const {
  uint64_t length = limit;
  if (applied_ && offset >= base_) {
    const uint64_t relative = offset - base_;
    const uint64_t in_page = relative % page_size_;
    length = std::min(limit, page_size_ - in_page);
    const uint64_t page = relative / page_size_ + 1;  // <= database_pages, as offset < size
    if (const LogFrame* frame = contents_.CommittedFrameOf(static_cast<uint32_t>(page)))
      return {Piece::Log, frame->data_offset + in_page, length};
  } else if (applied_) {
    // Bytes before base come from the database file unchanged, but the piece stops at base so the
    // first page is mapped separately.
    length = std::min(limit, base_ - offset);
  }
  const uint64_t database_size = database_ ? database_->size : 0;
  // Past the database file's end, a page the log does not give reads as zeros, still capped to the
  // page.
  if (offset >= database_size) return {Piece::Zeros, 0, length};
  return {Piece::Database, offset, std::min(length, database_size - offset)};
}

// This relies on PieceAt returning a nonzero length whenever count is nonzero, so the loop always
// advances.
bool Reader_WithLog::Gather(uint64_t offset, uint8_t* out, uint64_t count) {
  while (count > 0) {
    const Piece piece = PieceAt(offset, count);
    switch (piece.from) {
      case Piece::Database:
        if (!CopyFrom(*database_, piece.source_offset, out, piece.length)) return false;
        break;
      case Piece::Log:
        if (!CopyFrom(*log_, piece.source_offset, out, piece.length)) return false;
        break;
      case Piece::Zeros:
        std::memset(out, 0, piece.length);
        break;
    }
    offset += piece.length;
    out += piece.length;
    count -= piece.length;
  }
  return true;
}

bool Reader_WithLog::Read(void* destination, uint32_t count) {
  // The bound is written as a subtraction so that position + count cannot overflow.
  if (position > size || count > size - position) return false;
  if (count == 0) return true;
  // A piece failing after others were gathered leaves the destination as it was.
  if (!ReadThroughScratch(destination, count, [&](uint8_t* scratch) { return Gather(position, scratch, count); }))
    return false;
  // position moves only after the whole range has been gathered.
  position += count;
  return true;
}

// The offset is taken as absolute whatever the origin argument; seeking to size fails although
// reading up to it succeeds.
bool Reader_WithLog::Seek(uint64_t offset, int) {
  if (offset >= size) return false;
  position = offset;
  return true;
}

const uint8_t* Reader_WithLog::MemoryAt(uint64_t offset, uint64_t count) const {
  if (!database_ || offset > size || count > size - offset) return nullptr;
  const Piece first = PieceAt(offset, count);
  // One piece means one source holds the whole range, so its memory can be handed out directly;
  // zeros have no backing memory.
  if (first.length == count) {
    switch (first.from) {
      case Piece::Database: return database_->MemoryAt(first.source_offset, count);
      case Piece::Log: return log_->MemoryAt(first.source_offset, count);
      case Piece::Zeros: return nullptr;
    }
  }
  // Several pieces are one run of memory only when all of them are the database
  // file's: no page in the range comes from the log, and the file holds it all.
  if (offset + count > database_->size) return nullptr;
  if (applied_ && offset + count > base_) {
    // Pages overlapping the range, from 1: with base 0 and page size 4096, offset 4000 and count
    // 200 span pages 1 and 2.
    const uint64_t first_page = (std::max(offset, base_) - base_) / page_size_ + 1;
    const uint64_t last_page = (offset + count - 1 - base_) / page_size_ + 1;
    const auto& committed = contents_.committed;
    const auto found =
        std::lower_bound(committed.begin(), committed.end(), first_page,
                         [](const LogFrame& f, uint64_t p) { return f.page < p; });
    // A committed frame for any page from first_page to last_page means part of the range comes
    // from the log.
    if (found != committed.end() && found->page <= last_page) return nullptr;
  }
  return database_->MemoryAt(offset, count);
}

DatabaseWithLog OpenWithLog(std::unique_ptr<Reader> database, const CString& database_path,
                            uint64_t base, uint32_t database_page_size) {
  DatabaseWithLog result;
  if (!database) return result;
  // A missing log is not an error: the database is returned as given, and with_log stays null.
  std::unique_ptr<Reader> log = OpenSideFile(WriteAheadLogPath(database_path));
  if (!log) {
    result.report.status = LogStatus::Missing;
    result.source = std::move(database);
    return result;
  }
  // Passing the database's page size lets ReadWriteAheadLog refuse a log whose page size differs.
  if (database_page_size == 0) database_page_size = DatabasePageSize(*database, base);
  WriteAheadLog contents = ReadWriteAheadLog(*log, database_page_size);
  // Copied before contents is moved into the reader.
  result.report = contents.report;
  // Wrapped even when the log does not apply, so callers get a Reader_WithLog whenever a log file
  // exists.
  auto with_log =
      std::make_unique<Reader_WithLog>(std::move(database), std::move(log), std::move(contents), base);
  result.with_log = with_log.get();
  result.source = std::move(with_log);
  return result;
}
