// Files that once made the program hang, crash or run out of memory, each built
// byte by byte and named after what it holds. Every one must open, parse and load
// within the time bound and show what its intact pages hold.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/page_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::DatabaseImage;
using testing_support::EncodeRecord;
using testing_support::RecordValue;

constexpr uint32_t kPageSize = 512;

struct RegressionCase {
  std::string name;
  std::function<Bytes()> build;
  std::vector<std::vector<CString>> rows_of_t;  // what loading table t shows
};
void PrintTo(const RegressionCase& c, std::ostream* os) { *os << c.name; }

// Page 1: the schema, one table t(a) whose root is page 2.
void WriteSchema(DatabaseImage& image) {
  image.WriteBTreePage(1, testing_support::kTableLeaf,
                       {testing_support::TableLeafCell(
                           1, testing_support::SchemaRecord("table", "t", "t", 2, "CREATE TABLE t(a)"),
                           image.usable_size())});
}

void WriteOneRowLeaf(DatabaseImage& image, uint32_t page) {
  image.WriteBTreePage(page, testing_support::kTableLeaf,
                       {testing_support::TableLeafCell(1, EncodeRecord({RecordValue::Text("only row")}),
                                                       image.usable_size())});
}

// Interior pages 2 .. depth+1, each with three cells and its right-most pointer all
// naming the next page, which is the same child four times over: no loop, but a
// walk that does not remember the pages it has read follows 4^depth paths.
Bytes LadderOfSharedChildren() {
  constexpr uint32_t kDepth = 30;
  DatabaseImage image(kPageSize, kDepth + 2);
  WriteSchema(image);
  for (uint32_t page = 2; page <= kDepth + 1; ++page) {
    std::vector<Bytes> cells;
    for (uint64_t key = 1; key <= 3; ++key) cells.push_back(testing_support::TableInteriorCell(page + 1, key));
    image.WriteBTreePage(page, testing_support::kTableInterior, cells, page + 1);
  }
  WriteOneRowLeaf(image, kDepth + 2);
  return image.Image();
}

// Root page 2 whose three cells all name page 2 itself; its right-most child is
// the leaf. A walk that only bounds the depth follows 3^depth paths.
Bytes InteriorPageWhoseCellsNameItself() {
  DatabaseImage image(kPageSize, 3);
  WriteSchema(image);
  std::vector<Bytes> cells;
  for (uint64_t key = 1; key <= 3; ++key) cells.push_back(testing_support::TableInteriorCell(2, key));
  image.WriteBTreePage(2, testing_support::kTableInterior, cells, 3);
  WriteOneRowLeaf(image, 3);
  return image.Image();
}

class FuzzRegressionTest : public testing::TestWithParam<RegressionCase> {};

TEST_P(FuzzRegressionTest, EndsInTimeAndShowsTheIntactRows) {
  const RegressionCase& c = GetParam();
  testing_support::TempDir dir;
  const auto file = dir / "case.db";
  testing_support::WriteBytes(file, c.build());
  const testing_support::SessionOutcome outcome =
      testing_support::OpenParseAndLoadAllWithin(c.name, testing_support::ProbeSettings(file));
  ASSERT_EQ(outcome.tables, std::vector<std::string>{"t"});
  EXPECT_EQ(outcome.rows.at("t"), c.rows_of_t);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FuzzRegressionTest,
    testing::Values(RegressionCase{"LadderOfSharedChildren", LadderOfSharedChildren, {{u"only row"}}},
                    RegressionCase{"InteriorPageWhoseCellsNameItself", InteriorPageWhoseCellsNameItself,
                                   {{u"only row"}}}),
    [](const testing::TestParamInfo<RegressionCase>& info) { return info.param.name; });

}  // namespace
