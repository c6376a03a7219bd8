// A format 3 database and a side file beside it (its write-ahead log or its
// rollback journal), both from one input, opened as the session opens a database
// (the log put over the database, the journal noted, their page images kept as
// evidence), then read directly by the reader: parse, the rows of every table,
// the recovery scan over the database and the evidence. The two files live in
// /dev/shm, so an input costs no disk write.
//
// Input layout:
//
//   offset   width  meaning
//   0        1      flags: bit 0 set: the side file is `NAME-journal`, else `NAME-wal`;
//                   bit 1 set: a log's checksums and salts are left as given, else
//                   they are recomputed as its writer would have (random bytes
//                   almost never carry a valid chain, and the log would be refused
//                   before any frame is applied)
//   1        4      database length L, big-endian; clamped to the bytes that follow
//   5        L      the database, read as format3_forced_fuzzer reads its input
//   5 + L    rest   the side file
//
// Inputs shorter than 5 bytes are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_read.h"
#include "fuzz/input_file.h"
#include "session/database_source.h"

namespace {

constexpr size_t kPrefix = 5;
constexpr uint8_t kJournalFlag = 1;
constexpr uint8_t kKeepChecksumsFlag = 2;

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Little32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}
void PutBig32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The log's running checksum over `count` bytes (a multiple of 8): two words at a
// time, in the byte order the magic names.
void Sum(const uint8_t* bytes, size_t count, bool big_endian, uint32_t& s0, uint32_t& s1) {
  for (size_t at = 0; at + 8 <= count; at += 8) {
    const uint32_t x0 = big_endian ? Big32(bytes + at) : Little32(bytes + at);
    const uint32_t x1 = big_endian ? Big32(bytes + at + 4) : Little32(bytes + at + 4);
    s0 += x0 + s1;
    s1 += x1 + s0;
  }
}

// Rewrites the header checksum, and for every whole frame the salts (the header's)
// and the cumulative checksum, so that the log checks out as far as its page
// numbers do. Header: magic 0..3 (its last bit: big-endian sums), page size 8..11,
// salts 16..23, checksum 24..31. Frame header: salts 8..15, checksum 16..23.
void SealLog(std::vector<uint8_t>& log) {
  if (log.size() < 32) return;
  const bool big_endian = (log[3] & 1) != 0;
  uint32_t s0 = 0;
  uint32_t s1 = 0;
  Sum(log.data(), 24, big_endian, s0, s1);
  PutBig32(&log[24], s0);
  PutBig32(&log[28], s1);
  const uint32_t page_size = Big32(&log[8]);
  if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return;
  const size_t frame_size = 24 + size_t{page_size};
  for (size_t at = 32; frame_size <= log.size() - at; at += frame_size) {
    std::memcpy(&log[at + 8], &log[16], 8);
    Sum(&log[at], 8, big_endian, s0, s1);
    Sum(&log[at + 24], page_size, big_endian, s0, s1);
    PutBig32(&log[at + 16], s0);
    PutBig32(&log[at + 20], s1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input;
  if (size < kPrefix) return 0;
  const uint8_t flags = data[0];
  const size_t database_size = std::min<size_t>(Big32(data + 1), size - kPrefix);
  const uint8_t* database = data + kPrefix;
  const uint8_t* side = database + database_size;
  const size_t side_size = size - kPrefix - database_size;

  const std::vector<uint8_t> padded = fuzzing::PaddedToPages(
      database, database_size, fuzzing::ForcedPageSize(database, database_size));
  const CString path = input.Write(padded.data(), padded.size());
  if ((flags & kJournalFlag) != 0) {
    input.WriteSide("-journal", side, side_size);
  } else {
    std::vector<uint8_t> log(side, side + side_size);
    if ((flags & kKeepChecksumsFlag) == 0) SealLog(log);
    input.WriteSide("-wal", log.data(), log.size());
  }
  const FileSettings settings = fuzzing::Format3Settings(path, database, database_size);
  DatabaseSource opened = OpenDatabaseSource(settings);
  if (!opened.source) return 0;
  const std::vector<PageImage> images = PageImagesOf(opened.evidence);
  fuzzing::ReadDatabase(*opened.source, settings, opened.page_count, images);
  opened.evidence.Clear();  // refers to the log inside the source
  return 0;
}
