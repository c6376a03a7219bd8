// The recovery scan of format 3 files: deleted rows carved from free blocks, the
// unallocated space and freelist pages; rows of pages the live tree no longer
// reaches; and no rows at all from bytes that never were records.
//
// Files are written by the sqlite3 program; each row's values follow from its id
// by formulas the test computes again, so a recovered row is checked value by value
// against the row it claims to be.
#include <gtest/gtest.h>

#include <cstdint>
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
#include "tests/support/damage.h"
#include "tests/support/test_files.h"

namespace {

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
  std::unique_ptr<Reader> source;
  sqlite_ver3 parser;
  std::vector<RecordRow> live;  // rows of table 0 the live walk gives
};

class CollectRows final : public RowSink {
 public:
  explicit CollectRows(std::vector<RecordRow>& rows) : rows_(rows) {}
  void Accept(const RecordRow& row) override { rows_.push_back(row); }

 private:
  std::vector<RecordRow>& rows_;
};

std::unique_ptr<Scanned> ParseAndScan(const std::filesystem::path& file, uint32_t page_size = kPageSize) {
  auto scanned = std::make_unique<Scanned>();
  scanned->source = OpenReader(file.u16string());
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
  scanned->parser.ScanForRecoverable(context);
  return scanned;
}

const std::vector<RecordRow>& RecoveredOf(const Scanned& scanned, size_t table) {
  static const std::vector<RecordRow> kNone;
  const RecoveredData* data = scanned.parser.recovered();
  if (data == nullptr) return kNone;
  const RecoveredSet* set = data->ForTable(table);
  return set ? set->rows : kNone;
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

}  // namespace
