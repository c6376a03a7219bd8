// The write-ahead log: the database as of its last commit equals what the engine
// makes of the same files when it checkpoints them; damage ends the log at the frame
// it hits; the frames the database does not use are kept as evidence; a log that
// does not fit the database is refused with the reason; hostile bytes stay bounded.
//
// The logs are made by the sqlite3 program while it keeps them open: its script
// copies the database and its log between transactions, before the program's exit
// would checkpoint the log away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "file_access/side_files.h"
#include "file_access/write_ahead_log.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::Sqlite;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPageSize = 1024;
constexpr uint64_t kFrameSize = 24 + kPageSize;

CString Wide(const fs::path& path) { return platform::Utf8ToUtf16(path.string()); }

fs::path LogOf(const fs::path& db) { return fs::path(db.string() + "-wal"); }

uint64_t FrameOffset(uint64_t frame) { return 32 + (frame - 1) * kFrameSize; }

uint64_t WholeFrames(const Bytes& log) { return (log.size() - 32) / kFrameSize; }

void Put32(Bytes& bytes, uint64_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

bool Contains(const uint8_t* bytes, uint64_t size, const std::string& text) {
  return std::search(bytes, bytes + size, text.begin(), text.end()) != bytes + size;
}

// A database and its log, as copied while the writer held them, and the database
// the engine makes of the pair when it checkpoints it.
struct Snapshot {
  fs::path db;
  Bytes log;
  Bytes checkpointed;
};

// Copies the pair into `folder` as `name` and `name`-wal; returns the database's path.
fs::path CopyPair(const Snapshot& snapshot, const fs::path& folder, const std::string& name,
                  const Bytes* log = nullptr) {
  const fs::path db = folder / name;
  fs::copy_file(snapshot.db, db, fs::copy_options::overwrite_existing);
  WriteBytes(LogOf(db), log != nullptr ? *log : snapshot.log);
  return db;
}

Bytes Checkpointed(const fs::path& db) {
  TempDir scratch;
  const fs::path copy = scratch / "reference.db";
  fs::copy_file(db, copy);
  fs::copy_file(LogOf(db), LogOf(copy));
  Sqlite(copy, "PRAGMA wal_checkpoint(TRUNCATE);\n");
  return ReadBytes(copy);
}

// The writer's history, copied at each step:
//   first    one transaction in the log on top of a 1 KiB-page database
//   second   a second transaction rewrites every row of the first
//   pending  a third, large transaction has spilled frames but not committed
//   shrunk   rows deleted and the database vacuumed: smaller than its file
// plus two logs of other databases, one with another page size.
struct Histories {
  TempDir dir;
  Snapshot first, second, pending, shrunk, foreign_same_size, foreign_other_size;
};

Snapshot Take(const fs::path& db) {
  Snapshot snapshot;
  snapshot.db = db;
  snapshot.log = ReadBytes(LogOf(db));
  snapshot.checkpointed = Checkpointed(db);
  return snapshot;
}

std::string CopyStep(const std::string& name) {
  return ".shell cp live.db " + name + ".db && cp live.db-wal " + name + ".db-wal\n";
}

const Histories& History() {
  static const Histories* histories = [] {
    auto* h = new Histories;
    const std::string folder = testing_support::ShellQuote(h->dir.path().string());
    // .shell runs in the working folder of the sqlite3 program.
    const std::string script =
        "PRAGMA page_size=1024;\n"
        "PRAGMA secure_delete=ON;\n"
        "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);\n"
        "INSERT INTO t(b) SELECT 'seed-' || value || '-' || hex(randomblob(150))"
        "  FROM generate_series(1, 200);\n"
        "PRAGMA journal_mode=WAL;\n"
        "PRAGMA wal_autocheckpoint=0;\n"
        "INSERT INTO t(b) SELECT 'first-' || value || '-' || hex(randomblob(100))"
        "  FROM generate_series(1, 40);\n" +
        CopyStep("first") +
        "UPDATE t SET b = 'rewritten' WHERE b LIKE 'first-%';\n" + CopyStep("second") +
        "PRAGMA cache_size=2;\n"
        "BEGIN;\n"
        "INSERT INTO t(b) SELECT 'uncommitted-' || value || '-' || hex(randomblob(300))"
        "  FROM generate_series(1, 300);\n" +
        CopyStep("pending") +
        "COMMIT;\n"
        "DELETE FROM t WHERE a > 20;\n"
        "VACUUM;\n" +
        CopyStep("shrunk");
    const fs::path live = h->dir / "live.db";
    {
      // sqlite3 must run inside the folder for the copies' relative paths.
      TempDir scratch;
      const fs::path file = scratch / "history.sql";
      WriteBytes(file, Bytes(script.begin(), script.end()));
      std::string err;
      const int status = testing_support::RunCommand(
          "cd " + folder + " && sqlite3 -batch -bail live.db <" +
              testing_support::ShellQuote(file.string()),
          nullptr, &err);
      EXPECT_EQ(status, 0) << err;
    }
    h->first = Take(h->dir / "first.db");
    h->second = Take(h->dir / "second.db");
    h->pending = Take(h->dir / "pending.db");
    h->shrunk = Take(h->dir / "shrunk.db");

    const std::string other =
        "PRAGMA journal_mode=WAL;\n"
        "PRAGMA wal_autocheckpoint=0;\n"
        "CREATE TABLE other(x TEXT);\n"
        "INSERT INTO other SELECT 'other-' || value FROM generate_series(1, 100);\n";
    for (auto [snapshot, page_size, name] :
         {std::tuple{&h->foreign_same_size, 1024, "same"}, {&h->foreign_other_size, 4096, "big"}}) {
      TempDir scratch;
      const fs::path file = scratch / "other.sql";
      const std::string text = "PRAGMA page_size=" + std::to_string(page_size) + ";\n" + other +
                               ".shell cp other.db " + name + ".db && cp other.db-wal " + name +
                               ".db-wal\n";
      WriteBytes(file, Bytes(text.begin(), text.end()));
      std::string err;
      EXPECT_EQ(testing_support::RunCommand("cd " + folder + " && rm -f other.db* && sqlite3 -batch "
                                            "-bail other.db <" +
                                                testing_support::ShellQuote(file.string()),
                                            nullptr, &err),
                0)
          << err;
      *snapshot = Take(h->dir / (std::string(name) + ".db"));
    }
    return h;
  }();
  return *histories;
}

DatabaseWithLog OpenPair(const fs::path& db, uint64_t base = 0) {
  std::unique_ptr<Reader> database = OpenReader(Wide(db));
  EXPECT_NE(database, nullptr) << db;
  return OpenWithLog(std::move(database), Wide(db), base);
}

// Every byte the source serves from `base` on equals `expected`, read page by page,
// in chunks that straddle pages, and in one piece.
void ExpectServes(Reader& source, uint64_t base, const Bytes& expected) {
  ASSERT_EQ(source.size, base + expected.size());
  Bytes page(kPageSize);
  for (uint64_t offset = 0; offset < expected.size(); offset += kPageSize) {
    ASSERT_TRUE(source.ReadAt(base + offset, page.data(), kPageSize)) << "page at " << offset;
    ASSERT_TRUE(std::equal(page.begin(), page.end(), expected.begin() + offset))
        << "page " << offset / kPageSize + 1 << " differs";
    if (const uint8_t* memory = source.MemoryAt(base + offset, kPageSize)) {
      ASSERT_TRUE(std::equal(memory, memory + kPageSize, expected.begin() + offset))
          << "memory of page " << offset / kPageSize + 1 << " differs";
    }
  }
  constexpr uint32_t kChunk = 3000;  // not a divisor of the page size
  Bytes chunk(kChunk);
  for (uint64_t offset = 0; offset + kChunk <= expected.size(); offset += kChunk) {
    ASSERT_TRUE(source.ReadAt(base + offset, chunk.data(), kChunk));
    ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), expected.begin() + offset))
        << "chunk at " << offset;
  }
  Bytes whole(expected.size());
  ASSERT_TRUE(source.ReadAt(base, whole.data(), static_cast<uint32_t>(whole.size())));
  EXPECT_TRUE(whole == expected);
}

// --- sound logs ------------------------------------------------------------------------

struct SoundCase {
  const char* name;
  const Snapshot& (*snapshot)();
  // The last commit frame: the frame count of this step's log.
  const Snapshot& (*committed_through)();
  bool pages_superseded;
  // A transaction still open: the writer may have rewritten some of its frames in
  // place, which breaks the checksums after them until it commits.
  bool in_progress;
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class SoundLogTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundLogTest, ShowsWhatTheEngineCheckpoints) {
  const SoundCase& c = GetParam();
  const Snapshot& snapshot = c.snapshot();
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(snapshot, dir.path(), "d.db"));
  ASSERT_NE(opened.with_log, nullptr);
  const LogReport& report = opened.report;
  EXPECT_EQ(report.status, LogStatus::Applied);
  EXPECT_EQ(report.page_size, kPageSize);
  EXPECT_EQ(report.frames_in_file, WholeFrames(snapshot.log));
  if (c.in_progress) {
    // Every frame of the open transaction is kept, checked or not.
    EXPECT_GT(report.valid_frames, report.last_commit_frame);
    EXPECT_EQ(report.valid_frames + report.unchecked_frames, report.frames_in_file);
  } else {
    EXPECT_EQ(report.frame_end, FrameEnd::EndOfFile);
    EXPECT_EQ(report.valid_frames, report.frames_in_file);
    EXPECT_EQ(report.unchecked_frames, 0u);
  }
  EXPECT_EQ(report.last_commit_frame, WholeFrames(c.committed_through().log));
  EXPECT_EQ(report.frames_applied, report.last_commit_frame);
  EXPECT_EQ(report.database_pages, snapshot.checkpointed.size() / kPageSize);
  EXPECT_EQ(report.uncommitted_frames, report.valid_frames - report.last_commit_frame);
  EXPECT_EQ(report.superseded_frames > 0, c.pages_superseded);
  EXPECT_EQ(report.pages_from_log + report.superseded_frames, report.frames_applied);
  ExpectServes(*opened.source, 0, snapshot.checkpointed);
}

INSTANTIATE_TEST_SUITE_P(
    Histories, SoundLogTest,
    ::testing::Values(
        SoundCase{"OneTransactionGrowsTheFile", []() -> const Snapshot& { return History().first; },
                  []() -> const Snapshot& { return History().first; }, false, false},
        SoundCase{"RowsRewrittenInASecond", []() -> const Snapshot& { return History().second; },
                  []() -> const Snapshot& { return History().second; }, true, false},
        SoundCase{"SpilledTransactionNotApplied",
                  []() -> const Snapshot& { return History().pending; },
                  []() -> const Snapshot& { return History().second; }, true, true},
        SoundCase{"VacuumShrinksBelowTheFile", []() -> const Snapshot& { return History().shrunk; },
                  []() -> const Snapshot& { return History().shrunk; }, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteAheadLogTest, ShrunkDatabaseEndsBeforeItsFile) {
  const Snapshot& shrunk = History().shrunk;
  ASSERT_LT(shrunk.checkpointed.size(), fs::file_size(shrunk.db));
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(shrunk, dir.path(), "d.db"));
  EXPECT_EQ(opened.source->size, shrunk.checkpointed.size());
  uint8_t byte = 0;
  EXPECT_FALSE(opened.source->ReadAt(shrunk.checkpointed.size(), &byte, 1));
}

// The frames the committed database does not use keep what it no longer shows: the
// rows the second transaction rewrote, and the rows of the transaction in progress.
TEST(WriteAheadLogTest, KeepsOverwrittenAndUncommittedRowsAsEvidence) {
  const Snapshot& pending = History().pending;
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(pending, dir.path(), "d.db"));
  ASSERT_NE(opened.with_log, nullptr);
  const WriteAheadLog& log = opened.with_log->log();
  const Bytes& file = pending.log;
  auto any_frame_contains = [&](const std::vector<LogFrame>& frames, const std::string& text) {
    return std::any_of(frames.begin(), frames.end(), [&](const LogFrame& f) {
      return f.data_offset + kPageSize <= file.size() &&
             Contains(file.data() + f.data_offset, kPageSize, text);
    });
  };
  EXPECT_TRUE(any_frame_contains(log.superseded, "first-"));
  EXPECT_TRUE(any_frame_contains(log.uncommitted, "uncommitted-"));
  EXPECT_TRUE(log.unchecked.empty() || any_frame_contains(log.unchecked, "uncommitted-"));
  EXPECT_FALSE(any_frame_contains(log.committed, "first-"));
  EXPECT_FALSE(any_frame_contains(log.committed, "uncommitted-"));
  const Bytes& shown = pending.checkpointed;
  EXPECT_FALSE(Contains(shown.data(), shown.size(), "first-"));
  EXPECT_FALSE(Contains(shown.data(), shown.size(), "uncommitted-"));
  // Evidence frames are listed in log order, after the commit when uncommitted.
  for (const LogFrame& f : log.uncommitted) EXPECT_GT(f.frame, log.report.last_commit_frame);
  for (const LogFrame& f : log.superseded) EXPECT_LE(f.frame, log.report.last_commit_frame);
  EXPECT_TRUE(std::is_sorted(log.uncommitted.begin(), log.uncommitted.end(),
                             [](const LogFrame& a, const LogFrame& b) { return a.frame < b.frame; }));
}

// A database that begins inside a larger file: the bytes before it stay, the log
// replaces its pages, and it ends where the committed database ends.
TEST(WriteAheadLogTest, DatabaseInsideALargerFile) {
  const Snapshot& second = History().second;
  TempDir dir;
  const fs::path host = dir / "host.bin";
  Bytes prefix(777);
  for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<uint8_t>(i * 31 + 7);
  Bytes bytes = prefix;
  const Bytes database = ReadBytes(second.db);
  bytes.insert(bytes.end(), database.begin(), database.end());
  bytes.insert(bytes.end(), 500, 0xEE);  // the host file goes on after the database
  WriteBytes(host, bytes);
  WriteBytes(LogOf(host), second.log);
  DatabaseWithLog opened = OpenPair(host, prefix.size());
  ASSERT_EQ(opened.report.status, LogStatus::Applied);
  ExpectServes(*opened.source, prefix.size(), second.checkpointed);
  Bytes head(prefix.size());
  ASSERT_TRUE(opened.source->ReadAt(0, head.data(), static_cast<uint32_t>(head.size())));
  EXPECT_EQ(head, prefix);
  // A read across the start of the database joins both.
  uint8_t across[20];
  ASSERT_TRUE(opened.source->ReadAt(prefix.size() - 10, across, sizeof across));
  EXPECT_TRUE(std::equal(across, across + 10, prefix.end() - 10));
  EXPECT_TRUE(std::equal(across + 10, across + 20, second.checkpointed.begin()));
}

// --- the byte source ------------------------------------------------------------------

TEST(ReaderWithLogTest, MemoryIsHandedOutOnlyWhereOneFileHoldsTheRange) {
  const Snapshot& second = History().second;
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(second, dir.path(), "d.db"));
  ASSERT_NE(opened.with_log, nullptr);
  Reader_WithLog& source = *opened.with_log;
  Reader& database = source.database_source();
  Reader& log = source.log_source();
  const WriteAheadLog& contents = source.log();
  ASSERT_NE(database.MemoryAt(0, database.size), nullptr) << "the test wants an in-memory file";
  const uint64_t file_pages = database.size / kPageSize;
  auto from_log = [&](uint64_t page) {
    return contents.CommittedFrameOf(static_cast<uint32_t>(page)) != nullptr;
  };
  auto at = [](uint64_t page) { return (page - 1) * kPageSize; };

  uint64_t file_run = 0;  // two neighbouring pages both served by the database file
  uint64_t mixed = 0;     // a file page followed by a log page
  uint64_t logged = 0;
  for (uint64_t p = 1; p < file_pages; ++p) {
    if (!from_log(p) && !from_log(p + 1) && file_run == 0) file_run = p;
    if (!from_log(p) && from_log(p + 1) && mixed == 0) mixed = p;
    if (from_log(p) && logged == 0) logged = p;
  }
  ASSERT_NE(file_run, 0u);
  ASSERT_NE(mixed, 0u);
  ASSERT_NE(logged, 0u);

  EXPECT_EQ(source.MemoryAt(at(file_run), 2 * kPageSize), database.MemoryAt(at(file_run), 2 * kPageSize));
  EXPECT_EQ(source.MemoryAt(at(logged) + 10, 100),
            log.MemoryAt(contents.CommittedFrameOf(static_cast<uint32_t>(logged))->data_offset + 10, 100));
  EXPECT_EQ(source.MemoryAt(at(mixed), 2 * kPageSize), nullptr);
  EXPECT_EQ(source.MemoryAt(0, source.size), nullptr);
  EXPECT_EQ(source.MemoryAt(source.size - 1, 2), nullptr);
}

TEST(ReaderWithLogTest, FailedReadsCopyNothingAndSeeksStayInside) {
  const Snapshot& first = History().first;
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(first, dir.path(), "d.db"));
  Reader& source = *opened.source;
  const uint64_t size = source.size;
  ASSERT_GT(size, fs::file_size(first.db)) << "the first transaction grows the database";
  ASSERT_TRUE(source.Seek(size - 10));
  Bytes destination(20, 0xAA);
  EXPECT_FALSE(source.Read(destination.data(), 11));
  EXPECT_EQ(destination, Bytes(20, 0xAA));
  EXPECT_EQ(source.GetPosition(), size - 10);
  EXPECT_TRUE(source.Read(destination.data(), 10));
  EXPECT_EQ(source.GetPosition(), size);
  EXPECT_FALSE(source.Seek(size));
  EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + 10, first.checkpointed.end() - 10));
}

// --- damage ---------------------------------------------------------------------------

// Damage to the second step's log, whose frames 1 .. F1 are the first transaction and
// F1 + 1 .. F2 the second.
struct DamageCase {
  const char* name;
  std::function<void(Bytes& log, uint64_t f1, uint64_t f2)> damage;
  LogStatus status;
  FrameEnd end;
  // The first invalid frame, from F1 and F2 (0: none).
  std::function<uint64_t(uint64_t f1, uint64_t f2)> first_invalid;
  enum Shows { FileAsIs, First, Second } shows;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedLogTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedLogTest, EndsTheLogAtTheDamage) {
  const DamageCase& c = GetParam();
  const Histories& history = History();
  const uint64_t f1 = WholeFrames(history.first.log);
  const uint64_t f2 = WholeFrames(history.second.log);
  ASSERT_GE(f2 - f1, 2u) << "the second transaction should span frames";
  Bytes log = history.second.log;
  c.damage(log, f1, f2);
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(history.second, dir.path(), "d.db", &log));
  ASSERT_NE(opened.with_log, nullptr);
  const LogReport& report = opened.report;
  EXPECT_EQ(report.status, c.status);
  EXPECT_EQ(report.frame_end, c.end);
  EXPECT_EQ(report.first_invalid_frame, c.first_invalid(f1, f2));
  switch (c.shows) {
    case DamageCase::FileAsIs:
      EXPECT_FALSE(opened.with_log->applied());
      ExpectServes(*opened.source, 0, ReadBytes(history.second.db));
      break;
    case DamageCase::First:
      EXPECT_EQ(report.last_commit_frame, f1);
      ExpectServes(*opened.source, 0, history.first.checkpointed);
      break;
    case DamageCase::Second:
      EXPECT_EQ(report.last_commit_frame, f2);
      ExpectServes(*opened.source, 0, history.second.checkpointed);
      break;
  }
  // What stands between the commit and the damage is kept, not applied.
  if (report.status == LogStatus::Applied || report.status == LogStatus::NothingCommitted) {
    EXPECT_EQ(report.uncommitted_frames, report.valid_frames - report.last_commit_frame);
  }
  // Past the damage, the frames of the same round are kept unchecked; so is the
  // damaged frame itself unless it names no page or another round.
  uint64_t unchecked = 0;
  if (c.end == FrameEnd::ChecksumMismatch) unchecked = WholeFrames(log) - c.first_invalid(f1, f2) + 1;
  if (c.end == FrameEnd::PageNumberZero || c.end == FrameEnd::SaltMismatch)
    unchecked = WholeFrames(log) - c.first_invalid(f1, f2);
  EXPECT_EQ(report.unchecked_frames, unchecked);
}

uint64_t None(uint64_t, uint64_t) { return 0; }
void Flip(Bytes& log, uint64_t offset) { log[offset] ^= 0x40; }

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedLogTest,
    ::testing::Values(
        DamageCase{"Untouched", [](Bytes&, uint64_t, uint64_t) {}, LogStatus::Applied,
                   FrameEnd::EndOfFile, None, DamageCase::Second},
        DamageCase{"TornLastFrame",
                   [](Bytes& log, uint64_t, uint64_t) { log.resize(log.size() - kFrameSize / 2); },
                   LogStatus::Applied, FrameEnd::PartialFrame,
                   [](uint64_t, uint64_t f2) { return f2; }, DamageCase::First},
        DamageCase{"LastFrameHeaderOnly",
                   [](Bytes& log, uint64_t, uint64_t) { log.resize(log.size() - kPageSize); },
                   LogStatus::Applied, FrameEnd::PartialFrame,
                   [](uint64_t, uint64_t f2) { return f2; }, DamageCase::First},
        DamageCase{"ByteFlippedInLastFramesPage",
                   [](Bytes& log, uint64_t, uint64_t f2) { Flip(log, FrameOffset(f2) + 24 + 500); },
                   LogStatus::Applied, FrameEnd::ChecksumMismatch,
                   [](uint64_t, uint64_t f2) { return f2; }, DamageCase::First},
        DamageCase{"CommitSizeChangedInLastFrame",
                   [](Bytes& log, uint64_t, uint64_t f2) { Flip(log, FrameOffset(f2) + 7); },
                   LogStatus::Applied, FrameEnd::ChecksumMismatch,
                   [](uint64_t, uint64_t f2) { return f2; }, DamageCase::First},
        DamageCase{"ByteFlippedInSecondTransactionsFirstFrame",
                   [](Bytes& log, uint64_t f1, uint64_t) { Flip(log, FrameOffset(f1 + 1) + 24); },
                   LogStatus::Applied, FrameEnd::ChecksumMismatch,
                   [](uint64_t f1, uint64_t) { return f1 + 1; }, DamageCase::First},
        DamageCase{"StoredChecksumChanged",
                   [](Bytes& log, uint64_t f1, uint64_t) { Flip(log, FrameOffset(f1 + 2) + 23); },
                   LogStatus::Applied, FrameEnd::ChecksumMismatch,
                   [](uint64_t f1, uint64_t) { return f1 + 2; }, DamageCase::First},
        DamageCase{"SaltOfAnEarlierRound",
                   [](Bytes& log, uint64_t f1, uint64_t) { Flip(log, FrameOffset(f1 + 1) + 11); },
                   LogStatus::Applied, FrameEnd::SaltMismatch,
                   [](uint64_t f1, uint64_t) { return f1 + 1; }, DamageCase::First},
        DamageCase{"PageNumberZero",
                   [](Bytes& log, uint64_t f1, uint64_t) { Put32(log, FrameOffset(f1 + 1), 0); },
                   LogStatus::Applied, FrameEnd::PageNumberZero,
                   [](uint64_t f1, uint64_t) { return f1 + 1; }, DamageCase::First},
        DamageCase{"FirstFrameBroken",
                   [](Bytes& log, uint64_t, uint64_t) { Flip(log, FrameOffset(1) + 100); },
                   LogStatus::NothingCommitted, FrameEnd::ChecksumMismatch,
                   [](uint64_t, uint64_t) -> uint64_t { return 1; }, DamageCase::FileAsIs},
        DamageCase{"CutAfterTheHeader", [](Bytes& log, uint64_t, uint64_t) { log.resize(32); },
                   LogStatus::NothingCommitted, FrameEnd::EndOfFile, None, DamageCase::FileAsIs},
        DamageCase{"CutInsideTheHeader", [](Bytes& log, uint64_t, uint64_t) { log.resize(31); },
                   LogStatus::TooShort, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"ZeroLength", [](Bytes& log, uint64_t, uint64_t) { log.clear(); },
                   LogStatus::Empty, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"BadMagic", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 0, 0x377f0684); },
                   LogStatus::BadMagic, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"OtherByteOrderNamedButNotUsed",
                   [](Bytes& log, uint64_t, uint64_t) { log[3] ^= 1; }, LogStatus::HeaderChecksum,
                   FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"WrongVersion", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 4, 3007001); },
                   LogStatus::BadVersion, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"HeaderChecksumChanged", [](Bytes& log, uint64_t, uint64_t) { Flip(log, 30); },
                   LogStatus::HeaderChecksum, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"CheckpointSequenceChanged", [](Bytes& log, uint64_t, uint64_t) { Flip(log, 15); },
                   LogStatus::HeaderChecksum, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSizeZero", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 0); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSizeOne", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 1); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSize256", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 256); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSizeNotAPowerOfTwo", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 1536); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSizeHuge", [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 0x80000000); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs},
        DamageCase{"PageSizeAboveTheLargest",
                   [](Bytes& log, uint64_t, uint64_t) { Put32(log, 8, 131072); },
                   LogStatus::BadPageSize, FrameEnd::NotRead, None, DamageCase::FileAsIs}),
    [](const auto& info) { return std::string(info.param.name); });

// --- byte order --------------------------------------------------------------------------

// The log's checksums, written out independently of the reader: re-encodes `log` with
// the checksum words in the given byte order.
Bytes Reencode(Bytes log, bool big_endian) {
  auto word = [&](uint64_t at) {
    const uint8_t* p = &log[at];
    return big_endian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                      : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
  };
  uint32_t s0 = 0, s1 = 0;
  auto add = [&](uint64_t from, uint64_t count) {
    for (uint64_t i = from; i < from + count; i += 8) {
      s0 += word(i) + s1;
      s1 += word(i + 4) + s0;
    }
  };
  Put32(log, 0, big_endian ? 0x377f0683 : 0x377f0682);
  add(0, 24);
  Put32(log, 24, s0);
  Put32(log, 28, s1);
  for (uint64_t frame = 1; frame <= WholeFrames(log); ++frame) {
    const uint64_t at = FrameOffset(frame);
    add(at, 8);
    add(at + 24, kPageSize);
    Put32(log, at + 16, s0);
    Put32(log, at + 20, s1);
  }
  return log;
}

TEST(WriteAheadLogTest, ChecksumsInEitherByteOrder) {
  const Snapshot& second = History().second;
  const bool written_big_endian = second.log[3] == 0x83;
  // The re-encoder reproduces the engine's own log: it computes what the engine does.
  ASSERT_EQ(Reencode(second.log, written_big_endian), second.log);
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    const Bytes log = Reencode(second.log, big_endian);
    TempDir dir;
    DatabaseWithLog opened = OpenPair(CopyPair(second, dir.path(), "d.db", &log));
    EXPECT_EQ(opened.report.status, LogStatus::Applied);
    EXPECT_EQ(opened.report.big_endian_checksums, big_endian);
    EXPECT_EQ(opened.report.frame_end, FrameEnd::EndOfFile);
    ExpectServes(*opened.source, 0, second.checkpointed);
  }
}

// --- logs of other databases -------------------------------------------------------------

TEST(ForeignLogTest, OtherPageSizeIsRefused) {
  const Histories& history = History();
  TempDir dir;
  const fs::path db =
      CopyPair(history.second, dir.path(), "d.db", &history.foreign_other_size.log);
  DatabaseWithLog opened = OpenPair(db);
  EXPECT_EQ(opened.report.status, LogStatus::PageSizeMismatch);
  EXPECT_EQ(opened.report.page_size, 4096u);
  ExpectServes(*opened.source, 0, ReadBytes(history.second.db));
}

// Nothing in the database file names its log, so a sound log of the same page size
// from another database is applied; only its pages show where it came from.
TEST(ForeignLogTest, SamePageSizeCannotBeToldApart) {
  const Histories& history = History();
  const Snapshot& other = history.foreign_same_size;
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(history.second, dir.path(), "d.db", &other.log));
  ASSERT_EQ(opened.report.status, LogStatus::Applied);
  Bytes page(kPageSize);
  for (const LogFrame& frame : opened.with_log->log().committed) {
    ASSERT_TRUE(opened.source->ReadAt((frame.page - 1) * uint64_t{kPageSize}, page.data(), kPageSize));
    EXPECT_TRUE(std::equal(page.begin(), page.end(),
                           other.checkpointed.begin() + (frame.page - 1) * kPageSize))
        << "page " << frame.page;
  }
}

// --- opening -----------------------------------------------------------------------------

TEST(OpenWithLogTest, WithoutALogTheDatabaseSourceIsPassedOn) {
  TempDir dir;
  const fs::path db = dir / "plain.db";
  fs::copy_file(History().second.db, db);
  std::unique_ptr<Reader> database = OpenReader(Wide(db));
  Reader* raw = database.get();
  DatabaseWithLog opened = OpenWithLog(std::move(database), Wide(db), 0);
  EXPECT_EQ(opened.report.status, LogStatus::Missing);
  EXPECT_EQ(opened.source.get(), raw);
  EXPECT_EQ(opened.with_log, nullptr);
}

// A child process that holds locks on a file until it is told to let go.
class LockingChild {
 public:
  explicit LockingChild(const fs::path& path) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
      const char status = locked ? 'y' : 'n';
      (void)!::write(ready[1], &status, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char status = 'n';
    locked_ = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
  }
  ~LockingChild() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// A log that its writer still holds (and locks) is read all the same; the database
// source itself stays exclusive.
TEST(OpenWithLogTest, ReadsALogItsWriterHoldsLocked) {
  const Snapshot& second = History().second;
  TempDir dir;
  const fs::path db = CopyPair(second, dir.path(), "d.db");
  LockingChild child(LogOf(db));
  ASSERT_TRUE(child.locked());
  DatabaseWithLog opened = OpenPair(db);
  EXPECT_EQ(opened.report.status, LogStatus::Applied);
  ExpectServes(*opened.source, 0, second.checkpointed);
}

struct SideFileCase {
  const char* name;
  std::function<void(const fs::path& path)> make;
  bool opens;
};

void PrintTo(const SideFileCase& c, std::ostream* os) { *os << c.name; }

class SideFileTest : public ::testing::TestWithParam<SideFileCase> {};

TEST_P(SideFileTest, OpensOnlyRegularFiles) {
  const SideFileCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "d.db-wal";
  c.make(path);
  std::unique_ptr<Reader> side = OpenSideFile(Wide(path));  // must not block
  EXPECT_EQ(side != nullptr, c.opens);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SideFileTest,
    ::testing::Values(SideFileCase{"Absent", [](const fs::path&) {}, false},
                      SideFileCase{"Folder", [](const fs::path& p) { fs::create_directory(p); }, false},
                      SideFileCase{"Pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, false},
                      SideFileCase{"EmptyFile", [](const fs::path& p) { WriteBytes(p, {}); }, true},
                      SideFileCase{"File", [](const fs::path& p) { WriteBytes(p, {1, 2, 3}); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A copied side file keeps the bytes it had at the open, whatever its writer does
// to the file afterwards.
TEST(SideFileTest, CopyOutlivesTheFilesTruncation) {
  TempDir dir;
  const fs::path path = dir / "d.db-wal";
  WriteBytes(path, Bytes(5000, 0x5A));
  std::unique_ptr<Reader> side = OpenSideFile(Wide(path));
  ASSERT_NE(side, nullptr);
  fs::resize_file(path, 10);
  uint8_t bytes[8] = {};
  ASSERT_TRUE(side->ReadAt(4990, bytes, 8));
  EXPECT_EQ(bytes[7], 0x5A);
  EXPECT_NE(side->MemoryAt(0, 5000), nullptr);
}

// --- hostile sizes -----------------------------------------------------------------------

// A log of 8 GiB (a hole after a sound header): the frame count is taken from the
// size, but the walk stops at the first frame, and nothing is allocated by count.
TEST(WriteAheadLogTest, HugeLogIsWalkedOnlyAsFarAsItChecksOut) {
  const Snapshot& second = History().second;
  TempDir dir;
  const fs::path db = CopyPair(second, dir.path(), "d.db");
  const uint64_t size = uint64_t{8} << 30;
  {
    const int fd = ::open(LogOf(db).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, second.log.data(), 32, 0), 32);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  DatabaseWithLog opened = OpenPair(db);
  EXPECT_EQ(opened.report.status, LogStatus::NothingCommitted);
  EXPECT_EQ(opened.report.frames_in_file, (size - 32 + kFrameSize - 1) / kFrameSize);
  EXPECT_EQ(opened.report.frame_end, FrameEnd::PageNumberZero);
  EXPECT_EQ(opened.report.first_invalid_frame, 1u);
  ExpectServes(*opened.source, 0, ReadBytes(second.db));
}

// A commit size far beyond the files: the database is as large as the commit says,
// and its pages that no file holds read as zeros.
TEST(WriteAheadLogTest, PagesThatNoFileHoldsReadAsZeros) {
  const Snapshot& first = History().first;
  Bytes log = first.log;
  const uint64_t last = WholeFrames(log);
  const uint32_t pages = 0x00100000;  // 1 GiB of 1 KiB pages
  Put32(log, FrameOffset(last) + 4, pages);
  log = Reencode(log, log[3] == 0x83);
  TempDir dir;
  DatabaseWithLog opened = OpenPair(CopyPair(first, dir.path(), "d.db", &log));
  ASSERT_EQ(opened.report.status, LogStatus::Applied);
  EXPECT_EQ(opened.source->size, uint64_t{pages} * kPageSize);
  Bytes page(kPageSize, 0xAA);
  ASSERT_TRUE(opened.source->ReadAt(opened.source->size - kPageSize, page.data(), kPageSize));
  EXPECT_EQ(page, Bytes(kPageSize, 0));
  EXPECT_EQ(opened.source->MemoryAt(opened.source->size - kPageSize, kPageSize), nullptr);
  // The pages the files hold are unchanged.
  Bytes head(first.checkpointed.size());
  ASSERT_TRUE(opened.source->ReadAt(0, head.data(), static_cast<uint32_t>(head.size())));
  EXPECT_EQ(head, first.checkpointed);
}

// Random damage never crashes the reader or the byte source, and what they report
// stays inside the file. Run under the sanitizers by CI.
TEST(WriteAheadLogTest, RandomDamageStaysInsideTheFile) {
  const Histories& history = History();
  std::mt19937 random(20240611);
  TempDir dir;
  const fs::path db = dir / "d.db";
  fs::copy_file(history.pending.db, db);
  for (int round = 0; round < 300; ++round) {
    Bytes log;
    switch (round % 4) {
      case 0: {  // noise of any length
        log.resize(random() % 6000);
        for (auto& b : log) b = static_cast<uint8_t>(random());
        break;
      }
      case 1:  // a sound log cut anywhere
        log = history.pending.log;
        log.resize(random() % (log.size() + 1));
        break;
      case 2: {  // a sound log with bytes changed after its header
        log = history.pending.log;
        for (int i = 0; i < 4; ++i) log[32 + random() % (log.size() - 32)] = static_cast<uint8_t>(random());
        break;
      }
      case 3: {  // a sound header over noise, with checksums made to match
        log = history.first.log;
        for (size_t i = 32; i < log.size(); ++i)
          if (random() % 50 == 0) log[i] = static_cast<uint8_t>(random());
        Put32(log, FrameOffset(1 + random() % WholeFrames(log)) + 4, static_cast<uint32_t>(random()));
        log = Reencode(log, random() % 2 == 0);
        break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    WriteBytes(LogOf(db), log);
    std::unique_ptr<Reader> side = OpenSideFile(Wide(LogOf(db)));
    ASSERT_NE(side, nullptr);
    const WriteAheadLog contents = ReadWriteAheadLog(*side, round % 3 == 0 ? 0 : kPageSize);
    const LogReport& r = contents.report;
    ASSERT_LE(r.valid_frames, r.frames_in_file);
    ASSERT_LE(r.last_commit_frame, r.valid_frames);
    ASSERT_EQ(contents.committed.size() + contents.superseded.size(), r.frames_applied);
    ASSERT_EQ(contents.uncommitted.size(), r.valid_frames - r.last_commit_frame);
    for (const auto* list : {&contents.committed, &contents.uncommitted, &contents.superseded})
      for (const LogFrame& f : *list) ASSERT_LE(f.data_offset + r.page_size, log.size());
    for (const LogFrame& f : contents.committed) ASSERT_LE(f.page, r.database_pages);

    DatabaseWithLog opened = OpenPair(db);
    Reader& source = *opened.source;
    Bytes buffer(3 * kPageSize);
    const uint64_t readable = std::min<uint64_t>(source.size, 200 * kPageSize);
    for (uint64_t offset = 0; offset + buffer.size() <= readable; offset += buffer.size() - 7)
      ASSERT_TRUE(source.ReadAt(offset, buffer.data(), static_cast<uint32_t>(buffer.size())));
  }
}

}  // namespace
