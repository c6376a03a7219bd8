// Damaged copies of real format 2.1 files: bytes overwritten at random in page
// headers, cell headers and anywhere else. Parse and the load of every table must
// end, stay inside the file (the sanitizer build shows that), and the row count that
// sets the progress range must match the rows delivered.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/format2_session.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::V2Session;

struct SweepCase {
  std::string fixture;
  int rounds;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.fixture; }

// Overwrites a few bytes, most of them where the b-tree's structure lies: the page
// header and the first cell header of a page.
std::vector<uint8_t> Damage(std::vector<uint8_t> bytes, std::mt19937& random) {
  const size_t pages = bytes.size() / 1024;
  for (int i = 0; i < 4; ++i) {
    const size_t page = std::uniform_int_distribution<size_t>(0, pages - 1)(random);
    const int zone = std::uniform_int_distribution<int>(0, 3)(random);
    const size_t offset = zone < 2 ? std::uniform_int_distribution<size_t>(0, 7)(random)
                          : zone == 2 ? std::uniform_int_distribution<size_t>(8, 31)(random)
                                      : std::uniform_int_distribution<size_t>(0, 1023)(random);
    bytes[page * 1024 + offset] = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
  }
  return bytes;
}

class V2DamageSweepTest : public testing::TestWithParam<SweepCase> {};

TEST_P(V2DamageSweepTest, EveryLoadEndsAndCountsWhatItDelivers) {
  const auto original =
      testing_support::ReadBytes(testing_support::DataFile("format2/" + GetParam().fixture + ".db"));
  ASSERT_GE(original.size(), 2048u);
  std::mt19937 random(20240611);
  testing_support::TempDir dir;
  for (int round = 0; round < GetParam().rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto path = dir / "damaged.db";
    testing_support::WriteBytes(path, Damage(original, random));
    V2Session session(path);
    for (const V2Session::Object& table : session.Objects(kTablesGroup)) {
      const auto rows = session.LoadTable(table);
      // A table whose statement lost its columns delivers nothing, whatever it counts.
      const uint64_t expected = session.host().Columns().empty() ? 0 : session.host().ProgressRange();
      EXPECT_EQ(rows.size(), expected) << platform::Utf16ToUtf8(table.text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, V2DamageSweepTest,
                         testing::Values(SweepCase{"basic", 200}, SweepCase{"longrows", 80},
                                         SweepCase{"bigschema", 20}, SweepCase{"deleted", 40}),
                         [](const testing::TestParamInfo<SweepCase>& info) { return info.param.fixture; });

}  // namespace
