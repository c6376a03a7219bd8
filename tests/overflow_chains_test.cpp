// Overflow chains broken in files made by sqlite3, read with quorlex-cli rows: where
// the rest of a chain is still in the file, used by nothing else, the record goes
// on there — in a WITHOUT ROWID table's index tree as in a rowid table's — and where
// several such chains could continue a record, one is taken only on evidence; a
// record that gets none comes back cut short, never on another record's bytes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/damage.h"
#include "tests/support/damage_maker.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CliRows;
using testing_support::DamageMaker;
using testing_support::HealthyRows;
using testing_support::ReadTableRows;
using testing_support::NamesPage;
using testing_support::OutputLines;
using testing_support::Sqlite;
using testing_support::TempDir;

std::string Pragmas(uint32_t page_size, bool utf16) {
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" + (utf16 ? "PRAGMA encoding='UTF-16le';\n" : "");
}

// --- WITHOUT ROWID tables ------------------------------------------------------------

// `w` keeps its rows in an index tree whose leaf and interior cells both spill: a
// long text and a blob a row. t1 gives the wrong page a chain can jump to.
std::string WithoutRowidSchema(uint32_t page_size, bool utf16) {
  return Pragmas(page_size, utf16) + R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT);
CREATE TABLE w(k TEXT PRIMARY KEY, body TEXT, data BLOB) WITHOUT ROWID;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300)
  INSERT INTO t1 SELECT i, 'name-' || i FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 24)
  INSERT INTO w SELECT printf('key-%02d', i), 'body-' || i || ' ' || replace(hex(zeroblob(2500)), '00', 'ab'),
    randomblob(1500 + i) FROM c;
)sql";
}

struct ChainCase {
  const char* name;
  DamageMaker::Chain how;
  uint32_t page_size;
  bool utf16;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class WithoutRowidChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(WithoutRowidChainTest, BrokenChainContinuesOnTheRestOfItsPages) {
  const ChainCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, WithoutRowidSchema(c.page_size, c.utf16));
  DamageMaker maker(healthy);
  const uint32_t broken = maker.BreakOverflowChain("w", c.how, "t1");
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  const std::vector<std::string> lines =
      OutputLines(Sqlite(healthy, "SELECT k, body, lower(hex(data)) FROM w;", "-csv"));
  const CliRows read = ReadTableRows(damaged, "w");
  EXPECT_EQ(std::set<std::string>(read.rows.begin(), read.rows.end()),
            std::set<std::string>(lines.begin(), lines.end()))
      << read.err;
  EXPECT_EQ(read.rows.size(), lines.size());
  EXPECT_EQ(read.status, 3) << read.err;
  EXPECT_TRUE(NamesPage(read.err, broken)) << broken << "\n" << read.err;
  EXPECT_NE(read.err.find("continues on page"), std::string::npos) << read.err;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, WithoutRowidChainTest,
    ::testing::Values(ChainCase{"EndsEarly1024", DamageMaker::Chain::EndsEarly, 1024, false},
                      ChainCase{"LoopsUtf16_1024", DamageMaker::Chain::Loops, 1024, true},
                      ChainCase{"ToWrongPage4096", DamageMaker::Chain::WrongPage, 4096, false},
                      ChainCase{"EndsEarlyUtf16_4096", DamageMaker::Chain::EndsEarly, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- several chains that fit ----------------------------------------------------------

// The overflow chains of `table`, each from its first page, in the order of their
// first pages (a healthy file: every chain ends with a next page of 0).
std::vector<std::vector<uint32_t>> ChainsOf(DamageMaker& maker, const std::string& table) {
  const std::vector<uint32_t> pages = maker.PagesOf(table, "overflow");
  std::map<uint32_t, uint32_t> next;
  std::set<uint32_t> named;
  for (uint32_t page : pages) {
    next[page] = testing_support::GetBigEndian32(maker.image(), size_t{page - 1} * maker.page_size());
    named.insert(next[page]);
  }
  std::vector<std::vector<uint32_t>> chains;
  for (uint32_t page : pages) {
    if (named.count(page) != 0) continue;
    chains.emplace_back();
    for (uint32_t at = page; at != 0 && chains.back().size() <= pages.size(); at = next[at])
      chains.back().push_back(at);
  }
  return chains;
}

// Where the cell of row `row_id` of `table`, whose payload spills, keeps the number
// of its first overflow page: after the payload and row id varints and the bytes
// the cell holds itself; 0 when no leaf of the table holds the row.
size_t FirstOverflowPointerOf(DamageMaker& maker, const std::string& table, uint64_t row_id) {
  const testing_support::Bytes& image = maker.image();
  auto varint = [&](size_t& at) {
    uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
      const uint8_t byte = image.at(at++);
      value = (value << 7) | (byte & 0x7f);
      if ((byte & 0x80) == 0) break;
    }
    return value;
  };
  for (uint32_t leaf : maker.PagesOf(table, "leaf")) {
    for (uint32_t cell = 0; cell < maker.pages().CellCount(leaf); ++cell) {
      size_t at = size_t{leaf - 1} * maker.page_size() + maker.pages().CellOffset(leaf, cell);
      const uint64_t payload = varint(at);
      if (varint(at) != row_id) continue;
      const uint64_t usable = maker.page_size();
      const uint64_t least = (usable - 12) * 32 / 255 - 23;
      const uint64_t kept = least + (payload - least) % (usable - 4);
      return at + (kept <= usable - 35 ? kept : least);
    }
  }
  return 0;
}

struct TwinCase {
  const char* name;
  const char* first;   // the values of rows 1 and 2, as SQL; of equal stored length
  const char* second;
  uint32_t page_size;
  bool utf16;
  bool first_whole;    // the row comes back whole (else cut short, marked)
  bool second_whole;
  // Each cell's pointer to its first overflow page zeroed, not the first page's
  // own next pointer: the whole of each chain is left to be found.
  bool first_page_lost = false;
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }

class TwinChainTest : public ::testing::TestWithParam<TwinCase> {};

// Rows 1 and 2 of `big` hold values of one length; both chains are cut after their
// first page (or before it), so the rest of each is a chain of the length either
// record needs.
TEST_P(TwinChainTest, AChainIsTakenOnlyOnEvidence) {
  const TwinCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Pragmas(c.page_size, c.utf16) + "CREATE TABLE big(id INTEGER PRIMARY KEY, body);\n" +
                      "INSERT INTO big VALUES (1, " + c.first + "), (2, " + c.second + "), (3, 'short');\n");
  ASSERT_EQ(Sqlite(healthy, "SELECT length(CAST(body AS BLOB)) FROM big WHERE id = 1;"),
            Sqlite(healthy, "SELECT length(CAST(body AS BLOB)) FROM big WHERE id = 2;"));
  DamageMaker maker(healthy);
  const std::vector<std::vector<uint32_t>> chains = ChainsOf(maker, "big");
  ASSERT_EQ(chains.size(), 2u);
  ASSERT_GE(chains[0].size(), 3u);
  for (size_t row = 0; row < chains.size(); ++row) {
    const size_t at = c.first_page_lost ? FirstOverflowPointerOf(maker, "big", row + 1)
                                        : size_t{chains[row][0] - 1} * maker.page_size();
    if (c.first_page_lost) ASSERT_EQ(testing_support::GetBigEndian32(maker.image(), at), chains[row][0]);
    for (size_t i = 0; i < 4; ++i) maker.image().at(at + i) = 0;
  }
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);

  const std::vector<std::string> lines =
      OutputLines(Sqlite(healthy, "SELECT id, CASE typeof(body) WHEN 'blob' THEN lower(hex(body)) ELSE body END "
                                  "FROM big ORDER BY id;",
                         "-csv"));
  const CliRows read = ReadTableRows(damaged, "big");
  ASSERT_EQ(read.rows.size(), 3u) << read.err;
  EXPECT_EQ(read.rows[2], lines[2]);
  for (size_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row + 1);
    const bool whole = row == 0 ? c.first_whole : c.second_whole;
    const std::string& got = read.rows[row];
    if (whole) {
      EXPECT_EQ(got, lines[row]) << read.err;
    } else {
      // Cut short where its own chain broke: a prefix of its own value, never
      // another record's bytes.
      EXPECT_LT(got.size(), lines[row].size());
      EXPECT_EQ(got, lines[row].substr(0, got.size()));
      EXPECT_NE(read.err.find("row " + std::to_string(row + 1) + " "), std::string::npos) << read.err;
    }
  }
  EXPECT_EQ(read.status, 3) << read.err;
  const bool told_apart = c.first_whole || c.second_whole;
  EXPECT_EQ(read.err.find("nothing tells them apart") != std::string::npos, !c.first_whole || !c.second_whole)
      << read.err;
  EXPECT_EQ(read.err.find("continues its text") != std::string::npos, told_apart) << read.err;
}

INSTANTIATE_TEST_SUITE_P(
    Twins, TwinChainTest,
    ::testing::Values(
        // Two texts of the same characters' kind: nothing tells the chains apart.
        TwinCase{"TextsAlike1024", "replace(hex(zeroblob(2600)), '00', 'aa')",
                 "replace(hex(zeroblob(2600)), '00', 'bb')", 1024, false, false, false},
        TwinCase{"TextsAlikeFirstPageLost1024", "replace(hex(zeroblob(2600)), '00', 'aa')",
                 "replace(hex(zeroblob(2600)), '00', 'bb')", 1024, false, false, false, true},
        TwinCase{"TextThenBlobFirstPageLostUtf16_4096", "replace(hex(zeroblob(6000)), '00', 'aa')",
                 "randomblob(24000)", 4096, true, true, true, true},
        // A text and a blob of random bytes: the text's own chain is the one that
        // continues it, and the blob's is then the one left.
        TwinCase{"TextThenBlob1024", "replace(hex(zeroblob(2600)), '00', 'aa')", "randomblob(5200)", 1024,
                 false, true, true},
        TwinCase{"TextThenBlobUtf16_4096", "replace(hex(zeroblob(6000)), '00', 'aa')", "randomblob(24000)", 4096,
                 true, true, true},
        // The blob read first has two chains and nothing to judge them by: it stays
        // cut; the text after it still finds its own.
        TwinCase{"BlobThenText1024", "randomblob(5200)", "replace(hex(zeroblob(2600)), '00', 'aa')", 1024,
                 false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
