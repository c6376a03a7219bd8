// Records whose header disagrees with their cell: the cell's payload length altered,
// a text's length or an integer's width altered in the header. Files made by
// sqlite3, one leaf of a table damaged by the damage maker, the table read through
// the rows operation. Every row the read gives back as sound (complete, no value
// uncertain) is a row the table held; the rows of the other cells all come back;
// the damaged page is named once; the altered cells are read back exactly where
// only one reading is plausible.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "format3/sqlite_ver3.h"
#include "tests/support/damage_maker.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"
#include "tests/support/typed_cells.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DamageMaker;
using testing_support::OutputLines;
using testing_support::Sqlite;
using testing_support::TempDir;
using Header = DamageMaker::Header;
using testing_support::ReadOptions;

std::string Schema(uint32_t page_size, bool utf16) {
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" +
         (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "") + R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500)
  INSERT INTO t1 SELECT i, 'name-' || i, i * 7,
    substr(replace(hex(zeroblob(60)), '00', 'xy'), 1, i % 20) FROM c;
)sql";
}

// A row of t1 as its four typed cells, "|" between them.
std::string Line(const RecordRow& row) {
  std::string line;
  for (size_t column = 0; column < 4; ++column)
    line += (column == 0 ? "" : "|") + testing_support::TypedCell(row, row.At(column));
  return line;
}

// The table's rows as the engine holds them, in the same form.
std::set<std::string> EngineLines(const fs::path& db) {
  const std::vector<std::string> lines = OutputLines(
      Sqlite(db, "SELECT 'I' || id || '|T' || name || '|I' || n || '|T' || note FROM t1;", "-list"));
  return std::set<std::string>(lines.begin(), lines.end());
}

struct HeaderCase {
  const char* name;
  Header how;
  uint32_t page_size;
  bool utf16;
  // Of the altered cells, the share read back exactly. A UTF-8 integer one byte
  // wider reads as plausibly with the text before it one byte shorter: both values
  // come back uncertain.
  uint32_t exact_percent = 100;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class RecordHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RecordHeaderTest, NoShiftedRowPassesAsSoundAndTheOtherRowsAllComeBack) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.utf16));
  DamageMaker maker(healthy);
  const std::vector<uint32_t> leaves = maker.PagesOf("t1", "leaf");
  const uint32_t page = leaves[leaves.size() / 2];
  const uint32_t altered = maker.AlterRecordHeaders(page, c.how);
  ASSERT_GT(altered, maker.CellCount(page) / 2);
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  const std::set<std::string> expected = EngineLines(healthy);
  ReadOptions options;
  options.page_size = c.page_size;
  options.text = {!c.utf16, false};
  testing_support::ParsedFile parsed(std::make_unique<sqlite_ver3>(), damaged, options);
  ASSERT_EQ(parsed.outcome(), ParseOutcome::Read);
  const CatalogTable* table = parsed.Table("t1");
  ASSERT_NE(table, nullptr);
  const testing_support::LoadedRows loaded = parsed.Load(*table);
  // Rows given back as damaged or guessed apart from the sound ones.
  std::vector<std::string> sound, marked;
  for (const RecordRow& row : loaded.rows) {
    bool uncertain = !row.complete;
    for (const Value& value : row.values) uncertain = uncertain || value.uncertain;
    (uncertain ? marked : sound).push_back(Line(row));
  }

  size_t strangers = 0;
  for (const std::string& row : sound) strangers += expected.count(row) == 0;
  EXPECT_EQ(strangers, 0u) << "rows given back as sound that the table never held";
  size_t exact = 0;
  for (const std::string& row : marked) exact += expected.count(row);
  const size_t sound_rows = sound.size() - strangers;
  const size_t intact = expected.size() - altered;
  EXPECT_GE(sound_rows, intact);
  EXPECT_EQ(sound.size() + marked.size(), expected.size());
  EXPECT_GE((sound_rows + exact - intact) * 100, altered * c.exact_percent)
      << sound_rows + exact - intact << " of " << altered << " altered cells read exactly";
  const std::string named = "Page " + std::to_string(page) + ":";
  size_t naming = 0;
  for (const std::string& text : loaded.report.Texts()) naming += text.rfind(named, 0) == 0;
  EXPECT_EQ(naming, 1u) << "one finding names the page";
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RecordHeaderTest,
    ::testing::Values(HeaderCase{"PayloadShorter1024", Header::PayloadShorter, 1024, false},
                      HeaderCase{"PayloadLongerUtf16_4096", Header::PayloadLonger, 4096, true},
                      HeaderCase{"TextLonger4096", Header::TextLonger, 4096, false},
                      HeaderCase{"TextShorterUtf16_1024", Header::TextShorter, 1024, true},
                      HeaderCase{"TextShorter1024", Header::TextShorter, 1024, false},
                      HeaderCase{"NumberWider1024", Header::NumberWider, 1024, false, 0},
                      HeaderCase{"NumberWiderUtf16_4096", Header::NumberWider, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
