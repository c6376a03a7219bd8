// The rollback journal: the page images of an interrupted transaction are the
// database's pages from before it; records that do not check out end the reading;
// the header's hostile values are refused before they steer anything.
//
// Real journals are made by the sqlite3 program: its script copies the database and
// its journal while a transaction is open. The edge cases are built by hand with the
// layout the reader documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "file_access/rollback_journal.h"
#include "file_access/side_files.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

// Converts a path to the platform's wide string by way of its UTF-8 form, because the journal
// functions take CString paths.
CString Wide(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

// The journal's name is the database's full name with "-journal" appended, not swapped in for an
// extension: dir/during.db gives dir/during.db-journal.
fs::path JournalOf(const fs::path& db) { return fs::path(db.string() + "-journal"); }

// Writes value big-endian, most significant byte first, so 0x00000200 becomes 00 00 02 00. The
// caller must already have sized bytes to hold offset + 4, because nothing is resized here.
void Put32(Bytes& bytes, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Reads four bytes big-endian, the inverse of Put32. p must point at four readable bytes.
uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Opens the journal file directly rather than by its database's name. If the file cannot be
// opened, EXPECT_NE records the failure and a default journal is returned, so the caller's checks
// fail instead of crashing.
RollbackJournal ReadFile(const fs::path& journal, uint32_t database_page_size) {
  std::unique_ptr<Reader> source = OpenSideFile(Wide(journal));
  EXPECT_NE(source, nullptr);
  if (!source) return {};
  return ReadRollbackJournal(*source, database_page_size);
}

// --- journals the engine wrote -------------------------------------------------------------

struct EngineCase {
  const char* name;
  const char* journal_mode;
  // A small page cache makes the engine write changed pages to the database before
  // the commit: it syncs the journal first, and each sync starts a new segment.
  bool spills;
};

// Lets gtest print the case by its name instead of by its raw bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class EngineJournalTest : public ::testing::TestWithParam<EngineCase> {};

// The script fills a table and copies the database as before.db. Inside an open transaction it
// then rewrites every row and adds more, copying both the database and its journal as during.db.
// The parsed journal is then checked against those two snapshots.
TEST_P(EngineJournalTest, PageImagesAreTheDatabaseBeforeTheTransaction) {
  const EngineCase& c = GetParam();
  constexpr uint32_t kPageSize = 1024;
  TempDir dir;
  // Each row carries 400 hex characters, so 300 rows span many pages. Because the small cache is
  // set only after before.db is copied, before.db stays a plain committed database. The second
  // .shell line runs while the transaction is still open, which captures a journal
  // mid-transaction.
  const std::string script =
      std::string("PRAGMA page_size=1024;\nPRAGMA journal_mode=") + c.journal_mode + ";\n" +
      "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);\n"
      "INSERT INTO t(b) SELECT 'before-' || value || '-' || hex(randomblob(200))"
      "  FROM generate_series(1, 300);\n"
      ".shell cp live.db before.db\n" +
      (c.spills ? "PRAGMA cache_size=2;\n" : "") +
      "BEGIN;\n"
      "UPDATE t SET b = 'after-' || a || '-' || hex(randomblob(210));\n"
      "INSERT INTO t(b) SELECT 'grown-' || value FROM generate_series(1, 200);\n"
      ".shell cp live.db during.db && cp live.db-journal during.db-journal\n"
      "COMMIT;\n";
  const fs::path script_file = dir / "script.sql";
  WriteBytes(script_file, Bytes(script.begin(), script.end()));
  std::string err;
  // The cd makes live.db and its copies land in the temporary directory. -bail stops at the first
  // failing statement, so a broken script gives a nonzero exit code and its stderr is printed.
  ASSERT_EQ(testing_support::RunCommand("cd " + ShellQuote(dir.path().string()) +
                                            " && sqlite3 -batch -bail live.db <" +
                                            ShellQuote(script_file.string()),
                                        nullptr, &err),
            0)
      << err;
  // before.db is the committed state the journal must restore, while during.db and its journal are
  // the state being explained.
  const Bytes before = ReadBytes(dir / "before.db");
  const Bytes during = ReadBytes(dir / "during.db");
  const fs::path journal_path = JournalOf(dir / "during.db");
  const Bytes journal_bytes = ReadBytes(journal_path);

  // The journal is found from the database's path. kPageSize is the database page size the header
  // is compared with, so page_size_differs must come out false.
  OpenedJournal opened = OpenRollbackJournal(Wide(dir / "during.db"), kPageSize);
  ASSERT_NE(opened.source, nullptr);
  const RollbackJournal& journal = opened.journal;
  const JournalReport& report = journal.report;
  ASSERT_EQ(report.status, JournalStatus::Read);
  EXPECT_EQ(report.page_size, kPageSize);
  EXPECT_FALSE(report.page_size_differs);
  // initial_pages is the database's page count when the transaction began, which is the size of
  // before.db in pages.
  EXPECT_EQ(report.initial_pages, before.size() / kPageSize);
  EXPECT_EQ(report.end, JournalEnd::EndOfFile);
  // Both counters in the report must agree with the lengths of the vectors that were listed.
  EXPECT_EQ(report.valid_records, journal.pages.size());
  EXPECT_EQ(report.segments, journal.segments.size());
  if (c.spills) {
    // Each spill synced the segment before it; only the last may still be unsynced.
    ASSERT_GE(report.segments, 2u);
    // Stopping at s + 1 < size leaves out the last segment. Every earlier segment must carry its
    // magic and a count that matches exactly the records found.
    for (size_t s = 0; s + 1 < journal.segments.size(); ++s) {
      EXPECT_FALSE(journal.segments[s].unsynced) << "segment " << s;
      EXPECT_EQ(journal.segments[s].valid_records, journal.segments[s].declared_records);
    }
  } else {
    // Nothing was synced yet: one segment without its magic and count, and the
    // database file is untouched.
    ASSERT_EQ(report.segments, 1u);
    EXPECT_TRUE(journal.segments[0].unsynced);
    // No page has reached the database yet, so its copy equals before.db byte for byte.
    EXPECT_EQ(during, before);
  }

  // Each image is the page as it was; each page is there once.
  std::set<uint32_t> journaled;
  for (const JournalPage& image : journal.pages) {
    // Page numbers start at 1, so any page above before.db's page count is one the transaction
    // added.
    ASSERT_LE(image.page, before.size() / kPageSize) << "pages the transaction added need no image";
    // The image must lie wholly inside the journal before it is compared, otherwise std::equal
    // would read past the vector.
    ASSERT_LE(image.data_offset + kPageSize, journal_bytes.size());
    // Page n is compared with before.db from byte (n - 1) * 1024 onward; for example, page 3
    // starts at 2048.
    EXPECT_TRUE(std::equal(journal_bytes.begin() + image.data_offset,
                           journal_bytes.begin() + image.data_offset + kPageSize,
                           before.begin() + (image.page - 1) * kPageSize))
        << "page " << image.page;
    // insert's .second is false when the page was already in the set, which catches a page listed
    // twice.
    EXPECT_TRUE(journaled.insert(image.page).second) << "page " << image.page << " twice";
  }
  // Every page of the old database that the file now holds changed is among them.
  for (uint64_t page = 1; page <= before.size() / kPageSize; ++page) {
    const uint64_t at = (page - 1) * kPageSize;
    // A page whose bytes differ between before.db and during.db was overwritten in the file, so
    // rollback needs its image.
    if (!std::equal(before.begin() + at, before.begin() + at + kPageSize, during.begin() + at)) {
      EXPECT_TRUE(journaled.count(static_cast<uint32_t>(page))) << "page " << page << " changed";
    }
  }
  // The transaction rewrites every row, so an empty list would mean the loops above passed without
  // checking anything.
  EXPECT_FALSE(journal.pages.empty());
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineJournalTest,
                         ::testing::Values(EngineCase{"DeleteModeSpilling", "DELETE", true},
                                           EngineCase{"TruncateModeSpilling", "TRUNCATE", true},
                                           EngineCase{"DeleteModeNotYetSynced", "DELETE", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The persist mode keeps the journal of a committed transaction with its header
// wiped.
TEST(EngineJournalTest, CommittedPersistJournalHasItsHeaderWiped) {
  TempDir dir;
  const fs::path db = dir / "p.db";
  // In PERSIST mode the committed UPDATE leaves the journal file in place, but with its header
  // zeroed.
  testing_support::Sqlite(db,
                          "PRAGMA journal_mode=PERSIST;\n"
                          "CREATE TABLE t(a);\n"
                          "INSERT INTO t VALUES (1);\n"
                          "UPDATE t SET a = 2;\n");
  ASSERT_TRUE(fs::exists(JournalOf(db)));
  // A page size of 0 gives no database page size to compare with the journal's.
  OpenedJournal opened = OpenRollbackJournal(Wide(db), 0);
  EXPECT_EQ(opened.journal.report.status, JournalStatus::HeaderWiped);
  EXPECT_TRUE(opened.journal.pages.empty());
}

TEST(EngineJournalTest, NoJournalFile) {
  TempDir dir;
  // Neither the database nor its journal exists, so there is no source to return.
  OpenedJournal opened = OpenRollbackJournal(Wide(dir / "none.db"), 0);
  EXPECT_EQ(opened.source, nullptr);
  EXPECT_EQ(opened.journal.report.status, JournalStatus::Missing);
}

// --- journals built by hand ----------------------------------------------------------------

// Page content that tells pages apart.
uint8_t PatternByte(uint32_t page, uint64_t i) { return static_cast<uint8_t>(page * 31 + i * 7); }

struct Record {
  uint32_t page;
  // When set, Build writes the checksum one too high, so this record fails its check.
  bool bad_checksum = false;
};

struct Segment {
  uint32_t count;  // the header's field, as written
  std::vector<Record> records;
  bool unsynced = false;  // magic and count left zero, as before the writer's sync
};

// Each segment's header repeats these three values; alterations can then overwrite single fields.
struct Layout {
  uint32_t sector_size = 512;
  uint32_t page_size = 512;
  uint32_t initial_pages = 9;
  std::vector<Segment> segments;
};

// A journal in the documented layout. The checksum is the nonce plus every 200th
// byte of the page, from the end.
Bytes Build(const Layout& layout) {
  Bytes out;
  const uint8_t magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  for (size_t s = 0; s < layout.segments.size(); ++s) {
    const Segment& segment = layout.segments[s];
    // Each segment starts on a sector boundary. The size is rounded up, so with 512-byte sectors,
    // 512 + 3 * 520 = 2072 bytes become 2560.
    out.resize((out.size() + layout.sector_size - 1) / layout.sector_size * layout.sector_size);
    const uint64_t header = out.size();
    // Each segment gets its own nonce, derived from its index by wrapping 32-bit multiplication,
    // and every checksum in the segment starts from that nonce.
    const uint32_t nonce = 0x9e3779b9u * static_cast<uint32_t>(s + 1);
    // The header fills a whole zeroed sector. Its fields are the magic at bytes 0 to 7, then the
    // count at 8, nonce at 12, initial pages at 16, sector size at 20 and page size at 24. Those
    // are the offsets the alteration lambdas poke.
    out.resize(header + layout.sector_size, 0);
    // For an unsynced segment the first twelve bytes stay zero, while the later fields are still
    // written.
    if (!segment.unsynced) {
      std::copy(magic, magic + 8, out.begin() + header);
      Put32(out, header + 8, segment.count);
    }
    Put32(out, header + 12, nonce);
    Put32(out, header + 16, layout.initial_pages);
    Put32(out, header + 20, layout.sector_size);
    Put32(out, header + 24, layout.page_size);
    for (const Record& record : segment.records) {
      const uint64_t at = out.size();
      // Each record is a 4-byte page number, the page image, then a 4-byte checksum, so it takes
      // page_size + 8 bytes.
      out.resize(at + layout.page_size + 8);
      Put32(out, at, record.page);
      uint32_t sum = nonce;
      for (uint32_t i = 0; i < layout.page_size; ++i) out[at + 4 + i] = PatternByte(record.page, i);
      // The loop counts down from page_size - 200 in steps of 200 and stops before going negative;
      // int64_t lets x go below zero instead of wrapping. For 512-byte pages it adds bytes 312 and
      // 112. For 2048-byte pages it adds bytes 1848, 1648 and so on down to 48.
      for (int64_t x = layout.page_size - 200; x >= 0; x -= 200) sum += out[at + 4 + x];
      Put32(out, at + 4 + layout.page_size, sum + (record.bad_checksum ? 1 : 0));
    }
  }
  return out;
}

struct BuiltCase {
  const char* name;
  Layout layout;
  std::function<void(Bytes&)> alter;  // after building
  // A value of 0 gives no database page size, and then page_size_differs must stay false.
  uint32_t database_page_size;
  JournalStatus status;
  JournalEnd end;
  uint64_t valid_records;
  uint64_t segments;
};

void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.name; }

class BuiltJournalTest : public ::testing::TestWithParam<BuiltCase> {};

// Each case builds a journal, applies its damage if any, writes it under a -journal name and reads
// it by that file.
TEST_P(BuiltJournalTest, ListsTheRecordsThatCheckOut) {
  const BuiltCase& c = GetParam();
  Bytes bytes = Build(c.layout);
  if (c.alter) c.alter(bytes);
  TempDir dir;
  WriteBytes(dir / "d.db-journal", bytes);
  const RollbackJournal journal = ReadFile(dir / "d.db-journal", c.database_page_size);
  const JournalReport& report = journal.report;
  EXPECT_EQ(report.status, c.status);
  EXPECT_EQ(report.end, c.end);
  EXPECT_EQ(report.valid_records, c.valid_records);
  EXPECT_EQ(journal.pages.size(), c.valid_records);
  EXPECT_EQ(report.segments, c.segments);
  // The difference is reported only when the header was read, a database page size was given, and
  // that size is not the journal's.
  EXPECT_EQ(report.page_size_differs,
            c.status == JournalStatus::Read && c.database_page_size != 0 &&
                c.database_page_size != c.layout.page_size);
  // The listed records are the built ones, in order, each at its image.
  std::vector<uint32_t> expected_pages;
  for (const Segment& segment : c.layout.segments)
    for (const Record& record : segment.records) expected_pages.push_back(record.page);
  // The listed records must be a prefix of the built ones, in the same order.
  for (size_t i = 0; i < journal.pages.size(); ++i) {
    const JournalPage& image = journal.pages[i];
    ASSERT_LT(i, expected_pages.size());
    EXPECT_EQ(image.page, expected_pages[i]);
    ASSERT_LE(image.data_offset + report.page_size, bytes.size());
    // data_offset points just past the record's page number, so the four bytes before it must hold
    // that number.
    EXPECT_EQ(Get32(&bytes[image.data_offset - 4]), image.page);
    // Every 97th byte (0, 97, 194 and so on) is checked against that page's pattern.
    for (uint64_t k = 0; k < report.page_size; k += 97)
      ASSERT_EQ(bytes[image.data_offset + k], PatternByte(image.page, k)) << "record " << i;
    ASSERT_LT(image.segment, journal.segments.size());
  }
}

Segment Records(uint32_t count, std::vector<Record> records) { return {count, std::move(records)}; }
// The count of 0 and the flag together make Build leave the magic and the count zero.
Segment Unsynced(std::vector<Record> records) { return {0, std::move(records), true}; }

// These three records name pages 3, 1 and 7, which are not in page order.
const std::vector<Record> kThree = {{3}, {1}, {7}};

// The offset of record `index` of the first segment.
uint64_t RecordAt(const Layout& layout, uint64_t index) {
  // The first header fills one sector, so record i starts at sector_size + i * (page_size + 8).
  // With 512-byte sectors and 2048-byte pages, record 2 starts at 512 + 2 * 2056 = 4624.
  return layout.sector_size + index * (layout.page_size + 8);
}

// In UnsyncedHeaderOfOtherSectorSizeIsNoHeader the first segment ends at 512 + 2 * 1032 = 2576,
// which rounds up to 3072. The damage therefore rewrites the second header's sector size, and only
// two records are listed. In SegmentEndingOnASectorBoundary, 32 + 4 * 520 = 2112 is exactly 66
// sectors, so no padding comes before the next header. LockBytePage's page 16385 starts at byte
// 16384 * 65536 = 2^30. HeaderWiped zeroes every field Build writes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BuiltJournalTest,
    ::testing::Values(
        BuiltCase{"DeclaredCount", {512, 512, 9, {Records(3, kThree)}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::EndOfFile, 3, 1},
        BuiltCase{"TwoSegmentsOnSectorBoundaries",
                  {512, 1024, 9, {Records(2, {{2}, {4}}), Records(1, {{6}})}}, nullptr, 1024,
                  JournalStatus::Read, JournalEnd::EndOfFile, 3, 2},
        BuiltCase{"ThreeSegmentsLargeSectors",
                  {4096, 512, 9, {Records(1, {{2}}), Records(2, {{4}, {5}}), Records(0, {{6}})}},
                  nullptr, 512, JournalStatus::Read, JournalEnd::EndOfFile, 4, 3},
        BuiltCase{"SegmentEndingOnASectorBoundary",  // 32 + 4 * 520 bytes: 66 sectors
                  {32, 512, 9, {Records(4, {{2}, {3}, {4}, {5}}), Records(1, {{9}})}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::EndOfFile, 5, 2},
        BuiltCase{"CountToEndOfFile", {512, 512, 9, {Records(0xffffffff, kThree)}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::EndOfFile, 3, 1},
        BuiltCase{"CountNotYetWritten", {512, 512, 9, {Records(0, kThree)}}, nullptr, 0,
                  JournalStatus::Read, JournalEnd::EndOfFile, 3, 1},
        BuiltCase{"FirstHeaderNotYetSynced", {512, 512, 9, {Unsynced(kThree)}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::EndOfFile, 3, 1},
        BuiltCase{"LaterHeaderNotYetSynced",
                  {512, 1024, 9, {Records(2, {{2}, {4}}), Unsynced({{6}, {8}})}}, nullptr, 1024,
                  JournalStatus::Read, JournalEnd::EndOfFile, 4, 2},
        BuiltCase{"UnsyncedHeaderOfOtherSectorSizeIsNoHeader",
                  {512, 1024, 9, {Records(2, {{2}, {4}}), Unsynced({{6}, {8}})}},
                  [](Bytes& b) { Put32(b, 3072 + 20, 1024); }, 1024, JournalStatus::Read,
                  JournalEnd::NoFurtherHeader, 2, 1},
        BuiltCase{"UnsyncedFirstHeaderWithBadSizesIsWiped", {512, 512, 9, {Unsynced(kThree)}},
                  [](Bytes& b) { Put32(b, 24, 100); }, 512, JournalStatus::HeaderWiped,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"StaleRecordAfterUnwrittenCount",
                  {512, 512, 9, {Records(0, {{3}, {1}, {7}, {8, true}})}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::ChecksumMismatch, 3, 1},
        BuiltCase{"HeaderOnly", {512, 512, 9, {Records(0, {})}}, nullptr, 512, JournalStatus::Read,
                  JournalEnd::EndOfFile, 0, 1},
        BuiltCase{"ChecksumBrokenInSecondRecord",
                  {512, 512, 9, {Records(3, {{3}, {1, true}, {7}})}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::ChecksumMismatch, 1, 1},
        BuiltCase{"ImageChangedUnderItsChecksum", {512, 2048, 9, {Records(3, kThree)}},
                  [](Bytes& b) { b[RecordAt({512, 2048, 9, {}}, 2) + 4 + 2048 - 200] ^= 1; }, 2048,
                  JournalStatus::Read, JournalEnd::ChecksumMismatch, 2, 1},
        BuiltCase{"BrokenSecondSegmentStopsTheRest",
                  {512, 512, 9, {Records(1, {{2}}), Records(2, {{4, true}, {5}}), Records(1, {{6}})}},
                  nullptr, 512, JournalStatus::Read, JournalEnd::ChecksumMismatch, 1, 2},
        BuiltCase{"PageNumberZero", {512, 512, 9, {Records(2, {{3}, {0}})}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::PageNumberInvalid, 1, 1},
        BuiltCase{"LockBytePage", {512, 65536, 9, {Records(2, {{3}, {16385}})}}, nullptr, 65536,
                  JournalStatus::Read, JournalEnd::PageNumberInvalid, 1, 1},
        BuiltCase{"DeclaresMoreThanTheFileHolds", {512, 512, 9, {Records(5, kThree)}}, nullptr, 512,
                  JournalStatus::Read, JournalEnd::Truncated, 3, 1},
        BuiltCase{"DeclaresAllItsRecordsLost", {512, 512, 9, {Records(0xfffffffe, {})}}, nullptr,
                  512, JournalStatus::Read, JournalEnd::Truncated, 0, 1},
        BuiltCase{"CutInsideTheLastRecord", {512, 512, 9, {Records(0xffffffff, kThree)}},
                  [](Bytes& b) { b.resize(b.size() - 10); }, 512, JournalStatus::Read,
                  JournalEnd::Truncated, 2, 1},
        BuiltCase{"OtherBytesWhereTheNextHeaderBelongs", {512, 512, 9, {Records(2, {{3}, {1}})}},
                  [](Bytes& b) { b.resize(2560, 0x33); }, 512, JournalStatus::Read,
                  JournalEnd::NoFurtherHeader, 2, 1},
        BuiltCase{"PageSizeDiffersFromTheDatabase", {512, 512, 9, {Records(1, {{3}})}}, nullptr,
                  4096, JournalStatus::Read, JournalEnd::EndOfFile, 1, 1},
        BuiltCase{"Empty", {512, 512, 9, {Records(1, {{3}})}}, [](Bytes& b) { b.clear(); }, 512,
                  JournalStatus::Empty, JournalEnd::NotRead, 0, 0},
        BuiltCase{"ShorterThanTheHeaderFields", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { b.resize(27); }, 512, JournalStatus::TooShort, JournalEnd::NotRead,
                  0, 0},
        BuiltCase{"BadMagic", {512, 512, 9, {Records(1, {{3}})}}, [](Bytes& b) { b[7] ^= 1; }, 512,
                  JournalStatus::BadMagic, JournalEnd::NotRead, 0, 0},
        BuiltCase{"HeaderWiped", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { std::fill(b.begin(), b.begin() + 28, 0); }, 512,
                  JournalStatus::HeaderWiped, JournalEnd::NotRead, 0, 0},
        BuiltCase{"SectorSizeZero", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 20, 0); }, 512, JournalStatus::BadSectorSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"SectorSizeSixteen", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 20, 16); }, 512, JournalStatus::BadSectorSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"SectorSizeNotAPowerOfTwo", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 20, 1000); }, 512, JournalStatus::BadSectorSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"SectorSizeHuge", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 20, 0x80000000); }, 512, JournalStatus::BadSectorSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"PageSizeZero", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 24, 0); }, 512, JournalStatus::BadPageSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"PageSize256", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 24, 256); }, 512, JournalStatus::BadPageSize,
                  JournalEnd::NotRead, 0, 0},
        BuiltCase{"PageSizeHuge", {512, 512, 9, {Records(1, {{3}})}},
                  [](Bytes& b) { Put32(b, 24, 0xffffffff); }, 512, JournalStatus::BadPageSize,
                  JournalEnd::NotRead, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Random damage never crashes the reader, and what it lists stays inside the file.
// Run under the sanitizers by CI.
TEST(RollbackJournalTest, RandomDamageStaysInsideTheFile) {
  // A fixed seed makes every round replay the same bytes when a failure is investigated.
  std::mt19937 random(777);
  TempDir dir;
  const fs::path path = dir / "d.db-journal";
  // The last segment's count of 0xffffffff means reading on to the end of the file, as in
  // CountToEndOfFile.
  const Bytes sound = Build({512, 512, 9,
                             {Records(2, {{2}, {3}}), Records(3, {{4}, {5}, {6}}),
                              Records(0xffffffff, {{7}, {8}})}});
  for (int round = 0; round < 400; ++round) {
    Bytes bytes;
    switch (round % 4) {
      case 0:  // noise behind a magic
        // The size is below 8000. A buffer shorter than 8 bytes gets no magic at all.
        bytes.resize(random() % 8000);
        for (auto& b : bytes) b = static_cast<uint8_t>(random());
        if (bytes.size() >= 8) std::copy(sound.begin(), sound.begin() + 8, bytes.begin());
        break;
      case 1:  // cut anywhere
        bytes = sound;
        // Taking the modulus of size + 1 allows every length from 0 up to the whole journal.
        bytes.resize(random() % (bytes.size() + 1));
        break;
      case 2:  // bytes changed anywhere, the header's fields included
        bytes = sound;
        // The first three changes land among the 28 bytes of header fields. sound is never empty,
        // so the modulus on the next line is never zero.
        for (int i = 0; i < 3; ++i) bytes[random() % 28] = static_cast<uint8_t>(random());
        for (int i = 0; i < 3; ++i) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        break;
      case 3:  // a sound header with any sector size, page size and count
        bytes = sound;
        Put32(bytes, 8, static_cast<uint32_t>(random()));
        // Only powers of two from 1 to 2^31 are written, so tiny and huge sizes both pass any
        // power-of-two test and reach the later checks.
        Put32(bytes, 20, uint32_t{1} << (random() % 32));
        Put32(bytes, 24, uint32_t{1} << (random() % 32));
        break;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    WriteBytes(path, bytes);
    // Alternating 512 and 0 exercises both the path with a database page size to compare and the
    // path without one.
    const RollbackJournal journal = ReadFile(path, round % 2 == 0 ? 512 : 0);
    const JournalReport& r = journal.report;
    ASSERT_EQ(journal.pages.size(), r.valid_records);
    ASSERT_EQ(journal.segments.size(), r.segments);
    // end_offset may run past the file by at most one sector, as a position rounded up to the next
    // sector boundary would.
    ASSERT_LE(r.end_offset, bytes.size() + r.sector_size);
    for (const JournalPage& image : journal.pages) {
      // Each listed image, together with its 4-byte checksum, must lie inside the file.
      ASSERT_LE(image.data_offset + r.page_size + 4, bytes.size());
      ASSERT_LT(image.segment, journal.segments.size());
      // A record naming page 0 must never be listed.
      ASSERT_NE(image.page, 0u);
    }
  }
}

}  // namespace
