/*
 * Parses a rollback journal from any Reader into its segments and the page records that check out,
 * and opens the journal beside a database. ReadRollbackJournal validates the first header and
 * takes the sector and page sizes from it. It then walks segment by segment: each record is
 * bounds-checked, fetched through BytesAt into a single scratch buffer one record long, and tested
 * for its page number and checksum before it is listed. The report keeps the first header's status
 * and where and why the walk stopped.
 */
#include "file_access/rollback_journal.h"

#include <cstring>
#include <new>

#include "file_access/byte_order.h"
#include "file_access/page_size_check.h"
#include "file_access/side_files.h"

using byte_order::BigEndian32;

namespace {

constexpr uint8_t kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// Only these header bytes are read; the rest up to the sector size is padding.
constexpr uint32_t kHeaderFields = 28;
constexpr uint32_t kUnboundedCount = 0xffffffff;
// Lock bytes at 1 GiB.
constexpr uint64_t kLockByteOffset = uint64_t{1} << 30;

bool PowerOfTwoIn(uint64_t value, uint64_t low, uint64_t high) {
  return byte_order::IsPowerOfTwo(value) && value >= low && value <= high;
}

bool IsMagic(const uint8_t* header) { return std::memcmp(header, kMagic, sizeof kMagic) == 0; }

// The magic and the record count still zero: a header its writer has not synced.
bool IsUnsynced(const uint8_t* header) {
  // Twelve bytes cover the magic and the record count.
  static constexpr uint8_t kZeros[12] = {};
  return std::memcmp(header, kZeros, sizeof kZeros) == 0;
}

uint32_t RecordChecksum(uint32_t nonce, const uint8_t* page, uint32_t page_size) {
  uint32_t sum = nonce;
  // With page size 1024 the bytes summed are at 824, 624, 424, 224 and 24; with 512, at 312 and
  // 112. The uint32 sum wraps.
  for (int64_t x = int64_t{page_size} - 200; x >= 0; x -= 200) sum += page[x];
  return sum;
}

}  // namespace

RollbackJournal ReadRollbackJournal(Reader& journal, uint32_t database_page_size) {
  RollbackJournal result;
  JournalReport& report = result.report;
  uint8_t header_copy[kHeaderFields];
  // Null when the file is empty, too short or unreadable, with the status already set.
  const uint8_t* header = ReadSideFileHeader(journal, kHeaderFields, header_copy, report.status);
  if (header == nullptr) return result;
  const uint64_t file_size = journal.size;
  report.sector_size = BigEndian32(header + 20);
  report.page_size = BigEndian32(header + 24);
  report.initial_pages = BigEndian32(header + 16);
  // The sizes are read before the magic check, because an unsynced header is accepted only when
  // they are sound.
  const bool sound_sizes = PowerOfTwoIn(report.sector_size, 32, 65536) &&
                           IsDatabasePageSize(report.page_size);
  if (!IsMagic(header) && !(IsUnsynced(header) && sound_sizes)) {
    static constexpr uint8_t kZeros[8] = {};
    // An unsynced-looking header with unsound sizes therefore reports HeaderWiped, since its first
    // 8 bytes are zero.
    report.status = std::memcmp(header, kZeros, sizeof kZeros) == 0 ? JournalStatus::HeaderWiped
                                                                     : JournalStatus::BadMagic;
    return result;
  }
  // A header with the magic can still carry bad sizes.
  if (!PowerOfTwoIn(report.sector_size, 32, 65536)) {
    report.status = JournalStatus::BadSectorSize;
    return result;
  }
  if (!IsDatabasePageSize(report.page_size)) {
    report.status = JournalStatus::BadPageSize;
    return result;
  }
  report.status = JournalStatus::Read;
  // This is informational only: records are still read at the journal's own page size.
  report.page_size_differs = database_page_size != 0 && database_page_size != report.page_size;

  const uint64_t sector_size = report.sector_size;
  const uint32_t page_size = report.page_size;
  const uint64_t record_size = uint64_t{page_size} + 8;
  // Page size 4096 gives 262144 + 1 = 262145.
  const uint64_t lock_byte_page = kLockByteOffset / page_size + 1;
  // If this allocation fails, the first record stops the walk with ReadFailed.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[record_size]);

  auto stop = [&](JournalEnd why, uint64_t offset) {
    report.end = why;
    report.end_offset = offset;
  };

  uint64_t segment_offset = 0;
  while (true) {
    // Each pass reads one segment; each segment past the first starts after a whole
    // valid record, so the passes are bounded by the file's size.
    if (segment_offset >= file_size) {
      stop(JournalEnd::EndOfFile, segment_offset);
      break;
    }
    if (segment_offset > 0) {
      // Fewer than 28 bytes left means no header can stand there.
      const uint8_t* next = file_size - segment_offset >= kHeaderFields
                                ? journal.BytesAt(segment_offset, kHeaderFields, header_copy)
                                : nullptr;
      const bool stands =
          next != nullptr &&
          (IsMagic(next) || (IsUnsynced(next) && BigEndian32(next + 20) == report.sector_size &&
                             BigEndian32(next + 24) == report.page_size));
      if (!stands) {
        stop(JournalEnd::NoFurtherHeader, segment_offset);
        break;
      }
      header = next;
    }
    JournalSegment segment;
    segment.header_offset = segment_offset;
    segment.declared_records = BigEndian32(header + 8);
    segment.nonce = BigEndian32(header + 12);
    segment.initial_pages = BigEndian32(header + 16);
    segment.unsynced = !IsMagic(header);
    const uint32_t segment_index = static_cast<uint32_t>(result.segments.size());
    // A count of 0 or 0xffffffff makes the loop below run until some stop.
    const bool bounded =
        segment.declared_records != 0 && segment.declared_records != kUnboundedCount;

    bool finished = false;
    // Records begin one full sector after the header.
    const uint64_t records_start = segment_offset + sector_size;
    for (uint64_t i = 0; !bounded || i < segment.declared_records; ++i) {
      const uint64_t offset = records_start + i * record_size;
      // For an unbounded segment, ending exactly at a record boundary is a normal end; a bounded
      // one at the same spot falls to Truncated below.
      if (offset >= file_size && !bounded) {
        stop(JournalEnd::EndOfFile, offset);
        finished = true;
        break;
      }
      // Testing offset > file_size first keeps the subtraction from wrapping.
      if (offset > file_size || file_size - offset < record_size) {
        stop(JournalEnd::Truncated, offset);
        finished = true;
        break;
      }
      const uint8_t* record =
          scratch ? journal.BytesAt(offset, static_cast<uint32_t>(record_size), scratch.get())
                  : nullptr;
      if (record == nullptr) {
        stop(JournalEnd::ReadFailed, offset);
        finished = true;
        break;
      }
      const uint32_t page = BigEndian32(record);
      if (page == 0 || page == lock_byte_page) {
        stop(JournalEnd::PageNumberInvalid, offset);
        finished = true;
        break;
      }
      if (RecordChecksum(segment.nonce, record + 4, page_size) !=
          BigEndian32(record + 4 + page_size)) {
        stop(JournalEnd::ChecksumMismatch, offset);
        finished = true;
        break;
      }
      // offset + 4 skips the page-number field; segment_index ties the page to its segment.
      result.pages.push_back({page, offset + 4, segment_index});
      ++segment.valid_records;
    }
    // Segments are kept even when they end early, so one with no valid records is still reported.
    report.valid_records += segment.valid_records;
    result.segments.push_back(segment);
    // An unbounded segment always sets finished, since its loop leaves only through a stop.
    if (finished) break;
    // A bounded segment read whole: the next header is at the next sector boundary.
    const uint64_t records_end = records_start + segment.declared_records * record_size;
    // Rounds up to the sector size: records_end 1000 with sector 512 gives 1024, and 1024 stays
    // 1024.
    segment_offset = (records_end + sector_size - 1) / sector_size * sector_size;
  }
  report.segments = result.segments.size();
  return result;
}

OpenedJournal OpenRollbackJournal(const CString& database_path, uint32_t database_page_size) {
  OpenedJournal opened;
  // A missing or non-regular file gives a null source.
  opened.source = OpenSideFile(RollbackJournalPath(database_path));
  if (!opened.source) {
    opened.journal.report.status = JournalStatus::Missing;
    return opened;
  }
  opened.journal = ReadRollbackJournal(*opened.source, database_page_size);
  return opened;
}
