// quorlex-cli recover on damaged files and on refused outputs: it never crashes,
// what it writes passes the engine's integrity check and keeps the tables the
// damage did not reach, a box shows once for the whole run, and an output that is
// the input, or exists without --force, is refused before anything is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/engine_values.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Format3Pages;
using testing_support::ReadBytes;
using testing_support::ReadEngineTable;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;
using testing_support::WriteBytes;

// Matches the page_size the healthy files are built with. Every page offset in the damage cases
// uses it.
constexpr uint32_t kPageSize = 1024;

// A healthy file built once per encoding, its bytes, and the root pages that the damage cases aim
// at.
struct Healthy {
  Bytes bytes;
  uint32_t victim_root = 0;
  uint32_t spill_root = 0;
  fs::path file;  // the healthy file itself, for the engine's reading
};

const Healthy& HealthyFile(const std::string& encoding) {
  // Static: each encoding's file is built once per process and kept until exit. References stay
  // valid because std::map never moves its nodes.
  static TempDir dir;
  static std::map<std::string, Healthy> made;
  auto [it, inserted] = made.try_emplace(encoding);
  if (!inserted) return it->second;
  Healthy& healthy = it->second;
  healthy.file = dir / ("healthy-" + encoding + ".db");
  // victim keeps 240 of 300 rows (every fifth deleted). spill holds one 3000-character text, which
  // cannot fit in a 1024-byte page and so needs overflow pages.
  Sqlite(healthy.file, "PRAGMA page_size=1024; PRAGMA encoding='" + encoding + R"(';
CREATE TABLE intact(id INTEGER PRIMARY KEY, name TEXT, r REAL);
INSERT INTO intact VALUES(1,'one',1.0),(2,'two',2.5),(3,'three',NULL);
CREATE TABLE victim(id INTEGER PRIMARY KEY, v TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300)
  INSERT INTO victim SELECT i, printf('victim row %d', i) FROM n;
DELETE FROM victim WHERE id % 5 = 0;
CREATE TABLE spill(id INTEGER PRIMARY KEY, t TEXT);
INSERT INTO spill VALUES(1, printf('%.*c', 3000, 'x'));
CREATE INDEX victim_v ON victim(v);
CREATE VIEW recent AS SELECT * FROM victim;
CREATE TRIGGER keep AFTER INSERT ON intact BEGIN SELECT 1; END;
)");
  // std::stoul throws if the engine prints no root page for the name.
  const auto root = [&](const char* name) {
    return static_cast<uint32_t>(std::stoul(
        Sqlite(healthy.file, std::string("SELECT rootpage FROM sqlite_master WHERE name='") + name + "';")));
  };
  healthy.victim_root = root("victim");
  healthy.spill_root = root("spill");
  healthy.bytes = ReadBytes(healthy.file);
  return healthy;
}

// One way to damage a copy of the healthy file's bytes.
struct DamageCase {
  std::string name;
  std::string encoding;
  std::function<void(Bytes&, const Healthy&)> damage;
  // When set, the test also requires table intact to come back row for row, with the same types
  // and values.
  bool intact_kept;  // the damage leaves table "intact" whole
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// Reads the image as 1024-byte format 3 pages; the helpers below change the image in place through
// it.
Format3Pages Pages(Bytes& image) { return Format3Pages(image, kPageSize); }

uint32_t FirstVictimLeaf(Bytes& image, const Healthy& healthy) {
  return Pages(image).Leaves(healthy.victim_root).front();
}

// The spill table's only cell fills its leaf to the page end: its first overflow
// page number is the page's last 4 bytes.
size_t SpillOverflowPointer(const Healthy& healthy) { return size_t{healthy.spill_root} * kPageSize - 4; }

// Nine fixed cases and three random seeds for each of two encodings, making 24 cases, each name
// prefixed Utf8_ or Utf16_.
std::vector<DamageCase> Cases() {
  using H = const Healthy&;
  std::vector<DamageCase> cases;
  for (const std::string encoding : {"UTF-8", "UTF-16le"}) {
    const std::string tag = encoding == "UTF-8" ? "Utf8" : "Utf16";
    const std::vector<DamageCase> some = {
        {"CutShortMidPage", encoding, [](Bytes& b, H) { b.resize(b.size() - kPageSize / 2); }, false},
        {"VictimLeafAllZeros", encoding,
         [](Bytes& b, H h) {
           const uint32_t leaf = FirstVictimLeaf(b, h);
           // Zeroes the victim table's whole first leaf page.
           std::fill(b.begin() + (leaf - 1) * kPageSize, b.begin() + leaf * kPageSize, 0);
         },
         true},
        {"EveryCellPointerOfALeafBad", encoding,
         [](Bytes& b, H h) {
           Format3Pages pages = Pages(b);
           const uint32_t leaf = FirstVictimLeaf(b, h);
           // Offsets of 0xFFF0 and just below lie far past the end of a 1024-byte page.
           for (uint32_t cell = 0; cell < pages.CellCount(leaf); ++cell)
             pages.SetCellOffset(leaf, cell, static_cast<uint16_t>(0xFFF0 - cell));
         },
         true},
        {"LeafTornIntoInterior", encoding,
         [](Bytes& b, H h) { Pages(b).SetType(FirstVictimLeaf(b, h), testing_support::kTableInterior); },
         true},
        {"OverflowPageFarBeyondFile", encoding,
         [](Bytes& b, H h) { testing_support::PutBigEndian32(b, SpillOverflowPointer(h), 0x7FFFFFF0); },
         true},
        {"OverflowChainBackToItself", encoding,
         [](Bytes& b, H h) {
           // Reads the first overflow page's number.
           const uint32_t first = testing_support::GetBigEndian32(b, SpillOverflowPointer(h));
           // Writes that number into the overflow page's own first 4 bytes, its next-page pointer,
           // so the chain leads back to itself.
           testing_support::PutBigEndian32(b, size_t{first - 1} * kPageSize, first);
         },
         true},
        {"ChildPointerToItsOwnPage", encoding,
         [](Bytes& b, H h) { Pages(b).SetChild(h.victim_root, 0, h.victim_root); }, true},
        {"ChildPointerZero", encoding, [](Bytes& b, H h) { Pages(b).SetChild(h.victim_root, 0, 0); },
         true},
        {"SchemaPageRandomBytes", encoding,
         [](Bytes& b, H) { testing_support::ThrowRandomBytes(b, 100, kPageSize, 60, 7); }, false},
    };
    for (DamageCase c : some) {
      // The encoding tag keeps the names unique across both encodings.
      c.name = tag + "_" + c.name;
      cases.push_back(std::move(c));
    }
    // 300 random bytes anywhere may reach intact's pages, so these cases do not require intact to
    // be kept.
    for (uint32_t seed = 1; seed <= 3; ++seed)
      cases.push_back({tag + "_RandomBytesAnywhereSeed" + std::to_string(seed), encoding,
                       [seed](Bytes& b, H) { testing_support::ThrowRandomBytes(b, 0, b.size(), 300, seed); },
                       false});
  }
  return cases;
}

// Splits on newlines with std::getline, so the lines carry no newline and a trailing newline adds
// no empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// No newline here, since Lines removes it.
const std::string kDone =
    "Quorlex v18.0: Scanning process for selected file has been completed successfully.";

class DamagedRecoverTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecoverTest, WritesAHealthyDatabaseOfWhatIsIntact) {
  const DamageCase& c = GetParam();
  const Healthy& healthy = HealthyFile(c.encoding);
  Bytes image = healthy.bytes;
  c.damage(image, healthy);
  // Makes sure the case really changed something, so a damage that happens to write the same bytes
  // does not pass as damaged.
  ASSERT_NE(image, healthy.bytes) << "the damage changed nothing";
  TempDir dir;
  const fs::path file = dir / "damaged.db";
  const fs::path output = dir / "recovered.db";
  WriteBytes(file, image);

  std::string out, err;
  const int status = RunCli({"recover", file.string(), output.string()}, &out, &err);
  // 3: written, with the damage met named on standard error.
  ASSERT_TRUE(status == 0 || status == 1 || status == 3) << "status " << status << "\n" << err;
  // Status 1 must leave no output file at all.
  if (status == 1) {
    EXPECT_FALSE(fs::exists(output)) << "a failed run leaves no output";
    return;
  }
  // Whatever was written must pass the engine's own integrity check.
  EXPECT_EQ(Sqlite(output, "PRAGMA integrity_check;", "-readonly"), "ok\n");

  // The recover run is one operation: each box shows at most once in it.
  const std::vector<std::string> lines = Lines(err);
  // The parse's closing line: the success text, or the one that says damage was met.
  const auto done = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line == kDone || line.starts_with("Quorlex v18.0: Scanning process for selected file met damage");
  });
  ASSERT_NE(done, lines.end()) << err;
  // Boxes are the lines after the parse's closing line; each must differ from all the others.
  const std::vector<std::string> boxes(done + 1, lines.end());
  EXPECT_EQ(std::set<std::string>(boxes.begin(), boxes.end()).size(), boxes.size()) << err;

  if (!c.intact_kept) return;
  // Both sides are read by the engine: the healthy file as the expected value and the recovered
  // file as the actual one.
  const auto expected = ReadEngineTable(healthy.file, "intact");
  const auto actual = ReadEngineTable(output, "intact");
  ASSERT_EQ(actual.rows.size(), expected.rows.size());
  for (size_t i = 0; i < expected.rows.size(); ++i) {
    EXPECT_EQ(actual.rows[i].rowid, expected.rows[i].rowid);
    for (size_t j = 0; j < expected.rows[i].values.size(); ++j) {
      // Storage type and text are both compared, so a REAL written as TEXT or a NULL written as ''
      // fails.
      EXPECT_EQ(actual.rows[i].values[j].type, expected.rows[i].values[j].type);
      EXPECT_EQ(actual.rows[i].values[j].text, expected.rows[i].values[j].text);
    }
  }
}

// Test names come from DamageCase::name, with its encoding prefix.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedRecoverTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// A format 2.1 file with random bytes: the run ends, and what it writes is healthy.
TEST(DamagedRecoverTest, Format2FileWithRandomBytes) {
  const Bytes healthy = ReadBytes(testing_support::DataFile("format2/basic.db"));
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    Bytes image = healthy;
    testing_support::ThrowRandomBytes(image, 0, image.size(), 200, seed);
    TempDir dir;
    WriteBytes(dir / "damaged.db", image);
    std::string err;
    const int status =
        RunCli({"recover", (dir / "damaged.db").string(), (dir / "out.db").string()}, nullptr, &err);
    // Unlike the format 3 cases, status 3 is not accepted here.
    ASSERT_TRUE(status == 0 || status == 1) << "status " << status << "\n" << err;
    // Only a run that succeeded is checked for a healthy output.
    if (status == 0)
      EXPECT_EQ(Sqlite(dir / "out.db", "PRAGMA integrity_check;", "-readonly"), "ok\n");
  }
}

// --- refusals and statuses ----------------------------------------------------------------

struct OutputCase {
  const char* name;
  // Makes the output path from the input's; may create files.
  std::function<fs::path(const fs::path& input, const fs::path& dir)> output;
  std::vector<std::string> switches;
  int status;
  // An empty text is always found, so the cases with "" do not check standard error.
  std::string err;  // found in standard error
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class RecoverOutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(RecoverOutputTest, RefusesTheInputAndExistingFilesUnlessForced) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const fs::path input = dir / "input.db";
  Sqlite(input, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);");
  const Bytes input_bytes = ReadBytes(input);
  const fs::path output = c.output(input, dir.path());
  // Recorded before the run so that a refusal can be checked to have left the existing output
  // untouched.
  const bool existed = fs::is_regular_file(output);
  const Bytes before = existed ? ReadBytes(output) : Bytes();

  std::vector<std::string> args = {"recover", input.string(), output.string()};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  std::string out, err;
  EXPECT_EQ(RunCli(args, &out, &err), c.status) << err;
  EXPECT_NE(err.find(c.err), std::string::npos) << err;
  // The input must never be written, whether the output is refused or accepted.
  EXPECT_EQ(ReadBytes(input), input_bytes) << "the input was written";
  if (c.status != 0) {
    if (existed) EXPECT_EQ(ReadBytes(output), before) << "a refused output was changed";
    return;
  }
  // A successful run writes both rows of the input's table.
  EXPECT_EQ(Sqlite(output, "SELECT group_concat(a) FROM t;", "-readonly"), "1,2\n");
}

// Ends with a space, so whatever follows it in the message is not checked.
const std::string kInputRefused = "quorlex-cli: no recovered database written: the output file is the input file ";

// The input is refused even with --force, whether it is named directly, through "./", through a
// symbolic link or through a hard link. An existing file is replaced only with --force.
INSTANTIATE_TEST_SUITE_P(
    Outputs, RecoverOutputTest,
    ::testing::Values(
        OutputCase{"New", [](const fs::path&, const fs::path& d) { return d / "new.db"; }, {}, 0,
                   ""},
        OutputCase{"TheInputItself", [](const fs::path& i, const fs::path&) { return i; }, {"--force"},
                   1, kInputRefused},
        OutputCase{"TheInputByAnotherPath",
                   [](const fs::path&, const fs::path& d) { return d / "." / "input.db"; }, {"--force"},
                   1, kInputRefused},
        OutputCase{"TheInputThroughASymbolicLink",
                   [](const fs::path& i, const fs::path& d) {
                     fs::create_symlink(i, d / "link.db");
                     return d / "link.db";
                   },
                   {"--force"}, 1, kInputRefused},
        OutputCase{"TheInputThroughAHardLink",
                   [](const fs::path& i, const fs::path& d) {
                     fs::create_hard_link(i, d / "hard.db");
                     return d / "hard.db";
                   },
                   {"--force"}, 1, kInputRefused},
        OutputCase{"ExistingWithoutForce",
                   [](const fs::path&, const fs::path& d) {
                     WriteBytes(d / "old.db", Bytes{'o', 'l', 'd'});
                     return d / "old.db";
                   },
                   {}, 1, "no recovered database written: the output file exists (force replaces it)\n"},
        OutputCase{"ExistingWithForce",
                   [](const fs::path&, const fs::path& d) {
                     WriteBytes(d / "old.db", Bytes{'o', 'l', 'd'});
                     return d / "old.db";
                   },
                   {"--force"}, 0, ""},
        OutputCase{"AFolder", [](const fs::path&, const fs::path& d) { return d; }, {"--force"}, 1,
                   "no recovered database written: the output path is a folder\n"},
        OutputCase{"UnknownSwitch", [](const fs::path&, const fs::path& d) { return d / "x.db"; },
                   {"--forced"}, 2, "usage: quorlex-cli recover FILE OUT.db [--force]\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecoverCommandTest, StatusesOfMissingInputsAndOperands) {
  TempDir dir;
  std::string err;
  // A missing input exits 1 and creates no output file.
  EXPECT_EQ(RunCli({"recover", (dir / "missing.db").string(), (dir / "out.db").string()}, nullptr, &err), 1);
  EXPECT_EQ(err, "Quorlex v18.0: Please select valid database file.\n");
  EXPECT_FALSE(fs::exists(dir / "out.db"));
  // Without the output operand, the command exits 2 with usage text.
  EXPECT_EQ(RunCli({"recover", (dir / "missing.db").string()}, nullptr, &err), 2);
  EXPECT_EQ(err.substr(0, 6), "usage:");
}

}  // namespace
