// Byte sources: the factory's choice of kind, the read and seek rules of each kind,
// 64-bit positions, and the exclusive open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// Converts the path through its UTF-8 string into the UTF-16 CString the reader API takes; every
// Open and OpenReader call in these tests passes its path through here.
CString Wide(const std::filesystem::path& path) { return platform::Utf8ToUtf16(path.string()); }

// A file of `size` bytes that costs no disk: a hole, with `marks` written at their
// offsets.
void MakeSparseFile(const std::filesystem::path& path, uint64_t size,
                    const std::vector<std::pair<uint64_t, std::string>>& marks = {}) {
  // O_TRUNC cuts back any earlier file first, so after ftruncate every byte outside the marks
  // reads as zero.
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Growing the file with ftruncate leaves a hole rather than written bytes, which is how the
  // cases above 4 GiB stay cheap.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  // Each mark is placed with pwrite at its absolute offset, so the order of `marks` does not
  // matter and the descriptor's position is never used; an empty text writes nothing.
  for (const auto& [offset, text] : marks)
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// Bytes 0, 1, 2, ... of a `size`-byte file.
std::vector<uint8_t> CountingBytes(size_t size) {
  // Filled with iota on uint8_t, so byte i holds i modulo 256; the 100-byte files used here
  // therefore hold byte i == i, which the read checks index directly.
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Memory: the file's bytes handed over in memory rather than opened.
enum class Kind { Buffer, Mapped, Disk, Memory };

// Returns a fresh, unopened source of the file-backed kinds; Memory has no path to open, so it
// yields null here and OpenAs builds it instead.
std::unique_ptr<Reader> Make(Kind kind) {
  switch (kind) {
    case Kind::Buffer: return std::make_unique<Reader_Buffer>();
    case Kind::Mapped: return std::make_unique<Reader_MemoryMapped>();
    case Kind::Disk: return std::make_unique<Reader_Disk>();
    case Kind::Memory: break;
  }
  return nullptr;
}

// A source of `kind` over the file at `path`, which holds `bytes`; they must outlive it.
std::unique_ptr<Reader> OpenAs(Kind kind, const std::filesystem::path& path,
                               const std::vector<uint8_t>& bytes) {
  // The in-memory kind wraps `bytes` without touching `path`; the caller's vector must stay alive
  // while the source is used.
  if (kind == Kind::Memory) return std::make_unique<Reader_Memory>(bytes.data(), bytes.size());
  std::unique_ptr<Reader> reader = Make(kind);
  // A failed Open gives null, so callers stop on ASSERT_NE instead of reading through a source
  // that never opened.
  return reader->Open(Wide(path), 0) ? std::move(reader) : nullptr;
}

// Tells apart only the kinds OpenReader can return; anything that is neither buffer nor mapped
// counts as Disk, so it is used on factory results, never on a Memory source.
Kind KindOf(const Reader& reader) {
  if (dynamic_cast<const Reader_Buffer*>(&reader)) return Kind::Buffer;
  if (dynamic_cast<const Reader_MemoryMapped*>(&reader)) return Kind::Mapped;
  return Kind::Disk;
}

// --- the factory ----------------------------------------------------------------------

struct FactoryCase {
  const char* name;
  uint64_t size;
  Kind kind;
};

// Lets gtest name the case in failure output instead of dumping the struct's bytes.
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class OpenReaderTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(OpenReaderTest, PicksTheFirstKindThatAcceptsTheFile) {
  const FactoryCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "file";
  // Marks the last byte 'z' so the read below proves the end of the file is reachable; for size 0
  // the empty mark at 0 leaves the file empty.
  MakeSparseFile(path, c.size, {{c.size > 0 ? c.size - 1 : 0, c.size > 0 ? "z" : ""}});
  const std::unique_ptr<Reader> reader = OpenReader(Wide(path));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(KindOf(*reader), c.kind);
  EXPECT_EQ(reader->size, c.size);
  // A fresh source starts at position 0 whatever kind the factory picked.
  EXPECT_EQ(reader->GetPosition(), 0u);
  // Skipped for the empty case; every other listed size is at least 100.
  if (c.size > 1) {  // the last byte is served from wherever the kind keeps it
    char last = 0;
    ASSERT_TRUE(reader->Seek(c.size - 1));
    ASSERT_TRUE(reader->Read(&last, 1));
    EXPECT_EQ(last, 'z');
  }
}

// The sizes pin the factory's choice: 149,999,999 bytes stays buffered while 150,000,000 is
// mapped, an empty file goes to the on-demand kind, and 2^32 + 4096 bytes is still mapped.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OpenReaderTest,
    ::testing::Values(FactoryCase{"Small", 100, Kind::Buffer},
                      FactoryCase{"Empty", 0, Kind::Disk},
                      FactoryCase{"JustUnderTheLimit", 149'999'999, Kind::Buffer},
                      FactoryCase{"AtTheLimit", 150'000'000, Kind::Mapped},
                      FactoryCase{"Over4GiB", (uint64_t{1} << 32) + 4096, Kind::Mapped}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenReaderTest, MissingFileGivesNoSource) {
  TempDir dir;
  EXPECT_EQ(OpenReader(Wide(dir / "absent")), nullptr);
  // Passing the temporary folder itself must also yield null, not a source over a directory.
  EXPECT_EQ(OpenReader(Wide(dir.path())), nullptr);  // a folder is no file
}

// --- read and seek rules ------------------------------------------------------------

// One request against a 100-byte file of bytes 0..99, and what it must do.
struct Step {
  enum Op { Seek, Read } op;
  // A byte count for Read, an absolute offset for Seek.
  uint64_t value;  // offset, or byte count
  // The return value the request must give.
  bool ok;
  // The position expected after the step, whether it succeeded or not; in the tables a refused
  // step leaves the position where it was.
  uint64_t position_after;
};

struct RuleCase {
  const char* name;
  // The same steps run against each listed kind, each opened afresh.
  std::vector<Kind> kinds;
  std::vector<Step> steps;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ReadSeekRulesTest : public ::testing::TestWithParam<RuleCase> {};

// Every failed read must leave the destination as it was; every read that succeeds
// must copy exactly the file's bytes at the position.
TEST_P(ReadSeekRulesTest, FollowsTheRulesOfEachKind) {
  const RuleCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "hundred";
  const std::vector<uint8_t> bytes = CountingBytes(100);
  testing_support::WriteBytes(path, bytes);
  for (Kind kind : c.kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::unique_ptr<Reader> reader = OpenAs(kind, path, bytes);
    ASSERT_NE(reader, nullptr);
    // Position before the current read, used to index the bytes a successful read must copy.
    uint64_t position = 0;
    for (const Step& step : c.steps) {
      if (step.op == Step::Seek) {
        EXPECT_EQ(reader->Seek(step.value), step.ok) << "seek " << step.value;
      } else {
        // One byte longer than the request and filled with 0xAA, so both a write on failure and a
        // write past the count show up as a changed sentinel.
        std::vector<uint8_t> destination(step.value + 1, 0xAA);
        EXPECT_EQ(reader->Read(destination.data(), static_cast<uint32_t>(step.value)), step.ok)
            << "read " << step.value << " at " << position;
        for (uint64_t i = 0; i < step.value; ++i) {
          // A refused read must leave all 0xAA in place; a served one must match the file from the
          // previous position.
          const uint8_t expected = step.ok ? bytes[position + i] : 0xAA;
          ASSERT_EQ(destination[i], expected) << "byte " << i;
        }
        EXPECT_EQ(destination[step.value], 0xAA) << "wrote past the count";
      }
      EXPECT_EQ(reader->GetPosition(), step.position_after);
      // Taken from the reader after each step rather than computed, so a later mismatch points at
      // the step that moved it.
      position = reader->GetPosition();
    }
  }
}

// The in-memory kinds share rules that the on-demand kind does not, so some cases run on these
// three only.
const std::vector<Kind> kInMemory = {Kind::Buffer, Kind::Mapped, Kind::Memory};
const std::vector<Kind> kAllKinds = {Kind::Buffer, Kind::Mapped, Kind::Disk, Kind::Memory};

// The cases pin the boundaries: in memory a single 100-byte read from 0 is refused while 99 is
// served, and Seek(100) is refused yet reading byte 99 still moves the position to 100; Seek(2^32)
// is refused too, where a 32-bit cut would give offset 0 and succeed. At 90, reads of 20 and 11
// fail without moving, 10 reaches 100, and any further byte fails.
INSTANTIATE_TEST_SUITE_P(
    Rules, ReadSeekRulesTest,
    ::testing::Values(
        RuleCase{"WholeFileReadRefusedInMemory",
                 kInMemory,
                 {{Step::Read, 100, false, 0}, {Step::Read, 99, true, 99}}},
        RuleCase{"WholeFileReadServedFromDisk", {Kind::Disk}, {{Step::Read, 100, true, 100}}},
        RuleCase{"PositionAddsUp",
                 kAllKinds,
                 {{Step::Seek, 0, true, 0},
                  {Step::Read, 4, true, 4},
                  {Step::Read, 8, true, 12},
                  {Step::Read, 2, true, 14}}},
        RuleCase{"SeekToSizeRefusedInMemory",
                 kInMemory,
                 {{Step::Seek, 5, true, 5},
                  {Step::Seek, 100, false, 5},
                  {Step::Seek, uint64_t{1} << 32, false, 5},
                  {Step::Seek, 99, true, 99},
                  {Step::Read, 1, true, 100}}},
        RuleCase{"ReadPastTheEndCopiesNothing",
                 kAllKinds,
                 {{Step::Seek, 90, true, 90},
                  {Step::Read, 20, false, 90},
                  {Step::Read, 11, false, 90},
                  {Step::Read, 10, true, 100},
                  {Step::Read, 1, false, 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The on-demand source checks before every request that the file is still there.
TEST(ReaderDiskTest, RequestsDoNothingOnceThePathIsGone) {
  TempDir dir;
  const auto path = dir / "file";
  testing_support::WriteBytes(path, CountingBytes(100));
  Reader_Disk reader;
  ASSERT_TRUE(reader.Open(Wide(path), 0));
  ASSERT_TRUE(reader.Seek(10));
  // Renaming, not deleting, shows the source checks the path itself; its open descriptor would
  // still reach the moved file.
  std::filesystem::rename(path, dir / "moved");
  std::array<uint8_t, 4> destination;
  destination.fill(0xAA);
  EXPECT_FALSE(reader.Read(destination.data(), 4));
  EXPECT_EQ(destination, (std::array<uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_FALSE(reader.Seek(20));
  // The refused Seek(20) leaves the position at 10, where the earlier seek put it.
  EXPECT_EQ(reader.GetPosition(), 10u);
}

// Positions beyond 4 GiB reach the byte they name, not one 4 GiB earlier.
TEST(ReaderTest, PositionsBeyond4GiBAreUsedWhole) {
  TempDir dir;
  const auto path = dir / "big";
  // far is 2^32 + 10; cut to 32 bits it would become 10, where "near" is written, so a source that
  // drops the high bits reads "near" instead of "far!".
  const uint64_t far = (uint64_t{1} << 32) + 10;
  MakeSparseFile(path, far + 4096, {{10, "near"}, {far, "far!"}});
  for (Kind kind : {Kind::Mapped, Kind::Disk}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::unique_ptr<Reader> reader = Make(kind);
    ASSERT_TRUE(reader->Open(Wide(path), 0));
    char text[5] = {};
    ASSERT_TRUE(reader->Seek(far));
    ASSERT_TRUE(reader->Read(text, 4));
    EXPECT_STREQ(text, "far!");
    EXPECT_EQ(reader->GetPosition(), far + 4);
    // Only the mapped kind hands out a pointer into the file; the on-demand kind answers null even
    // for a range inside the file.
    EXPECT_NE(reader->MemoryAt(far, 4) == nullptr, kind == Kind::Mapped);
  }
}

TEST(ReaderTest, MemoryAtCoversOnlyTheFile) {
  TempDir dir;
  const auto path = dir / "file";
  const std::vector<uint8_t> bytes = CountingBytes(100);
  testing_support::WriteBytes(path, bytes);
  for (Kind kind : kInMemory) {
    std::unique_ptr<Reader> reader = OpenAs(kind, path, bytes);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->MemoryAt(0, 100), nullptr);
    // Offsets 97..99 lie inside the 100-byte file, so element 2 is byte 99, whose value is 99.
    EXPECT_EQ(reader->MemoryAt(97, 3)[2], 99);
    // 97 + 4 = 101 passes the end by one byte, so the whole range is refused.
    EXPECT_EQ(reader->MemoryAt(97, 4), nullptr);
    // An offset past the end is refused even with a count of zero.
    EXPECT_EQ(reader->MemoryAt(101, 0), nullptr);
    // 1 + UINT64_MAX wraps to 0, so a bounds check done by plain addition would pass; expecting
    // null shows the check does not wrap.
    EXPECT_EQ(reader->MemoryAt(1, UINT64_MAX), nullptr);  // no wrap-around
  }
}

// --- exclusive open -------------------------------------------------------------------

// A child process that holds a lock on a file until it is told to let go.
class LockingChild {
 public:
  // `ready` carries the child's 'y' or 'n' back; `release` keeps the child blocked until the
  // parent closes its write end. If a pipe fails, no child is forked and locked() stays false.
  LockingChild(const std::filesystem::path& path, std::function<bool(int)> lock) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      // The child opens the file itself, so the lock belongs to its own open file and process, not
      // to anything the parent holds.
      const int fd = ::open(path.c_str(), O_RDWR);
      const char status = (fd >= 0 && lock(fd)) ? 'y' : 'n';
      (void)!::write(ready[1], &status, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // The only end kept open; closing it gives the child end-of-file on its read, which lets it
    // exit.
    release_ = release[1];
    char status = 'n';
    // Blocks until the child has tried its lock, so locked() is settled before the test calls
    // OpenReader.
    locked_ = ::read(ready[0], &status, 1) == 1 && status == 'y';
    ::close(ready[0]);
  }
  // Closes the release end before waiting; the other order would wait forever on a child still
  // blocked in its read.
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

struct LockCase {
  const char* name;
  uint64_t size;  // picks the kind the factory would otherwise take
  // Runs in the child on its own descriptor; returns whether the lock was taken.
  std::function<bool(int)> lock;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedFileTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFileTest, YieldsNoSourceWhileAnotherProcessHoldsALock) {
  const LockCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "locked";
  MakeSparseFile(path, c.size);
  {
    LockingChild child(path, c.lock);
    ASSERT_TRUE(child.locked());
    EXPECT_EQ(OpenReader(Wide(path)), nullptr);
  }
  EXPECT_NE(OpenReader(Wide(path)), nullptr);  // free again once the child let go
}

bool FlockExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }
bool FlockShared(int fd) { return ::flock(fd, LOCK_SH) == 0; }
bool RecordLock(int fd) {
  // F_SETLK does not wait, so a conflicting lock makes this return false instead of hanging the
  // child.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // Only byte 0 is locked, yet the open must still be refused.
  lock.l_len = 1;  // one byte is enough
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}
bool ReadRecordLock(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // l_len 0 reaches to the end of the file and beyond, so this shared lock covers bytes 50 onward
  // and never byte 0.
  lock.l_start = 50;
  lock.l_len = 0;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Shared locks and a read lock on the tail are included, so any lock another process holds, not
// only an exclusive one, must make OpenReader refuse; the empty-file case exercises the on-demand
// kind.
INSTANTIATE_TEST_SUITE_P(
    Locks, LockedFileTest,
    ::testing::Values(LockCase{"FlockExclusive", 100, FlockExclusive},
                      LockCase{"FlockShared", 100, FlockShared},
                      LockCase{"FlockOnEmptyFile", 0, FlockExclusive},
                      LockCase{"RecordLock", 100, RecordLock},
                      LockCase{"ReadRecordLockOnTail", 100, ReadRecordLock}),
    [](const auto& info) { return std::string(info.param.name); });

// The mapped and on-demand sources keep the file locked for as long as they live;
// the whole-file buffer lets go once it has read the file.
struct HoldCase {
  const char* name;
  uint64_t size;
  Kind kind;
  // Whether a second OpenReader is refused while the first source is alive.
  bool held;
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class HeldSourceTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldSourceTest, KeepsOthersOutWhileItHoldsTheFile) {
  const HoldCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "file";
  MakeSparseFile(path, c.size);
  std::unique_ptr<Reader> held = OpenReader(Wide(path));
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(KindOf(*held), c.kind);
  // The factory is called again on the same path while `held` still lives.
  EXPECT_EQ(OpenReader(Wide(path)) == nullptr, c.held);
  // Destroying the first source must release whatever it held, so the open after it succeeds.
  held.reset();
  EXPECT_NE(OpenReader(Wide(path)), nullptr);
}

// The sizes are chosen to give each kind from the factory: 100 bytes buffered, 150,000,000 mapped,
// 0 on demand.
INSTANTIATE_TEST_SUITE_P(Kinds, HeldSourceTest,
                         ::testing::Values(HoldCase{"Buffer", 100, Kind::Buffer, false},
                                           HoldCase{"Mapped", 150'000'000, Kind::Mapped, true},
                                           HoldCase{"Disk", 0, Kind::Disk, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
