// The recovery scan of format 2.1 files, on files a 2.x engine wrote (tests/data/
// format2) and on damaged copies of them: deleted rows from the free space of live
// pages, rows of pages the live trees no longer reach (attributed to their table or
// kept as lost and found), and no rows from bytes that never were records.
//
// deleted.db: CREATE TABLE log (id INTEGER PRIMARY KEY, msg TEXT, level INTEGER),
// 3,000 rows of which 818 were deleted. Row i has level (i - 1) % 5 and a msg of
// words from a small vocabulary, cut anywhere; the id is stored as NULL (the row
// number is the key). A recovered row is checked against that pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/recovered_data.h"
#include "file_access/reader.h"
#include "format2/sqlite_ver2.h"
#include "tests/support/collect_rows.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::CollectRows;
using testing_support::DataFile;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

constexpr uint32_t kPage = 1024;
constexpr int kDeletedRows = 818;  // of deleted.db's 3,000 (2,182 are live)

// Asks to stop after `allowed` questions.
class StoppingMonitor final : public ReadMonitor {
 public:
  explicit StoppingMonitor(int allowed) : allowed_(allowed) {}
  bool StopRequested() override { return allowed_-- <= 0; }

 private:
  int allowed_;
};

struct Scanned {
  std::unique_ptr<Reader> source;
  sqlite_ver2 parser;
  std::vector<RecordRow> live;  // table 0's rows, as LoadRows gives them
};

std::vector<RecordRow> LoadTable(Scanned& scanned, ReadContext& context) {
  std::vector<RecordRow> rows;
  if (scanned.parser.catalog.tables.empty()) return rows;
  CollectRows sink(rows);
  scanned.parser.LoadRows(context, scanned.parser.catalog.tables[0], sink);
  return rows;
}

std::unique_ptr<Scanned> ParseAndScan(const std::filesystem::path& file, ReadMonitor* scan_monitor = nullptr) {
  auto scanned = std::make_unique<Scanned>();
  scanned->source = OpenReader(file.u16string());
  EXPECT_NE(scanned->source, nullptr);
  if (!scanned->source) return scanned;
  scanned->parser.TextIsUtf8 = true;
  ReadMonitor monitor;
  ReadContext context{*scanned->source, monitor, 0, kPage, static_cast<int64_t>(scanned->source->size / kPage)};
  EXPECT_EQ(scanned->parser.Parse(context), ParseOutcome::Read);
  scanned->live = LoadTable(*scanned, context);
  ReadContext scan_context{*scanned->source, scan_monitor ? *scan_monitor : monitor, 0, kPage,
                           context.page_count};
  scanned->parser.ScanForRecoverable(scan_context);
  return scanned;
}

std::string Text(const RecordRow& row, size_t column) {
  const Value& value = row.At(column);
  return value.type == ValueType::Text ? std::string(row.BytesOf(value)) : std::string("<not text>");
}

// True when a row of deleted.db's table (3 values: id or NULL, msg, level) is one
// the fixture's writer could have made for its row number.
bool FitsLogPattern(const RecordRow& row) {
  static const std::set<std::string> kWords = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                                               "eta", "theta", "iota", "kappa", "lambda", "mu",
                                               "café", "naïve", "中文", "O'Brien"};
  if (!row.has_row_id || row.row_id < 1 || row.row_id > 3000 || row.values.size() != 3) return false;
  const Value& id = row.values[0];
  if (!(id.type == ValueType::Null || (id.type == ValueType::Integer && id.integer == row.row_id)))
    return false;
  if (Text(row, 2) != std::to_string((row.row_id - 1) % 5)) return false;
  const std::string msg = Text(row, 1);
  if (msg.empty()) return false;
  // Whole words, the last one possibly cut (a cut inside a multi-byte letter too).
  size_t at = 0;
  while (at < msg.size()) {
    const size_t end = std::min(msg.find(' ', at), msg.size());
    const std::string word = msg.substr(at, end - at);
    const bool last = end == msg.size();
    const bool known = kWords.count(word) > 0 ||
                       (last && std::any_of(kWords.begin(), kWords.end(),
                                            [&](const std::string& w) { return w.rfind(word, 0) == 0; }));
    if (!known) return false;
    at = end + 1;
  }
  return true;
}

// Every recovered row, table sets and lost and found alike.
std::vector<RecordRow> AllRecovered(const Scanned& scanned) {
  std::vector<RecordRow> rows;
  const RecoveredData* data = scanned.parser.recovered();
  if (data == nullptr) return rows;
  for (const auto* sets : {&data->tables, &data->lost_and_found})
    for (const RecoveredSet& set : *sets)
      for (RecordRow& row : set.rows.All()) rows.push_back(std::move(row));
  return rows;
}

std::filesystem::path DeletedDb() { return DataFile("format2/deleted.db"); }

// --- deleted rows ------------------------------------------------------------------

TEST(Format2RecoveryDeleted, RecoversMostDeletedRowsAndNoFalseOnes) {
  const auto scanned = ParseAndScan(DeletedDb());
  ASSERT_EQ(scanned->live.size(), 3000u - kDeletedRows);
  std::map<int64_t, const RecordRow*> live;
  for (const RecordRow& row : scanned->live) live[row.row_id] = &row;

  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->complete);
  EXPECT_TRUE(data->lost_and_found.empty());
  const RecoveredSet* set = data->ForTable(0);
  ASSERT_NE(set, nullptr);
  std::set<int64_t> deleted_found;
  for (const RecordRow& row : set->rows.All()) {
    SCOPED_TRACE("row " + std::to_string(row.row_id) + ": " + Text(row, 1));
    EXPECT_TRUE(FitsLogPattern(row));
    EXPECT_EQ(row.origin.source, RowSource::FreeBlock);
    const auto match = live.find(row.row_id);
    if (match == live.end()) {
      EXPECT_EQ(row.origin.status, RowStatus::Deleted);
      deleted_found.insert(row.row_id);
    } else {
      // A cell the engine moved to another page left its old bytes behind.
      EXPECT_EQ(row.origin.status, RowStatus::OlderCopy);
      EXPECT_EQ(Text(row, 1), Text(*match->second, 1));
    }
  }
  // 763 of the 818 deleted rows keep their whole cell in a free block; the others
  // were overwritten by later cells.
  EXPECT_GE(deleted_found.size(), 760u);
}

// The scan neither changes what LoadRows gives nor finds anything in files without
// freed space.
class Format2RecoveryHealthy : public testing::TestWithParam<std::string> {};

TEST_P(Format2RecoveryHealthy, LiveRowsUnchangedAndNothingElseFound) {
  const auto scanned = ParseAndScan(DataFile("format2/" + GetParam() + ".db"));
  ReadMonitor monitor;
  ReadContext context{*scanned->source, monitor, 0, kPage, static_cast<int64_t>(scanned->source->size / kPage)};
  const std::vector<RecordRow> again = LoadTable(*scanned, context);
  ASSERT_EQ(again.size(), scanned->live.size());
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_EQ(again[i].row_id, scanned->live[i].row_id);
    ASSERT_EQ(again[i].bytes, scanned->live[i].bytes);
  }
  ASSERT_NE(scanned->parser.recovered(), nullptr);
  EXPECT_EQ(scanned->parser.recovered()->RowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Format2RecoveryHealthy,
                         testing::Values("basic", "columns", "longrows", "manyrows", "bigschema"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// --- damaged copies of deleted.db -----------------------------------------------------

struct Damage {
  std::string name;
  size_t keep_bytes;                     // the file is cut to this length (0: kept whole)
  std::vector<uint32_t> zeroed_pages;    // pages whose bytes are all zeroed
  std::vector<std::pair<uint32_t, uint32_t>> zeroed_words;  // (page, offset): 4 bytes zeroed
};

class Format2RecoveryDamaged : public testing::TestWithParam<Damage> {};

// Every row whose page survives the damage is shown, live or recovered, and every
// recovered row is one of the fixture's rows.
TEST_P(Format2RecoveryDamaged, EveryRowOfASurvivingPageIsShown) {
  const Damage& damage = GetParam();
  const auto healthy = ParseAndScan(DeletedDb());
  std::vector<uint8_t> image = ReadBytes(DeletedDb());
  for (uint32_t page : damage.zeroed_pages)
    std::fill_n(image.begin() + (page - 1) * size_t{kPage}, kPage, uint8_t{0});
  for (const auto& [page, offset] : damage.zeroed_words)
    std::fill_n(image.begin() + (page - 1) * size_t{kPage} + offset, 4, uint8_t{0});
  if (damage.keep_bytes != 0) image.resize(damage.keep_bytes);
  TempDir dir;
  WriteBytes(dir / "damaged.db", image);
  const auto scanned = ParseAndScan(dir / "damaged.db");

  std::set<std::pair<int64_t, std::string>> shown;
  for (const RecordRow& row : scanned->live) shown.insert({row.row_id, Text(row, 1)});
  size_t recovered = 0;
  for (const RecordRow& row : AllRecovered(*scanned)) {
    SCOPED_TRACE("recovered row " + std::to_string(row.row_id) + ": " + Text(row, 1));
    EXPECT_TRUE(FitsLogPattern(row));
    // An orphan page's row is of unknown status, unless it repeats a live row.
    if (row.origin.source == RowSource::OrphanPage)
      EXPECT_TRUE(row.origin.status == RowStatus::Unknown || row.origin.status == RowStatus::OlderCopy);
    shown.insert({row.row_id, Text(row, 1)});
    ++recovered;
  }
  EXPECT_GT(recovered, 0u);

  const uint64_t surviving_pages = image.size() / kPage;
  size_t missing = 0;
  for (const RecordRow& row : healthy->live) {
    const bool zeroed = std::count(damage.zeroed_pages.begin(), damage.zeroed_pages.end(), row.origin.page) > 0;
    if (row.origin.page > surviving_pages || zeroed) continue;
    if (shown.count({row.row_id, Text(row, 1)}) == 0) {
      ++missing;
      ADD_FAILURE() << "row " << row.row_id << " of page " << row.origin.page << " is not shown";
      if (missing > 5) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    DeletedDb, Format2RecoveryDamaged,
    testing::Values(
        // Page 3 is the table's root, 177 and 178 its children; the leaves hang below.
        Damage{"CutAfter30Pages", 30 * kPage, {}, {}},
        Damage{"CutAfter100Pages", 100 * kPage, {}, {}},
        Damage{"CutInsidePage161", 160 * kPage + 500, {}, {}},
        Damage{"SchemaPageZeroed", 0, {2}, {}},
        Damage{"SchemaPageZeroedAndCutShort", 120 * kPage, {2}, {}},
        Damage{"RootsFirstChildPointerZeroed", 0, {}, {{3, 8}}},
        Damage{"InteriorPageZeroed", 0, {177}, {}},
        Damage{"LeafPageZeroed", 0, {20}, {}}),
    [](const testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST(Format2RecoveryDamagedSchema, RowsOfALostSchemaGoToLostAndFoundByShape) {
  std::vector<uint8_t> image = ReadBytes(DeletedDb());
  std::fill_n(image.begin() + kPage, kPage, uint8_t{0});
  TempDir dir;
  WriteBytes(dir / "damaged.db", image);
  const auto scanned = ParseAndScan(dir / "damaged.db");
  ASSERT_TRUE(scanned->parser.catalog.tables.empty());
  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->lost_and_found.size(), 1u);
  const RecoveredSet& set = data->lost_and_found[0];
  EXPECT_EQ(set.name, u"lost_and_found_1");
  ASSERT_EQ(set.columns.size(), 3u);
  EXPECT_EQ(set.columns[2].name, u"c2");
  // Every live row and the deleted rows of the free blocks of the table's pages.
  EXPECT_GE(set.rows.size(), 3000u - kDeletedRows + 760u);
}

// --- bytes that never were records ---------------------------------------------------

enum class Filler { Zeros, Random, Text };

class Format2RecoveryNoise : public testing::TestWithParam<Filler> {};

TEST_P(Format2RecoveryNoise, PagesOfNoiseGiveNoRows) {
  std::vector<uint8_t> image = ReadBytes(DataFile("format2/basic.db"));
  std::mt19937 random(20240611);
  const std::string prose = "The quick brown fox jumps over the lazy dog; 0123456789 ";
  for (int page = 0; page < 200; ++page) {
    for (uint32_t i = 0; i < kPage; ++i) {
      switch (GetParam()) {
        case Filler::Zeros: image.push_back(0); break;
        case Filler::Random: image.push_back(static_cast<uint8_t>(random())); break;
        case Filler::Text: image.push_back(static_cast<uint8_t>(prose[(page * 7 + i) % prose.size()])); break;
      }
    }
  }
  TempDir dir;
  WriteBytes(dir / "noise.db", image);
  const auto scanned = ParseAndScan(dir / "noise.db");
  ASSERT_NE(scanned->parser.recovered(), nullptr);
  EXPECT_EQ(scanned->parser.recovered()->RowCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fillers, Format2RecoveryNoise,
                         testing::Values(Filler::Zeros, Filler::Random, Filler::Text),
                         [](const testing::TestParamInfo<Filler>& info) {
                           switch (info.param) {
                             case Filler::Zeros: return std::string("Zeros");
                             case Filler::Random: return std::string("Random");
                             case Filler::Text: return std::string("Text");
                           }
                           return std::string("Unknown");
                         });

// --- stop requests ---------------------------------------------------------------------

TEST(Format2RecoveryStop, AStopKeepsWhatWasFoundAndSaysTheScanIsIncomplete) {
  StoppingMonitor monitor(100);
  const auto scanned = ParseAndScan(DeletedDb(), &monitor);
  const RecoveredData* data = scanned->parser.recovered();
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(data->complete);
  EXPECT_GT(data->RowCount(), 0u);
  EXPECT_LT(data->RowCount(), 700u);
}

}  // namespace
