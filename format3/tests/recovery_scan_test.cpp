// The recovery scan of format 3 files: deleted rows carved from free blocks, the
// unallocated space and freelist pages; rows of pages the live tree no longer
// reaches; and no rows at all from bytes that never were records.
//
// Files are written by the sqlite3 program; each row's values follow from its id
// by formulas the test computes again, so a recovered row is checked value by value
// against the row it claims to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/recovered_data.h"
#include "file_access/reader.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/format3_pages.h"
#include "tests/support/deletion_maker.h"
#include "tests/support/collect_rows.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::CollectRows;
using testing_support::Bytes;
using testing_support::Format3Pages;
using testing_support::TempDir;

constexpr uint32_t kPageSize = 1024;
constexpr int kRows = 3000;

// --- the rows, as the formulas make them ---------------------------------------------

// CREATE TABLE t(id INTEGER PRIMARY KEY, tag TEXT, n INTEGER, r REAL, note TEXT)
// with, for id i: tag 'tag-i'; n = (i * i * 7919) % 100003 - 50000 (one to three
// bytes); r = i / 8.0; note NULL for every fifth id, else 'note i' and the first
// i % 26 letters of the alphabet.
constexpr const char* kCreateAndFill = R"(
CREATE TABLE t(id INTEGER PRIMARY KEY, tag TEXT, n INTEGER, r REAL, note TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<3000)
INSERT INTO t SELECT i, 'tag-' || i, (i * i * 7919) % 100003 - 50000, i / 8.0,
  CASE WHEN i % 5 = 0 THEN NULL ELSE 'note ' || i || ' ' || substr('abcdefghijklmnopqrstuvwxyz', 1, i % 26) END
FROM s;
)";

// A quarter of the rows: scattered ids, and one range that frees whole pages.
constexpr const char* kDeleteQuarter =
    "DELETE FROM t WHERE (id * 7) % 6 = 1 AND id < 1800;"
    "DELETE FROM t WHERE id BETWEEN 2100 AND 2550;";
bool IsDeleted(int64_t i) { return ((i * 7) % 6 == 1 && i < 1800) || (i >= 2100 && i <= 2550); }

struct ExpectedRow {
  std::string tag;
  int64_t n;
  double r;
  std::optional<std::string> note;
};

ExpectedRow RowOf(int64_t i) {
  ExpectedRow row{"tag-" + std::to_string(i), (i * i * 7919) % 100003 - 50000, i / 8.0, {}};
  if (i % 5 != 0)
    row.note = "note " + std::to_string(i) + " " + std::string("abcdefghijklmnopqrstuvwxyz").substr(0, i % 26);
  return row;
}

// The id a recovered row of t claims to be (from its tag), when its values are
// those of that row in every value that was read rather than rebuilt.
std::optional<int64_t> VerifiedId(const RecordRow& row) {
  if (row.values.size() != 5) return std::nullopt;
  const Value& tag = row.values[1];
  if (tag.type != ValueType::Text || tag.uncertain) return std::nullopt;
  const std::string text(row.BytesOf(tag));
  if (text.rfind("tag-", 0) != 0 || text.size() > 10) return std::nullopt;
  int64_t id = 0;
  for (char c : text.substr(4)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  if (id < 1 || id > kRows) return std::nullopt;
  const ExpectedRow expected = RowOf(id);
  const Value& key = row.values[0];
  if (!key.uncertain && !(key.type == ValueType::Integer && key.integer == id)) return std::nullopt;
  if (row.values[2].type != ValueType::Integer || row.values[2].integer != expected.n) return std::nullopt;
  if (row.values[3].type != ValueType::Real || row.values[3].real != expected.r) return std::nullopt;
  const Value& note = row.values[4];
  if (expected.note) {
    if (note.type != ValueType::Text || row.BytesOf(note) != *expected.note) return std::nullopt;
  } else if (note.type != ValueType::Null) {
    return std::nullopt;
  }
  return id;
}

// --- running the parser and the scan -------------------------------------------------

struct Scanned {
  std::shared_ptr<Reader> source;
  sqlite_ver3 parser;
  std::vector<RecordRow> live;  // rows of table 0 the live walk gives
};

// `shared`: the source handed over as the session hands it, so that the rows keep
// the places of their values in it; else every value is copied. `on_demand`: the
// file read request by request (as one too large for memory is), not from memory.
std::unique_ptr<Scanned> ParseAndScan(const std::filesystem::path& file, uint32_t page_size = kPageSize,
                                      bool shared = true, bool on_demand = false) {
  auto scanned = std::make_unique<Scanned>();
  if (on_demand) {
    scanned->source = std::make_shared<Reader_Disk>();
    if (!scanned->source->Open(file.u16string(), 0)) scanned->source = nullptr;
  } else {
    scanned->source = OpenReader(file.u16string());
  }
  EXPECT_NE(scanned->source, nullptr);
  if (!scanned->source) return scanned;
  // As the probe confirms a UTF-8 file's encoding.
  scanned->parser.TextIsUtf8 = true;
  ReadMonitor monitor;
  ReadContext context{*scanned->source, monitor, 0, page_size,
                      static_cast<int64_t>(scanned->source->size / page_size)};
  EXPECT_EQ(scanned->parser.Parse(context), ParseOutcome::Read);
  if (!scanned->parser.catalog.tables.empty()) {
    CollectRows sink(scanned->live);
    scanned->parser.LoadRows(context, scanned->parser.catalog.tables[0], sink);
  }
  if (shared) context.shared_source = scanned->source;
  scanned->parser.ScanForRecoverable(context);
  return scanned;
}

std::vector<RecordRow> RecoveredOf(const Scanned& scanned, size_t table) {
  const RecoveredData* data = scanned.parser.recovered();
  if (data == nullptr) return {};
  const RecoveredSet* set = data->ForTable(table);
  return set ? set->rows.All() : std::vector<RecordRow>{};
}

// The rows the live walk gives for catalog table `table`.
std::vector<RecordRow> LiveOf(Scanned& scanned, size_t table) {
  ReadMonitor monitor;
  ReadContext context{*scanned.source, monitor, 0, kPageSize, static_cast<int64_t>(scanned.source->size / kPageSize)};
  std::vector<RecordRow> rows;
  CollectRows sink(rows);
  scanned.parser.LoadRows(context, scanned.parser.catalog.tables[table], sink);
  return rows;
}

bool FileHolds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// --- deleted rows ----------------------------------------------------------------------

struct DeletedFigures {
  size_t deleted = 0;         // rows deleted
  size_t still_in_file = 0;   // of them, whose tag and note bytes are still in the file
  size_t recovered = 0;       // of those, shown as recovered
  size_t shown = 0;           // recovered rows of t shown
  size_t wrong = 0;           // shown rows that are no row t ever held
  size_t deleted_but_live = 0;  // shown as deleted, but a live row
};

DeletedFigures MeasureDeleted(bool secure_delete) {
  TempDir dir;
  const auto file = dir / "deleted.db";
  testing_support::Sqlite(file, std::string("PRAGMA page_size=1024; PRAGMA secure_delete=") +
                                    (secure_delete ? "ON;" : "OFF;") + kCreateAndFill + kDeleteQuarter);
  const Bytes bytes = testing_support::ReadBytes(file);
  const auto scanned = ParseAndScan(file);
  DeletedFigures figures;
  std::set<int64_t> recovered_ids;
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    ++figures.shown;
    const std::optional<int64_t> id = VerifiedId(row);
    if (!id) {
      ++figures.wrong;
      continue;
    }
    if (row.origin.status == RowStatus::Deleted && !IsDeleted(*id)) ++figures.deleted_but_live;
    if (IsDeleted(*id)) recovered_ids.insert(*id);
  }
  for (int64_t id = 1; id <= kRows; ++id) {
    if (!IsDeleted(id)) continue;
    ++figures.deleted;
    const ExpectedRow row = RowOf(id);
    // The tag followed by its row's n: the record body's bytes in the file.
    if (!FileHolds(bytes, row.tag) || (row.note && !FileHolds(bytes, *row.note))) continue;
    ++figures.still_in_file;
    figures.recovered += recovered_ids.count(id);
  }
  return figures;
}

TEST(DeletedRows, MostDeletedRowsStillInTheFileAreRecoveredAndNoneIsWrong) {
  const DeletedFigures figures = MeasureDeleted(false);
  std::printf("deleted %zu, still in file %zu, recovered %zu, shown %zu, wrong %zu\n",
              figures.deleted, figures.still_in_file, figures.recovered, figures.shown, figures.wrong);
  ASSERT_GT(figures.still_in_file, figures.deleted / 2);
  EXPECT_GE(figures.recovered * 10, figures.still_in_file * 9);
  EXPECT_LE(figures.wrong * 100, figures.shown);
  EXPECT_EQ(figures.deleted_but_live, 0u);
}

// Asks the scan to stop once it has asked `allowed` times whether to.
class StoppingMonitor final : public ReadMonitor {
 public:
  explicit StoppingMonitor(uint64_t allowed) : allowed_(allowed) {}
  bool StopRequested() override { return checks_++ >= allowed_; }

 private:
  uint64_t allowed_;
  uint64_t checks_ = 0;
};

// A stop request at any point ends the scan with what it found so far, said to be
// incomplete.
TEST(DeletedRows, AStopRequestEndsTheScanIncomplete) {
  TempDir dir;
  const auto file = dir / "deleted.db";
  testing_support::Sqlite(file, std::string("PRAGMA page_size=1024; PRAGMA secure_delete=OFF;") + kCreateAndFill +
                                    kDeleteQuarter);
  const uint64_t unstopped = ParseAndScan(file)->parser.recovered()->RowCount();
  for (uint64_t allowed : {0, 1, 3, 40}) {
    SCOPED_TRACE("stopped after " + std::to_string(allowed) + " checks");
    const std::shared_ptr<Reader> source = OpenReader(file.u16string());
    ASSERT_NE(source, nullptr);
    sqlite_ver3 parser;
    parser.TextIsUtf8 = true;
    ReadMonitor quiet;
    ReadContext parse{*source, quiet, 0, kPageSize, static_cast<int64_t>(source->size / kPageSize)};
    ASSERT_EQ(parser.Parse(parse), ParseOutcome::Read);
    StoppingMonitor stopping(allowed);
    ReadContext scan{*source, stopping, 0, kPageSize, static_cast<int64_t>(source->size / kPageSize)};
    parser.ScanForRecoverable(scan);
    ASSERT_NE(parser.recovered(), nullptr);
    EXPECT_FALSE(parser.recovered()->complete);
    EXPECT_LT(parser.recovered()->RowCount(), unstopped);
  }
}

TEST(DeletedRows, SecureDeleteLeavesNothingFalse) {
  const DeletedFigures figures = MeasureDeleted(true);
  std::printf("secure delete: shown %zu, wrong %zu\n", figures.shown, figures.wrong);
  EXPECT_EQ(figures.wrong, 0u);
  EXPECT_EQ(figures.deleted_but_live, 0u);
}

TEST(DeletedRows, HealthyFileShowsItsLiveRowsAndNothingDeleted) {
  TempDir dir;
  const auto file = dir / "healthy.db";
  testing_support::Sqlite(file, std::string("PRAGMA page_size=1024;") + kCreateAndFill);
  const auto scanned = ParseAndScan(file);
  ASSERT_EQ(scanned->live.size(), static_cast<size_t>(kRows));
  for (size_t i = 0; i < scanned->live.size(); ++i)
    ASSERT_EQ(VerifiedId(scanned->live[i]), std::optional<int64_t>(static_cast<int64_t>(i + 1)));
  // Splits leave copies of moved cells behind; they may be shown, as older copies
  // of the live rows they equal, never as deleted or unknown rows.
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    EXPECT_EQ(row.origin.status, RowStatus::OlderCopy) << DescribeOrigin(row).size();
    EXPECT_TRUE(VerifiedId(row).has_value());
  }
  EXPECT_TRUE(scanned->parser.recovered()->lost_and_found.empty());
}

// --- damaged trees ---------------------------------------------------------------------

// The healthy file the damages start from: t filled (no deletions), its root page
// and, for every id, the leaf page its row lives on.
struct HealthyTree {
  Bytes bytes;
  uint32_t root = 0;
  std::map<int64_t, uint32_t> page_of;
};

const HealthyTree& Healthy() {
  static const HealthyTree tree = [] {
    TempDir dir;
    const auto file = dir / "healthy.db";
    testing_support::Sqlite(file, std::string("PRAGMA page_size=1024;") + kCreateAndFill);
    HealthyTree made;
    made.bytes = testing_support::ReadBytes(file);
    const auto scanned = ParseAndScan(file);
    made.root = scanned->parser.catalog.tables.at(0).root_page;
    for (const RecordRow& row : scanned->live) made.page_of[row.row_id] = static_cast<uint32_t>(row.origin.page);
    return made;
  }();
  return tree;
}

struct TreeDamage {
  std::string name;
  // Damages the image; returns the pages whose rows are gone with them.
  std::function<std::set<uint32_t>(Bytes&, uint32_t root)> damage;
};
void PrintTo(const TreeDamage& damage, std::ostream* out) { *out << damage.name; }

std::set<uint32_t> PagesFrom(const Bytes& bytes, uint32_t first) {
  std::set<uint32_t> pages;
  for (uint32_t page = first; page <= bytes.size() / kPageSize + 1000; ++page) pages.insert(page);
  return pages;
}

std::vector<TreeDamage> TreeDamages() {
  return {
      {"ChildPointerZeroed",
       [](Bytes& image, uint32_t root) {
         Format3Pages(image, kPageSize).SetChild(root, 3, 0);
         return std::set<uint32_t>{};
       }},
      {"ChildPointerLoopsToRoot",
       [](Bytes& image, uint32_t root) {
         Format3Pages pages(image, kPageSize);
         pages.SetChild(root, 2, root);
         pages.SetChild(root, 5, root);
         return std::set<uint32_t>{};
       }},
      {"RightMostChildBeyondTheFile",
       [](Bytes& image, uint32_t root) {
         Format3Pages(image, kPageSize).SetRightChild(root, 0x7FFFFFF0);
         return std::set<uint32_t>{};
       }},
      {"RootPageZeroed",
       [](Bytes& image, uint32_t root) {
         Format3Pages pages(image, kPageSize);
         std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(pages.PageStart(root)), kPageSize, 0);
         return std::set<uint32_t>{root};
       }},
      {"LeafTypeTorn",
       [](Bytes& image, uint32_t root) {
         Format3Pages pages(image, kPageSize);
         const std::vector<uint32_t> leaves = pages.Leaves(root);
         pages.SetType(leaves.at(1), 0x55);
         pages.SetType(leaves.at(leaves.size() / 2), 0x00);
         return std::set<uint32_t>{};
       }},
      {"HeaderFieldsScrambled",
       [](Bytes& image, uint32_t) {
         // Bytes 24..99 but the encoding: counters, freelist, auto-vacuum, versions.
         for (size_t at = 24; at < 100; ++at) {
           if (at < 56 || at > 59) image[at] = static_cast<uint8_t>(at * 37 + 11);
         }
         return std::set<uint32_t>{};
       }},
      {"CutShortAtTwoThirds",
       [](Bytes& image, uint32_t) {
         const size_t pages = image.size() / kPageSize;
         image.resize(pages * 2 / 3 * kPageSize);
         return PagesFrom(image, static_cast<uint32_t>(pages * 2 / 3 + 1));
       }},
      {"CutShortMidPage",
       [](Bytes& image, uint32_t) {
         const size_t pages = image.size() / kPageSize;
         image.resize((pages / 3) * kPageSize + kPageSize / 2);
         return PagesFrom(image, static_cast<uint32_t>(pages / 3 + 1));
       }},
  };
}

class DamagedTree : public testing::TestWithParam<TreeDamage> {};

// Every row whose leaf survives is shown, by the live walk or as a recovered row of
// t, and every recovered row is one t held.
TEST_P(DamagedTree, EveryRowOfASurvivingPageIsShown) {
  const HealthyTree& healthy = Healthy();
  Bytes image = healthy.bytes;
  const std::set<uint32_t> lost = GetParam().damage(image, healthy.root);
  TempDir dir;
  const auto file = dir / "damaged.db";
  testing_support::WriteBytes(file, image);
  const auto scanned = ParseAndScan(file);
  ASSERT_EQ(scanned->parser.catalog.tables.size(), 1u);

  std::set<int64_t> shown;
  for (const RecordRow& row : scanned->live) shown.insert(row.row_id);
  size_t wrong = 0;
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    const std::optional<int64_t> id = VerifiedId(row);
    if (id)
      shown.insert(*id);
    else
      ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  size_t missing = 0;
  for (const auto& [id, page] : healthy.page_of) {
    if (lost.count(page) == 0 && shown.count(id) == 0) ++missing;
  }
  EXPECT_EQ(missing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Format3, DamagedTree, testing::ValuesIn(TreeDamages()),
                         [](const testing::TestParamInfo<TreeDamage>& info) { return info.param.name; });

// --- noise -----------------------------------------------------------------------------

struct Noise {
  std::string name;
  std::function<void(Bytes&, uint32_t root)> damage;
};
void PrintTo(const Noise& noise, std::ostream* out) { *out << noise.name; }

Bytes NoisePage(const std::string& kind, uint32_t seed) {
  Bytes page(kPageSize, 0);
  std::mt19937 random(seed);
  const std::string text =
      "It was the best of times, it was the worst of times; 1234 records, (rows) & [pages].\n";
  for (size_t i = 0; i < page.size(); ++i) {
    if (kind == "random" || kind == "leaf") page[i] = static_cast<uint8_t>(random());
    if (kind == "text") page[i] = static_cast<uint8_t>(text[i % text.size()]);
  }
  if (kind == "leaf") {  // a leaf header over random cells
    page[0] = 13;
    page[1] = page[2] = 0;
    page[3] = 0;
    page[4] = 40;
  }
  return page;
}

std::vector<Noise> Noises() {
  std::vector<Noise> noises;
  for (const std::string kind : {"random", "leaf", "zero", "text"}) {
    noises.push_back({"PagesOf_" + kind + "_Appended", [kind](Bytes& image, uint32_t) {
                        for (uint32_t i = 0; i < 40; ++i) {
                          const Bytes page = NoisePage(kind, 1000 + i);
                          image.insert(image.end(), page.begin(), page.end());
                        }
                      }});
  }
  for (const std::string kind : {"random", "text"}) {
    noises.push_back({"LeafGapsFilledWith_" + kind, [kind](Bytes& image, uint32_t root) {
                        Format3Pages pages(image, kPageSize);
                        uint32_t seed = 7;
                        for (uint32_t leaf : pages.Leaves(root)) {
                          const Bytes noise = NoisePage(kind, ++seed);
                          const size_t begin = pages.PageStart(leaf) + pages.GapStart(leaf);
                          const size_t end = pages.PageStart(leaf) +
                                             testing_support::GetBigEndian16(image, pages.HeaderStart(leaf) + 5);
                          for (size_t at = begin; at < end; ++at) image[at] = noise[at - begin];
                        }
                      }});
  }
  return noises;
}

class NoiseInTheFile : public testing::TestWithParam<Noise> {};

// Bytes that never were records give no rows: the live rows stay as they were and
// nothing is recovered but older copies of them.
TEST_P(NoiseInTheFile, GivesNoRows) {
  const HealthyTree& healthy = Healthy();
  Bytes image = healthy.bytes;
  GetParam().damage(image, healthy.root);
  TempDir dir;
  const auto file = dir / "noisy.db";
  testing_support::WriteBytes(file, image);
  const auto scanned = ParseAndScan(file);
  EXPECT_EQ(scanned->live.size(), healthy.page_of.size());
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    EXPECT_EQ(row.origin.status, RowStatus::OlderCopy);
    EXPECT_TRUE(VerifiedId(row).has_value()) << platform::Utf16ToUtf8(DescribeOrigin(row));
  }
  size_t lost_rows = 0;
  for (const RecoveredSet& set : scanned->parser.recovered()->lost_and_found) lost_rows += set.rows.size();
  EXPECT_EQ(lost_rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(Format3, NoiseInTheFile, testing::ValuesIn(Noises()),
                         [](const testing::TestParamInfo<Noise>& info) { return info.param.name; });

// --- attribution -----------------------------------------------------------------------

// t as above; b and c of the same shape (a key, a text, an integer), 600 rows each.
struct ThreeTables {
  Bytes bytes;
  uint32_t b_root = 0;
  uint32_t c_root = 0;
};

ThreeTables MakeThreeTables(const TempDir& dir) {
  const auto file = dir / "three.db";
  testing_support::Sqlite(file, std::string("PRAGMA page_size=1024;") + kCreateAndFill + R"(
CREATE TABLE b(id INTEGER PRIMARY KEY, word TEXT, qty INTEGER);
CREATE TABLE c(k INTEGER PRIMARY KEY, label TEXT, amount INTEGER);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<600)
INSERT INTO b SELECT i, 'word ' || i, i * 3 FROM s;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<600)
INSERT INTO c SELECT i, 'label ' || i, i * 5 FROM s;
)");
  ThreeTables made;
  made.bytes = testing_support::ReadBytes(file);
  made.b_root = static_cast<uint32_t>(
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='b';")));
  made.c_root = static_cast<uint32_t>(
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='c';")));
  return made;
}

void ZeroPage(Bytes& image, uint32_t page) {
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((page - 1) * size_t{kPageSize}), kPageSize, 0);
}

// Rows of (id, text, integer) whose text is prefix + id and integer id * factor.
size_t RowsOfShape(const std::vector<RecordRow>& rows, const std::string& prefix, int64_t factor) {
  std::set<int64_t> ids;
  for (const RecordRow& row : rows) {
    if (row.values.size() != 3 || row.values[1].type != ValueType::Text) continue;
    const std::string text(row.BytesOf(row.values[1]));
    if (text.rfind(prefix, 0) != 0) continue;
    const int64_t id = std::stoll(text.substr(prefix.size()));
    if (row.values[2].type == ValueType::Integer && row.values[2].integer == id * factor &&
        row.row_id == id)
      ids.insert(id);
  }
  return ids.size();
}

TEST(OrphanPages, GoToTheTableTheyFitAndTiesToLostAndFound) {
  TempDir dir;
  const ThreeTables healthy = MakeThreeTables(dir);

  // b's root lost: b and c fit its leaves equally, but c's live rows hold those row
  // ids with other values, so they are b's own rows, read from the orphan pages (and
  // not recovered a second time).
  Bytes image = healthy.bytes;
  ZeroPage(image, healthy.b_root);
  testing_support::WriteBytes(dir / "b_lost.db", image);
  auto scanned = ParseAndScan(dir / "b_lost.db");
  ASSERT_EQ(scanned->parser.catalog.tables.size(), 3u);
  const std::vector<RecordRow> b_rows = LiveOf(*scanned, 1);
  EXPECT_EQ(RowsOfShape(b_rows, "word ", 3), 600u);
  for (const RecordRow& row : b_rows) {
    EXPECT_EQ(row.origin.source, RowSource::OrphanPage);
    EXPECT_EQ(row.origin.status, RowStatus::Unknown);
  }
  EXPECT_EQ(RowsOfShape(LiveOf(*scanned, 2), "word ", 3), 0u);
  EXPECT_EQ(RecoveredOf(*scanned, 1).size(), 0u);
  EXPECT_EQ(RecoveredOf(*scanned, 2).size(), 0u);
  EXPECT_TRUE(scanned->parser.recovered()->lost_and_found.empty());

  // Both roots lost: nothing tells b's leaves from c's; they go to one
  // lost-and-found set of their shape, never into a table.
  ZeroPage(image, healthy.c_root);
  testing_support::WriteBytes(dir / "both_lost.db", image);
  scanned = ParseAndScan(dir / "both_lost.db");
  EXPECT_EQ(RecoveredOf(*scanned, 1).size(), 0u);
  EXPECT_EQ(RecoveredOf(*scanned, 2).size(), 0u);
  const std::vector<RecoveredSet>& lost = scanned->parser.recovered()->lost_and_found;
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].name, u"lost_and_found_1");
  EXPECT_EQ(lost[0].columns.size(), 3u);
  EXPECT_EQ(RowsOfShape(lost[0].rows.All(), "word ", 3), 600u);
  EXPECT_EQ(RowsOfShape(lost[0].rows.All(), "label ", 5), 600u);
  EXPECT_EQ(lost[0].rows.size(), 1200u);
}

// A lost root leaves subtrees under orphan interior pages. Leaves holding only
// texts fit u's untyped column and w's TEXT column alike, and w's (empty) live tree
// cannot tell; the integers elsewhere in their subtree can: every leaf is u's.
TEST(OrphanPages, ASubtreeGoesToOneTableAsAWhole) {
  TempDir dir;
  const auto file = dir / "subtrees.db";
  testing_support::Sqlite(file, R"(PRAGMA page_size=1024;
CREATE TABLE u(id INTEGER PRIMARY KEY, v);
CREATE TABLE w(id INTEGER PRIMARY KEY, v TEXT);
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<20000)
INSERT INTO u SELECT i, CASE WHEN i % 200 = 0 THEN i ELSE 'text ' || i END FROM s;
)");
  const auto root = static_cast<uint32_t>(
      std::stoul(testing_support::Sqlite(file, "SELECT rootpage FROM sqlite_master WHERE name='u';")));
  Bytes image = testing_support::ReadBytes(file);
  Format3Pages pages(image, kPageSize);
  ASSERT_EQ(pages.Type(root), 5);
  ASSERT_EQ(pages.Type(pages.RightChild(root)), 5) << "two levels of interior pages";
  ZeroPage(image, root);
  testing_support::WriteBytes(file, image);

  const auto scanned = ParseAndScan(file);
  std::set<int64_t> ids;
  for (const RecordRow& row : scanned->live) {
    const std::string expected = row.row_id % 200 == 0 ? "" : "text " + std::to_string(row.row_id);
    const Value& v = row.At(1);
    if (expected.empty() ? v.type == ValueType::Integer && v.integer == row.row_id
                         : v.type == ValueType::Text && row.BytesOf(v) == expected)
      ids.insert(row.row_id);
  }
  EXPECT_EQ(ids.size(), 20000u);
  EXPECT_TRUE(RecoveredOf(*scanned, 0).empty());
  EXPECT_TRUE(RecoveredOf(*scanned, 1).empty());
  EXPECT_TRUE(scanned->parser.recovered()->lost_and_found.empty());
}

TEST(RecoveredOrigins, AreDescribedWithPlaceStatusAndCertainty) {
  RecordRow row;
  row.AddAbsent();
  row.values.back().uncertain = true;
  row.AddInteger(5);
  row.origin = {RowSource::FreeBlock, RowStatus::Deleted, 3, 812, RowCertainty::ValuesGuessed};
  EXPECT_EQ(DescribeOrigin(row), u"free block at page 3 offset 812, deleted, values guessed; column 0 uncertain");
  row.values[0].uncertain = false;
  row.origin = {RowSource::OrphanPage, RowStatus::Unknown, 12, 100};
  EXPECT_EQ(DescribeOrigin(row), u"orphan page 12, unknown, whole record");
  row.origin = {RowSource::FreelistPage, RowStatus::OlderCopy, 7, 100, RowCertainty::HeaderRebuilt};
  EXPECT_EQ(DescribeOrigin(row), u"freelist page 7, older copy, header rebuilt");
  row.origin = {RowSource::LogFrame, RowStatus::Unknown, 41, 900};
  EXPECT_EQ(DescribeOrigin(row), u"log frame 41, unknown, whole record");
  row.origin = {RowSource::RollbackJournal, RowStatus::OlderCopy, 9, 900};
  EXPECT_EQ(DescribeOrigin(row), u"rollback journal, page 9, older copy, whole record");
}

// --- deletions and updates of many kinds -----------------------------------------------

using testing_support::DeletionScenario;
using testing_support::ItemValues;

// The id a recovered row of items claims to be (from its name) when every value
// read rather than rebuilt is that row's as inserted or as updated, else nullopt.
// `updated` tells which of the two it matched.
std::optional<int64_t> VerifiedItem(const RecordRow& row, const DeletionScenario& scenario, bool& updated) {
  if (row.values.size() != 4 || row.values[1].type != ValueType::Text) return std::nullopt;
  const std::string name(row.BytesOf(row.values[1]));
  if (name.rfind("item-", 0) != 0 || name.size() > 10 || name.size() < 6) return std::nullopt;
  int64_t id = 0;
  for (char c : name.substr(5)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  if (id < 1 || id > testing_support::kItemRows || (row.has_row_id && row.row_id != id)) return std::nullopt;
  auto matches = [&row](const ItemValues& item) {
    auto integer = [&row](size_t column, int64_t value) {
      const Value& v = row.values[column];
      return v.uncertain || (v.type == ValueType::Integer && v.integer == value);
    };
    const Value& note = row.values[3];
    const bool note_matches = item.note ? note.type == ValueType::Text && row.BytesOf(note) == *item.note
                                        : note.type == ValueType::Null;
    return integer(0, item.code) && integer(2, item.qty) && note_matches;
  };
  const std::optional<std::string> note = scenario.new_note(id);
  updated = false;
  if (matches(testing_support::ItemOf(id))) return id;
  updated = note.has_value();
  if (note && matches(testing_support::UpdatedItemOf(id, *note))) return id;
  return std::nullopt;
}

struct ItemFigures {
  size_t gone = 0;           // deleted rows and replaced values
  size_t still_in_file = 0;  // of them, whose whole record body is still in the file
  size_t recovered = 0;      // of those, given back
  size_t shown = 0;          // recovered rows of items
  size_t wrong = 0;          // shown rows that items never held
  size_t same_as_live = 0;   // shown rows that are the live row itself
  // Shown rows whose row id was kept and whose status says otherwise: an older
  // copy when that row is still live (an update replaced its values), else deleted.
  size_t wrong_status = 0;
  std::vector<std::string> misses;  // where the first rows in the file but not given back lie
};

// "page P offset O" of the first place `tail` occurs in `bytes`.
std::string PlaceOf(const Bytes& bytes, const std::vector<uint8_t>& tail, uint32_t page_size) {
  const auto at = static_cast<size_t>(std::search(bytes.begin(), bytes.end(), tail.begin(), tail.end()) - bytes.begin());
  return "page " + std::to_string(at / page_size + 1) + " offset " + std::to_string(at % page_size);
}

ItemFigures MeasureItems(const DeletionScenario& scenario, bool secure_delete, bool on_demand = false) {
  TempDir dir;
  const auto file = dir / "items.db";
  testing_support::MakeDeletionFile(file, scenario, secure_delete);
  const Bytes bytes = testing_support::ReadBytes(file);
  const auto scanned = ParseAndScan(file, scenario.page_size, true, on_demand);
  ItemFigures figures;
  std::set<int64_t> back;
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    ++figures.shown;
    bool updated = false;
    const std::optional<int64_t> id = VerifiedItem(row, scenario, updated);
    if (!id) {
      ++figures.wrong;
      continue;
    }
    // A deleted row, or the value an update replaced.
    const bool old_value = !updated && scenario.new_note(*id).has_value();
    const RowStatus status = scenario.deleted(*id) ? RowStatus::Deleted : RowStatus::OlderCopy;
    if (row.has_row_id && row.origin.status != status) ++figures.wrong_status;
    if (scenario.deleted(*id) || old_value)
      back.insert(*id);
    else
      ++figures.same_as_live;  // with its row id, or rebuilt without it
  }
  for (int64_t id = 1; id <= testing_support::kItemRows; ++id) {
    if (!scenario.deleted(id) && !scenario.new_note(id)) continue;
    ++figures.gone;
    const std::vector<uint8_t> tail = testing_support::RecordTail(testing_support::ItemOf(id));
    if (!testing_support::BytesHold(bytes, tail)) continue;
    ++figures.still_in_file;
    figures.recovered += back.count(id);
    if (!back.count(id) && figures.misses.size() < 10) figures.misses.push_back(PlaceOf(bytes, tail, scenario.page_size));
  }
  return figures;
}

class DeletedItems : public testing::TestWithParam<DeletionScenario> {};

TEST_P(DeletedItems, WhatIsStillInTheFileComesBackAndNothingElse) {
  const ItemFigures figures = MeasureItems(GetParam(), false);
  std::printf("%s: gone %zu, in file %zu, back %zu, shown %zu, wrong %zu, same as live %zu, wrong status %zu\n",
              GetParam().name.c_str(), figures.gone, figures.still_in_file, figures.recovered, figures.shown,
              figures.wrong, figures.same_as_live, figures.wrong_status);
  std::string misses;
  for (const std::string& miss : figures.misses) misses += "\n  missed: record tail at " + miss;
  // Every record whose bytes remain comes back, the one under a reused trunk's page
  // list included (RangeThenPagesReused).
  EXPECT_EQ(figures.recovered, figures.still_in_file) << misses;
  EXPECT_LE(figures.wrong * 100, figures.shown);
  EXPECT_EQ(figures.same_as_live, 0u);
  EXPECT_EQ(figures.wrong_status, 0u);
}

// A file read on demand is compared with its live rows as one in memory is: the
// copies of live rows are left out all the same.
TEST_P(DeletedItems, AFileReadOnDemandGivesTheSameRows) {
  const ItemFigures in_memory = MeasureItems(GetParam(), false);
  const ItemFigures on_demand = MeasureItems(GetParam(), false, true);
  EXPECT_EQ(on_demand.shown, in_memory.shown);
  EXPECT_EQ(on_demand.recovered, in_memory.recovered);
  EXPECT_EQ(on_demand.wrong, in_memory.wrong);
  EXPECT_EQ(on_demand.same_as_live, 0u);
}

TEST_P(DeletedItems, SecureDeleteGivesNothingBack) {
  const ItemFigures figures = MeasureItems(GetParam(), true);
  EXPECT_EQ(figures.recovered, 0u);
  EXPECT_EQ(figures.wrong, 0u);
  EXPECT_EQ(figures.same_as_live, 0u);
}

INSTANTIATE_TEST_SUITE_P(Format3, DeletedItems, testing::ValuesIn(testing_support::DeletionScenarios()),
                         [](const testing::TestParamInfo<DeletionScenario>& info) { return info.param.name; });

// --- dropped tables ---------------------------------------------------------------------

// The body bytes of gone's row `id`: its word, then its amount as the engine stores
// it (an integral value as the smallest integer, else an 8-byte real).
std::vector<uint8_t> GoneBody(int64_t id) {
  const std::string word = "word-" + std::to_string(id);
  std::vector<uint8_t> body(word.begin(), word.end());
  const double amount = static_cast<double>(id) / 4.0;
  if (id % 4 == 0) {
    const int64_t value = id / 4;
    if (value > 1) {
      const int width = value <= 127 ? 1 : 2;
      for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
  } else {
    uint64_t bits;
    std::memcpy(&bits, &amount, sizeof bits);
    for (int i = 7; i >= 0; --i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  return body;
}

// The id of gone's row that `row` is, or nullopt.
std::optional<int64_t> GoneId(const RecordRow& row) {
  if (row.values.size() != 3 || row.values[1].type != ValueType::Text) return std::nullopt;
  const std::string word(row.BytesOf(row.values[1]));
  if (word.rfind("word-", 0) != 0 || word.size() > 9 || word.size() < 6) return std::nullopt;
  const int64_t id = std::stoll(word.substr(5));
  const Value& key = row.values[0];
  if (!key.uncertain && !(key.type == ValueType::Integer && key.integer == id)) return std::nullopt;
  const Value& amount = row.values[2];
  if (amount.type != ValueType::Real || amount.real != static_cast<double>(id) / 4.0) return std::nullopt;
  return id;
}

TEST(DroppedTables, ComeBackWithTheirNameColumnsStatementsAndRows) {
  TempDir dir;
  const auto file = dir / "dropped.db";
  testing_support::MakeDroppedTableFile(file, false);
  const Bytes bytes = testing_support::ReadBytes(file);
  const auto scanned = ParseAndScan(file);
  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->dropped.tables.size(), 1u);
  const CatalogTable& gone = data->dropped.tables[0];
  EXPECT_EQ(gone.name, u"gone");
  ASSERT_EQ(gone.columns.size(), 3u);
  EXPECT_EQ(gone.columns[2].affinity, ColumnAffinity::Real);
  EXPECT_EQ(gone.key_column, 0);
  EXPECT_GT(gone.root_page, 1u);
  ASSERT_EQ(data->dropped.indexes.size(), 1u);
  EXPECT_EQ(data->dropped.indexes[0].name, u"gone_word");
  ASSERT_EQ(data->dropped.views.size(), 1u);
  EXPECT_EQ(data->dropped.views[0].statement, u"CREATE VIEW gone_view AS SELECT word FROM gone");
  ASSERT_EQ(data->dropped.triggers.size(), 1u);
  EXPECT_EQ(data->dropped.triggers[0].name, u"gone_trigger");

  const RecoveredSet* set = data->ForDroppedTable(0);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->name, u"gone");
  std::set<int64_t> back;
  size_t wrong = 0;
  for (const RecordRow& row : set->rows.All()) {
    const std::optional<int64_t> id = GoneId(row);
    if (id) back.insert(*id); else ++wrong;
  }
  size_t in_file = 0, recovered = 0;
  for (int64_t id = 1; id <= testing_support::kGoneRows; ++id) {
    if (!testing_support::BytesHold(bytes, GoneBody(id))) continue;
    ++in_file;
    recovered += back.count(id);
  }
  std::printf("dropped table: in file %zu, back %zu, shown %zu, wrong %zu\n", in_file, recovered,
              set->rows.size(), wrong);
  // With secure delete off every row stays, on freelist leaves and in the pages
  // that were its interior ones: the table comes back whole.
  EXPECT_EQ(in_file, static_cast<size_t>(testing_support::kGoneRows));
  EXPECT_EQ(recovered, in_file);
  EXPECT_LE(wrong * 100, set->rows.size());
  // Its rows are its own: none went to items or to a lost-and-found set.
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) EXPECT_FALSE(GoneId(row).has_value());
  EXPECT_TRUE(data->lost_and_found.empty());
}

// Rows kept as places in the file read back as the copies would: the same sets in
// the same order, each row with the same origin and values, and the file kept by
// the rows after the parser and its source are gone.
TEST(RecoveredRows, KeptAsPlacesInTheFileReadAsTheirCopies) {
  TempDir dir;
  const auto file = dir / "places.db";
  testing_support::MakeDroppedTableFile(file, false);
  // Deletions that take no page, so that the dropped table's pages stay as it left them.
  testing_support::Sqlite(file, "PRAGMA secure_delete=OFF; DELETE FROM items WHERE rowid % 3 = 0;");
  std::shared_ptr<const RecoveredData> placed;
  {
    const auto scanned = ParseAndScan(file, kPageSize, true);
    placed = scanned->parser.shared_recovered();
  }
  const auto copied = ParseAndScan(file, kPageSize, false);
  ASSERT_NE(placed, nullptr);
  const RecoveredData* expected = copied->parser.recovered();
  ASSERT_NE(expected, nullptr);
  const std::pair<const std::vector<RecoveredSet>*, const std::vector<RecoveredSet>*> groups[] = {
      {&placed->tables, &expected->tables},
      {&placed->lost_and_found, &expected->lost_and_found},
      {&placed->dropped_tables, &expected->dropped_tables}};
  size_t texts = 0;
  for (const auto& [actual_sets, expected_sets] : groups) {
    ASSERT_EQ(actual_sets->size(), expected_sets->size());
    for (size_t set = 0; set < actual_sets->size(); ++set) {
      const std::vector<RecordRow> actual = (*actual_sets)[set].rows.All();
      const std::vector<RecordRow> wanted = (*expected_sets)[set].rows.All();
      ASSERT_EQ(actual.size(), wanted.size()) << "set " << set;
      for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("set " + std::to_string(set) + ", row " + std::to_string(i));
        EXPECT_EQ(DescribeOrigin(actual[i]), DescribeOrigin(wanted[i]));
        EXPECT_EQ(actual[i].origin.status, wanted[i].origin.status);
        EXPECT_EQ(actual[i].has_row_id, wanted[i].has_row_id);
        EXPECT_EQ(actual[i].row_id, wanted[i].row_id);
        EXPECT_EQ(actual[i].complete, wanted[i].complete);
        ASSERT_EQ(actual[i].values.size(), wanted[i].values.size());
        for (size_t v = 0; v < actual[i].values.size(); ++v) {
          const Value& a = actual[i].values[v];
          const Value& e = wanted[i].values[v];
          EXPECT_EQ(a.type, e.type);
          EXPECT_EQ(a.cut_short, e.cut_short);
          EXPECT_EQ(a.integer, e.integer);
          EXPECT_EQ(std::memcmp(&a.real, &e.real, sizeof a.real), 0);
          EXPECT_EQ(actual[i].BytesOf(a), wanted[i].BytesOf(e));
          texts += a.type == ValueType::Text || a.type == ValueType::Blob ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(texts, 1000u);
  EXPECT_FALSE(placed->dropped_tables.empty());
}

TEST(DroppedTables, SecureDeleteLeavesNoTrace) {
  TempDir dir;
  const auto file = dir / "dropped.db";
  testing_support::MakeDroppedTableFile(file, true);
  const auto scanned = ParseAndScan(file);
  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->dropped.tables.empty());
  EXPECT_TRUE(data->dropped.indexes.empty());
  EXPECT_TRUE(data->dropped_tables.empty());
  EXPECT_TRUE(data->lost_and_found.empty());
}

// A schema of 40 tables fills several 1024-byte leaves; page 1 is then an interior
// page, and a dropped table's schema row is freed on one of those leaves.
TEST(DroppedTables, ComeBackFromSchemaLeavesBeyondPageOne) {
  TempDir dir;
  const auto file = dir / "many.db";
  std::string sql = "PRAGMA page_size=1024; PRAGMA secure_delete=OFF;\n";
  for (int i = 0; i < 40; ++i) {
    const std::string name = "table_with_a_long_name_" + std::to_string(i);
    sql += "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY, label TEXT, amount REAL);\n";
    sql += "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<30) INSERT INTO " + name +
           " SELECT i, 'label ' || i, i + 0.5 FROM s;\n";
  }
  sql += "DROP TABLE table_with_a_long_name_17;\n";
  testing_support::Sqlite(file, sql);
  ASSERT_NE(testing_support::Sqlite(file, "SELECT count(*) FROM dbstat WHERE name='sqlite_schema' AND pagetype='leaf';"),
            "1\n");
  const auto scanned = ParseAndScan(file);
  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->dropped.tables.size(), 1u);
  EXPECT_EQ(data->dropped.tables[0].name, u"table_with_a_long_name_17");
  const RecoveredSet* set = data->ForDroppedTable(0);
  ASSERT_NE(set, nullptr);
  std::set<int64_t> labels;
  for (const RecordRow& row : set->rows.All()) {
    ASSERT_EQ(row.values.size(), 3u);
    const std::string label(row.BytesOf(row.values[1]));
    ASSERT_EQ(label.rfind("label ", 0), 0u) << label;
    labels.insert(std::stoll(label.substr(6)));
  }
  EXPECT_EQ(labels.size(), 30u);
}

}  // namespace

// --- deleted rows that spilled onto overflow pages ---------------------------------------

namespace {

constexpr int64_t kLongRows = 60;

// Row i of long(id INTEGER PRIMARY KEY, body TEXT): a text of 1500 to 2400 bytes
// in 50-byte pieces that name the row and the piece. A 1024-byte page keeps about
// 500 bytes of it in the cell, two to a leaf, and the rest on one or two overflow
// pages.
std::string LongBody(int64_t id) {
  std::string body;
  for (int piece = 0; body.size() < 1500 + 300 * static_cast<size_t>(id % 4); ++piece) {
    std::string part = "row " + std::to_string(id) + " piece " + std::to_string(piece) + " ";
    part.resize(50, '.');
    body += part;
  }
  return body;
}

struct SpillFigures {
  size_t in_file = 0;  // deleted rows whose first and last pieces are still in the file
  size_t whole = 0;    // of those, given back with their whole text
  // Of those, given back whole but for the bytes a freelist trunk wrote over its
  // last page, their text marked uncertain.
  size_t marked = 0;
  size_t cut = 0;      // rows given back incomplete, their text absent
  size_t wrong = 0;    // rows given back with a text no row had
};

// Points every freelist leaf that continues a chain at itself: a chain that loops.
void LoopTheChains(const std::filesystem::path& file) {
  Bytes bytes = testing_support::ReadBytes(file);
  auto word = [&bytes](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  for (uint32_t trunk = word(32); trunk != 0 && trunk * kPageSize <= bytes.size(); trunk = word((trunk - 1) * kPageSize)) {
    const size_t base = size_t{trunk - 1} * kPageSize;
    for (uint32_t i = 0; i < word(base + 4) && i < kPageSize / 4 - 2; ++i) {
      const uint32_t leaf = word(base + 8 + 4 * i);
      const size_t at = size_t{leaf - 1} * kPageSize;
      if (leaf == 0 || at + kPageSize > bytes.size() || word(at) == 0) continue;
      for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(leaf >> (24 - 8 * k));
    }
  }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// True when `got` is `text` but for bytes inside one page's length: the bytes of
// one overflow page that the freelist took over.
bool SameButWithinOnePage(const std::string& got, const std::string& text) {
  if (got.size() != text.size()) return false;
  size_t first = got.size(), last = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == text[i]) continue;
    first = std::min(first, i);
    last = i;
  }
  return first == got.size() || last - first < kPageSize;
}

// Deletes every `every`th row: the first one deleted gives the freelist its trunk,
// the first page it frees (with every = 4, the only overflow page of row 4).
SpillFigures MeasureSpills(bool secure_delete, bool looping_chains = false, int64_t every = 3) {
  TempDir dir;
  const auto file = dir / "long.db";
  std::string sql = std::string("PRAGMA page_size=1024; PRAGMA secure_delete=") + (secure_delete ? "ON;" : "OFF;") +
                    "CREATE TABLE long(id INTEGER PRIMARY KEY, body TEXT);";
  for (int64_t id = 1; id <= kLongRows; ++id)
    sql += "INSERT INTO long VALUES (" + std::to_string(id) + ", '" + LongBody(id) + "');";
  sql += "DELETE FROM long WHERE id % " + std::to_string(every) + " = 0;";
  testing_support::Sqlite(file, sql);
  if (looping_chains) LoopTheChains(file);
  const Bytes bytes = testing_support::ReadBytes(file);
  const auto scanned = ParseAndScan(file);
  SpillFigures figures;
  std::set<int64_t> back, marked;
  for (const RecordRow& row : RecoveredOf(*scanned, 0)) {
    // A freed cell's row id is gone: the row is told by its text.
    const bool text = row.values.size() == 2 && row.values[1].type == ValueType::Text;
    const std::string body = text ? std::string(row.BytesOf(row.values[1])) : std::string();
    const size_t space = body.find(' ', 4);
    const int64_t id = body.starts_with("row ") && space != std::string::npos ? std::stoll(body.substr(4, space - 4)) : 0;
    if (text && id % every == 0 && body == LongBody(id) && row.complete && !row.values[1].uncertain)
      back.insert(id);
    else if (text && id % every == 0 && row.complete && row.values[1].uncertain && body != LongBody(id) &&
             SameButWithinOnePage(body, LongBody(id)))
      marked.insert(id);
    else if (!row.complete && row.values.size() == 2 && row.values[1].type == ValueType::Absent)
      ++figures.cut;
    else
      ++figures.wrong;
  }
  for (int64_t id = every; id <= kLongRows; id += every) {
    const std::string body = LongBody(id);
    if (!FileHolds(bytes, body.substr(0, 300)) || !FileHolds(bytes, body.substr(body.size() - 300))) continue;
    ++figures.in_file;
    figures.whole += back.count(id);
    figures.marked += marked.count(id);
  }
  return figures;
}

}  // namespace

// Every third row: the trunk is the first of row 3's two overflow pages, whose
// second page the trunk's first word no longer names: row 3 comes back cut short.
// Every fourth: the trunk is row 4's last page, the row's length says no page
// follows it: row 4 comes back with the text that holds the trunk's list marked.
TEST(DeletedSpillingRows, ComeBackWithTheirOverflowFromTheFreelist) {
  struct Case {
    int64_t every;
    size_t marked;
  };
  for (const Case& c : {Case{3, 0}, Case{4, 1}}) {
    const SpillFigures figures = MeasureSpills(false, false, c.every);
    std::printf("spilling rows, every %lld deleted: in file %zu, whole %zu, marked %zu, cut %zu, wrong %zu\n",
                static_cast<long long>(c.every), figures.in_file, figures.whole, figures.marked, figures.cut,
                figures.wrong);
    EXPECT_GE(figures.in_file, static_cast<size_t>(kLongRows / c.every / 2)) << c.every;
    EXPECT_GE((figures.whole + figures.marked) * 10, figures.in_file * 9) << c.every;
    EXPECT_EQ(figures.marked, c.marked) << c.every;
    EXPECT_EQ(figures.wrong, 0u) << c.every;
  }
}

// A chain that comes back to a page it passed gives no bytes twice: the rows come
// back cut short, none with a text pieced together from the loop.
TEST(DeletedSpillingRows, ALoopingChainCutsTheRowShort) {
  const SpillFigures figures = MeasureSpills(false, true);
  EXPECT_EQ(figures.wrong, 0u);
  EXPECT_GT(figures.cut, 0u);
}

TEST(DeletedSpillingRows, SecureDeleteLeavesNone) {
  const SpillFigures figures = MeasureSpills(true);
  EXPECT_EQ(figures.whole + figures.cut + figures.wrong, 0u);
}
