// Row extraction: every row of databases written by the sqlite3 program, compared
// with the engine's own typed values; the walk of table b-trees (order, progress,
// stop); and damaged trees built page by page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format3/page_damage.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/engine_values.h"
#include "tests/support/mixed_table.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"
#include "tests/support/typed_cells.h"

namespace {

using namespace testing_support;
using Rows = std::vector<TypedRow>;
using Kinds = std::vector<FindingKind>;

// --- the engine's values ------------------------------------------------------------------

// Every row of `table` in rowid order, as typed_cells.h writes values. Rows with a
// row id up to `rows_before_widening` hold no values from `first_added_column` on.
Rows EngineRows(const std::filesystem::path& db, const std::string& table,
                int64_t rows_before_widening = 0, size_t first_added_column = 0) {
  const EngineTable engine = ReadEngineTable(db, table);
  Rows rows;
  for (const EngineRow& row : engine.rows) {
    TypedRow cells;
    const bool narrow = std::stoll(row.rowid) <= rows_before_widening;
    for (size_t i = 0; i < row.values.size() && !(narrow && i >= first_added_column); ++i) {
      const EngineValue& value = row.values[i];
      if (value.type == "null") {
        cells.push_back(kNull);
      } else if (value.type == "integer") {
        cells.push_back("I" + value.text);
      } else if (value.type == "real") {
        cells.push_back(Real(EngineReal(value.text)));
      } else if (value.type == "text") {
        cells.push_back(Text(value.text));
      } else {
        std::string upper = value.text;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        cells.push_back("B" + upper);
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

struct Decoded {
  Rows rows;
  Kinds shown;
};

// Table `shape` read as the session reads it, after the parse.
Decoded DecodedRows(const std::filesystem::path& db, const EngineShape& shape) {
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), db);
  const LoadedRows loaded =
      parsed.Load(TableAt(shape.root, static_cast<int32_t>(shape.columns.size()), shape.key_column));
  return {TypedCells(loaded.rows), loaded.report.ShownKinds()};
}

// Makes the case's database and reads the engine's rows of table t.
class EngineParity : public MixedTableTest {
 protected:
  void SetUp() override {
    MixedTableTest::SetUp();
    const MixedCase& c = GetParam();
    engine_ = EngineRows(db_, "t", c.rows_before_widening, c.first_added_column);
  }

  Rows engine_;
};

TEST_P(EngineParity, EveryRowAsTheEngineHoldsIt) {
  const Decoded decoded = DecodedRows(db_, shape_);
  ExpectSameRows(decoded.rows, engine_);
  EXPECT_TRUE(decoded.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Sqlite3Files, EngineParity, ::testing::ValuesIn(MixedCases()),
                         [](const ::testing::TestParamInfo<MixedCase>& info) { return info.param.name; });

// The premises of the churned case: the pages really hold free blocks and
// fragments, and a row cell really sits in front of them.
TEST(EngineParityPremise, ChurnLeavesFreeblocksAndFragments) {
  TempDir dir;
  const auto db = dir / "t.db";
  Sqlite(db, PageSizeSql(1024) + MixedTable("t", 3000) + ChurnSql());
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), db);
  int freeblocks = 0;
  int fragments = 0;
  for (const ::PageHeader& page : static_cast<const sqlite_ver3&>(parsed.parser()).page_headers) {
    if (page.page_type != 13) continue;
    freeblocks += page.first_freeblock != 0;
    fragments += page.fragmented_bytes != 0;
  }
  EXPECT_GT(freeblocks, 10);
  EXPECT_GT(fragments, 10);
}

TEST(ChinookParity, EveryTableOfTheFixture) {
  const auto db = DataFile("real/Chinook_Sqlite.sqlite");
  int checked = 0;
  for (const std::string& table : SplitText(Sqlite(db, "select name from sqlite_master where type='table';"), '\n')) {
    SCOPED_TRACE(table);
    const Rows engine = EngineRows(db, table);
    ExpectSameRows(DecodedRows(db, Describe(db, table)).rows, engine);
    checked += engine.empty() ? 0 : 1;
  }
  EXPECT_EQ(checked, 11);
}

// --- the walk of built trees --------------------------------------------------------------

Bytes Row(int64_t value) { return EncodeRecord({RecordValue::Int(value)}); }

// Leaf `page` with rows first, first + 1, ... (`count` of them).
void WriteLeaf(DatabaseImage& image, uint32_t page, int64_t first, int count) {
  std::vector<Bytes> cells;
  for (int i = 0; i < count; ++i)
    cells.push_back(TableLeafCell(first + i, Row(first + i), image.usable_size()));
  image.WriteBTreePage(page, kTableLeaf, cells);
}

void WriteInterior(DatabaseImage& image, uint32_t page, const std::vector<uint32_t>& children,
                   uint32_t right_most) {
  std::vector<Bytes> cells;
  for (uint32_t child : children) cells.push_back(TableInteriorCell(child, child));
  image.WriteBTreePage(page, kTableInterior, cells, right_most);
}

struct Walked {
  std::vector<int64_t> rows;  // column 0 of each row, in delivery order
  std::vector<FindingKind> shown;
  std::vector<std::string> log;  // the notes, then the findings' texts
  uint64_t range = 0;
  std::vector<uint64_t> positions;
};

// Loads the table at `root` of `image`; the reader is asked to stop once
// `stop_after` rows were handed over (0: never).
Walked Walk(const DatabaseImage& image, uint32_t root, size_t stop_after = 0, int32_t columns = 1) {
  TempDir dir;
  WriteBytes(dir / "t.db", image.Image());
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), dir / "t.db");
  const LoadedRows loaded = parsed.Load(TableAt(root, columns), stop_after);
  Walked out;
  for (const RecordRow& row : loaded.rows) {
    const Value& first = row.At(0);
    EXPECT_EQ(first.type, ValueType::Integer);
    out.rows.push_back(first.integer);
  }
  out.shown = loaded.report.ShownKinds();
  out.log = loaded.report.notes;
  for (const std::string& text : loaded.report.Texts()) out.log.push_back(text);
  out.range = loaded.report.range;
  out.positions = loaded.report.positions;
  return out;
}

std::vector<int64_t> Sequence(int64_t first, int64_t last) {
  std::vector<int64_t> out;
  for (int64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST(TableWalk, LeafRootAndTwoLevelTreeInKeyOrderWithProgress) {
  {
    DatabaseImage image(1024, 2);
    WriteLeaf(image, 2, 1, 3);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, Sequence(1, 3));
    EXPECT_EQ(walked.range, 3u);
    EXPECT_EQ(walked.positions, (std::vector<uint64_t>{1, 2, 3}));
  }
  {
    DatabaseImage image(1024, 5);
    WriteInterior(image, 2, {3, 4}, 5);
    WriteLeaf(image, 3, 1, 4);
    WriteLeaf(image, 4, 5, 5);
    WriteLeaf(image, 5, 10, 6);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, Sequence(1, 15));
    EXPECT_EQ(walked.range, 15u);
    std::vector<uint64_t> positions;
    for (uint64_t i = 1; i <= 15; ++i) positions.push_back(i);
    EXPECT_EQ(walked.positions, positions);
    EXPECT_TRUE(walked.shown.empty());
  }
}

TEST(TableWalk, RootsThatHoldNoTable) {
  DatabaseImage image(1024, 3);
  WriteLeaf(image, 2, 1, 2);
  image.WriteBTreePage(3, kIndexLeaf, {});
  const struct {
    const char* name;
    uint32_t root;
    Kinds shown;
  } cases[] = {
      {"root beyond the file", 9, {FindingKind::TreeCorrupt}},
      {"root 0", 0, {FindingKind::TreeCorrupt}},
      // A table's root that holds an index page is damage, named like any other.
      {"index page", 3, {FindingKind::TreeCorrupt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = Walk(image, c.root);
    EXPECT_TRUE(walked.rows.empty());
    EXPECT_EQ(walked.shown, c.shown);
    EXPECT_EQ(walked.range, 0u);  // the count still set the range
  }
}

// Children that cannot be followed: each is a finding of a damaged tree that names
// the pages concerned, and the walk goes on with the next child; the count skips
// them.
TEST(TableWalk, ChildrenThatAreNotFollowed) {
  const struct {
    const char* name;
    std::vector<uint32_t> children;  // of root page 2; right-most is leaf 4
    int bad;
  } cases[] = {
      {"page 0", {3, 0}, 1},
      {"beyond the page count", {3, 77}, 1},
      {"the root itself", {3, 2}, 1},
      {"an interior page that names its parent (twice)", {3, 5}, 2},
      {"a page already read: two branches join", {3, 3}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(1024, 5);
    WriteInterior(image, 2, c.children, 4);
    WriteLeaf(image, 3, 1, 2);
    WriteLeaf(image, 4, 10, 3);
    WriteInterior(image, 5, {2}, 2);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 10, 11, 12}));
    EXPECT_EQ(walked.shown, Kinds{FindingKind::TreeCorrupt});
    std::vector<std::string> repeats;
    for (const std::string& line : walked.log)
      if (line.find("is not followed") != std::string::npos ||
          line.find("is not read") != std::string::npos)
        repeats.push_back(line);
    // Every child not followed is logged, the first too.
    EXPECT_EQ(repeats.size(), static_cast<size_t>(c.bad));
    if (c.bad == 2) {
      EXPECT_EQ(repeats.at(1),
                "Page 5 names child page 2, which was read already (a loop, or branches that "
                "join); it is not followed");
    }
    EXPECT_EQ(walked.range, 5u);
  }
}

// A page of other data read as an interior page names thousands of children. Those
// not followed for the parent's fault are named up to a limit and then counted in
// one line for the parent; children past the end of the file are pages lost, each
// named once (a lost page named again is the parent's fault).
TEST(TableWalk, ManyChildrenNotFollowedAreCountedPerParent) {
  const struct {
    const char* name;
    uint32_t first_child;  // the first of 200 children; the rest repeat it or follow it
    bool distinct;
    size_t named;
    std::string summary;
  } cases[] = {
      {"200 children naming one leaf", 3, false, UnreadChildren::kNamedPerParent,
       "Page 2 names 167 more children that could not be read; they are not followed"},
      {"200 children past the end of the file", 100, true, 200, ""},
      {"200 children naming one page past the end", 100, false, 1 + UnreadChildren::kNamedPerParent,
       "Page 2 names 167 more children that could not be read; they are not followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(4096, 4);
    std::vector<uint32_t> children;
    for (uint32_t i = 0; i < 200; ++i) children.push_back(c.first_child + (c.distinct ? i : 0));
    WriteInterior(image, 2, children, 4);
    WriteLeaf(image, 3, 1, 2);
    WriteLeaf(image, 4, 10, 3);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, c.first_child == 3 ? (std::vector<int64_t>{1, 2, 10, 11, 12})
                                              : (std::vector<int64_t>{10, 11, 12}));
    size_t named = 0;
    std::vector<std::string> summaries;
    for (const std::string& line : walked.log) {
      if (line.find("more children") != std::string::npos)
        summaries.push_back(line);
      else if (line.find("is not followed") != std::string::npos ||
               line.find("is not read") != std::string::npos)
        ++named;
    }
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(summaries, c.summary.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.summary});
  }
}

// An interior header counting more cells than its page has room for: the pointers
// past the page's usable area are the next page's bytes, not read as pointers; one
// finding says how many were left. The pointers on the page are read as before
// (here zeros past the one real cell, naming the header's bytes as a child).
TEST(TableWalk, InteriorCellCountBeyondThePage) {
  const struct {
    const char* name;
    uint16_t count;
    std::vector<std::string> counted;  // the findings of left-out pointers
  } cases[] = {
      {"one too many", 2, {}},
      {"65535", 0xffff,
       {"Page 2: its header counts 65535 cells, but only 506 of its cell pointers lie on the page; "
        "the others are not read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(1024, 4);
    WriteInterior(image, 2, {3}, 4);
    image.Put16(2, 3, c.count);
    WriteLeaf(image, 3, 1, 2);
    WriteLeaf(image, 4, 10, 3);
    const Walked walked = Walk(image, 2);
    EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 10, 11, 12}));
    std::vector<std::string> counted;
    size_t more = 0;
    for (const std::string& line : walked.log) {
      if (line.find("of its cell pointers") != std::string::npos) counted.push_back(line);
      if (line.find("more children") != std::string::npos) ++more;
    }
    EXPECT_EQ(counted, c.counted);
    EXPECT_LE(more, 1u);
  }
}

TEST(TableWalk, ChainOfInteriorPagesDeeperThanAnyTreeIsCut) {
  const uint32_t levels = 100;
  DatabaseImage image(512, levels + 2);
  for (uint32_t page = 2; page < levels + 2; ++page) WriteInterior(image, page, {}, page + 1);
  WriteLeaf(image, levels + 2, 1, 1);
  const Walked walked = Walk(image, 2);
  EXPECT_TRUE(walked.rows.empty());
  EXPECT_EQ(walked.shown, Kinds{FindingKind::TreeCorrupt});
}

TEST(TableWalk, StopEndsEveryPassOfAThreeLevelTree) {
  // Root 2 -> interior 3 (leaves 5, 6), interior 4 (leaves 7, 8), right-most leaf 9.
  DatabaseImage image(1024, 9);
  WriteInterior(image, 2, {3, 4}, 9);
  WriteInterior(image, 3, {5}, 6);
  WriteInterior(image, 4, {7}, 8);
  for (uint32_t leaf = 5; leaf <= 9; ++leaf) WriteLeaf(image, leaf, (leaf - 5) * 10 + 1, 3);
  const Walked walked = Walk(image, 2, 4);  // stop while the second leaf is read
  EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 3, 11}));
  EXPECT_EQ(walked.range, 15u);
  // Cells 1 to 4; then 0 from the leaf's pass, and the whole range from the
  // outermost pass before its next child.
  EXPECT_EQ(walked.positions, (std::vector<uint64_t>{1, 2, 3, 4, 0, 15}));
}

// A chain that breaks cuts its own row short; the page's next cells are read.
TEST(TableWalk, BrokenOverflowChainCutsItsOwnRowOnly) {
  DatabaseImage image(512, 6);
  WriteInterior(image, 2, {3}, 4);
  const uint32_t u = image.usable_size();
  const Bytes spilled =
      EncodeRecord({RecordValue::Int(2), RecordValue::Text(std::string(1500, 's'))});
  image.WriteBTreePage(3, kTableLeaf, {TableLeafCell(1, Row(1), u), TableLeafCell(2, spilled, u, 5),
                                       TableLeafCell(3, Row(3), u)});
  image.WriteOverflowChain({5, 6}, OverflowPart(spilled, u));
  image.Put32(5, 0, 4000);  // the next overflow page lies beyond the file
  WriteLeaf(image, 4, 10, 2);
  const Walked walked = Walk(image, 2, 0, 2);
  EXPECT_EQ(walked.rows, (std::vector<int64_t>{1, 2, 3, 10, 11}));
  EXPECT_EQ(walked.shown, Kinds{FindingKind::ReadError});
  EXPECT_EQ(walked.range, 5u);
}


}  // namespace
