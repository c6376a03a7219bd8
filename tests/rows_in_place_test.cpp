// Rows kept where they lie: a table's rows appended to a row store that keeps only
// their places (and reads them again from the file) read back exactly as the rows
// the store copies, on healthy and damaged files; the rows the walk could not
// read whole stay copies; the cache of rows read again stays small.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_access/format_probe.h"
#include "session/database_session.h"
#include "tests/support/damage_maker.h"
#include "tests/support/test_files.h"
#include "viewer/host.h"
#include "viewer/row_store.h"

namespace {

using testing_support::DamageMaker;
using testing_support::Sqlite;
using testing_support::TempDir;

std::unique_ptr<DatabaseSession> Open(const std::filesystem::path& file) {
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  SilentProbeDialog probe;
  ProbeDatabaseFile(settings, probe);
  auto session = std::make_unique<DatabaseSession>();
  session->TakeSettings(settings);
  std::vector<CString> notes;
  EXPECT_EQ(session->OpenSource(notes), SourceOutcome::Opened);
  EXPECT_TRUE(session->CreateParser());
  ReadMonitor quiet;
  session->Parse(quiet);
  return session;
}

// The window's sink: each row into the store with the cells the list fills.
class StoreSink final : public RowSink {
 public:
  StoreSink(RowStore& store, int32_t columns) : store_(store), columns_(columns) {}
  void Accept(const RecordRow& row) override { store_.AppendRecord(row, CellsToFill(row, columns_)); }

 private:
  RowStore& store_;
  int32_t columns_;
};

// Loads table `name` into `copies` (copied rows) and `places` (rows in place).
void LoadBoth(DatabaseSession& session, const std::u16string& name, RowStore& copies, RowStore& places) {
  const CatalogTable* table = session.FindTable(name);
  ASSERT_NE(table, nullptr);
  const auto columns = static_cast<int32_t>(table->columns.size());
  ReadMonitor quiet;
  StoreSink copy_sink(copies, columns);
  session.LoadRows(*table, quiet, copy_sink);
  std::shared_ptr<RowPlaceReader> reader = session.PlaceReaderFor(*table);
  ASSERT_NE(reader, nullptr);
  places.ReadPlacesWith(std::move(reader), columns);
  StoreSink place_sink(places, columns);
  session.LoadRows(*table, quiet, place_sink);
}

// Everything a reader of the store can ask of a row, compared.
void ExpectSameRows(const RowStore& copies, const RowStore& places) {
  ASSERT_EQ(places.RowCount(), copies.RowCount());
  std::vector<CString> texts_a, texts_b;
  std::vector<ValueType> types_a, types_b;
  RecordRow a, b;
  for (int64_t row = 0; row < copies.RowCount(); ++row) {
    SCOPED_TRACE("delivered row " + std::to_string(row));
    EXPECT_EQ(places.Row(row), copies.Row(row));
    copies.DeliveredCells(row, texts_a, types_a);
    places.DeliveredCells(row, texts_b, types_b);
    EXPECT_EQ(texts_b, texts_a);
    EXPECT_EQ(types_b, types_a);
    const StoredRowInfo info_a = copies.DeliveredInfo(row), info_b = places.DeliveredInfo(row);
    EXPECT_EQ(info_b.cells, info_a.cells);
    EXPECT_EQ(info_b.row_id, info_a.row_id);
    EXPECT_EQ(info_b.has_row_id, info_a.has_row_id);
    EXPECT_EQ(info_b.encoding, info_a.encoding);
    EXPECT_EQ(info_b.origin.page, info_a.origin.page);
    EXPECT_EQ(info_b.origin.cell_offset, info_a.origin.cell_offset);
    for (int32_t column = 0; column < static_cast<int32_t>(info_a.cells); ++column) {
      const StoredValue x = copies.DeliveredValue(row, column), y = places.DeliveredValue(row, column);
      EXPECT_EQ(y.type, x.type);
      EXPECT_EQ(y.cut_short, x.cut_short);
      EXPECT_EQ(y.integer, x.integer);
      EXPECT_EQ(std::memcmp(&y.real, &x.real, sizeof x.real), 0);
      EXPECT_EQ(y.bytes, x.bytes);
    }
    ASSERT_TRUE(copies.DeliveredRecord(row, a));
    ASSERT_TRUE(places.DeliveredRecord(row, b));
    EXPECT_EQ(b.bytes, a.bytes);
    EXPECT_EQ(b.values.size(), a.values.size());
  }
  // A scan, as sorting and filtering read the rows.
  std::string seen_a, seen_b;
  const auto collect = [](std::string& seen) {
    return [&seen](size_t row, uint32_t column, const CellView& cell) {
      seen += std::to_string(row) + ":" + std::to_string(column) + ":" +
              std::to_string(static_cast<int>(cell.type)) + ":" + std::to_string(cell.integer) + ":" +
              std::string(cell.bytes) + ";";
      return true;
    };
  };
  copies.Scan(0, static_cast<size_t>(copies.RowCount()), -1, collect(seen_a));
  places.Scan(0, static_cast<size_t>(places.RowCount()), -1, collect(seen_b));
  EXPECT_EQ(seen_b, seen_a);
}

// Values of every kind, some spilling onto overflow pages (pages of 1024 bytes).
const char* const kMixedRows =
    "PRAGMA page_size=1024;"
    "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, price REAL, qty INT, data BLOB, note);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)"
    " INSERT INTO t(name, price, qty, data, note) SELECT"
    "  'näme ' || i || ' ' || char(0x4E2D, 0x1F600), i * 0.25, CASE WHEN i % 7 = 0 THEN NULL ELSE i * 1000003 END,"
    "  CASE WHEN i % 3 = 0 THEN randomblob(i % 50) ELSE NULL END,"
    "  CASE WHEN i % 40 = 0 THEN printf('%.*c', 3000 + i, 'x') ELSE 'n' || i END FROM n;"
    "UPDATE t SET price = 2 WHERE id = 5;";  // a whole-number real, stored as an integer

TEST(RowsInPlace, ReadBackAsTheCopiedRowsOnHealthyAndDamagedFiles) {
  struct Case {
    const char* label;
    const char* encoding;  // PRAGMA encoding before the table is made
    std::function<void(DamageMaker&)> damage;
    bool every_row_placed;
  };
  const Case cases[] = {
      {"UTF-8, overflow chains", "UTF-8", nullptr, true},
      {"UTF-16le", "UTF-16le", nullptr, true},
      {"UTF-16be", "UTF-16be", nullptr, true},
      {"overflow chain broken: its rows cut short",
       "UTF-8", [](DamageMaker& maker) { maker.ZeroOverflowPage("t"); }, false},
      {"cell pointers torn: cells found in the cell area",
       "UTF-8",
       [](DamageMaker& maker) {
         maker.TearCellPointers(maker.PagesOf("t", "leaf")[1], DamageMaker::Tear::Zero);
       },
       true},
      {"a cell longer than its place on the page",
       "UTF-8",
       [](DamageMaker& maker) {
         // The first cell's payload length (one byte for these short rows) made
         // larger than the cell: it no longer fits between its neighbours.
         const uint32_t page = maker.PagesOf("t", "leaf")[2];
         const size_t start = size_t{page - 1} * maker.page_size();
         auto& bytes = maker.image();
         const size_t cell = start + ((size_t{bytes[start + 8]} << 8) | bytes[start + 9]);
         bytes[cell] = 0x7E;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto healthy = dir / "healthy.db";
    Sqlite(healthy, std::string("PRAGMA encoding='") + c.encoding + "';" + kMixedRows);
    auto file = healthy;
    if (c.damage) {
      DamageMaker maker(healthy);
      c.damage(maker);
      file = dir / "damaged.db";
      maker.Write(file);
    }
    auto session = Open(file);
    RowStore copies, places;
    LoadBoth(*session, u"t", copies, places);
    ASSERT_GT(copies.RowCount(), 0);
    EXPECT_EQ(copies.PlacedRows(), 0u);
    if (c.every_row_placed)
      EXPECT_EQ(places.PlacedRows(), static_cast<size_t>(places.RowCount()));
    else
      EXPECT_LT(places.PlacedRows(), static_cast<size_t>(places.RowCount()));
    EXPECT_GT(places.PlacedRows(), 0u);
    ExpectSameRows(copies, places);
  }
}

// Rows stay readable after the session let the file go, and a row changed by
// SetCell reads back as changed.
TEST(RowsInPlace, OutliveTheSessionAndTakeCellChanges) {
  TempDir dir;
  const auto file = dir / "t.db";
  Sqlite(file, kMixedRows);
  auto session = Open(file);
  RowStore copies, places;
  LoadBoth(*session, u"t", copies, places);
  session->Release();
  session.reset();
  copies.SetCell(3, 1, u"changed");
  places.SetCell(3, 1, u"changed");
  EXPECT_EQ(places.Cell(3, 1), u"changed");
  EXPECT_EQ(places.PlacedRows(), copies.RowCount() - 1u);
  ExpectSameRows(copies, places);
  places.Clear();
  EXPECT_EQ(places.PlacedRows(), 0u);
  EXPECT_EQ(places.CachedBytes(), 0u);
}

// The rows read again are cached within a fixed budget, whatever their size: a
// table of 100 KiB values read whole twice keeps no more than about 16 MiB.
TEST(RowsInPlace, CacheStaysWithinItsBudget) {
  TempDir dir;
  const auto file = dir / "big.db";
  Sqlite(file,
         "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
         " INSERT INTO t(v) SELECT randomblob(100000) FROM n;");
  auto session = Open(file);
  RowStore copies, places;
  LoadBoth(*session, u"t", copies, places);
  ASSERT_EQ(places.PlacedRows(), 400u);
  for (int pass = 0; pass < 2; ++pass) {
    for (int64_t row = 0; row < places.RowCount(); ++row) {
      EXPECT_EQ(places.DeliveredValue(row, 1).bytes, copies.DeliveredValue(row, 1).bytes);
      EXPECT_LE(places.CachedBytes(), (size_t{16} << 20) + 2 * 100'100);
    }
  }
}

}  // namespace
