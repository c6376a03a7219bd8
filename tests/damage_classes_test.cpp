// Files made by sqlite3 and damaged one class at a time, read with quorlex-cli
// rows as a user reads them. For each class: the exit status says the read met
// damage, standard error names the damaged pages, at least 95 % of the rows whose
// cells are intact come back exactly, and no row comes back that the table never
// held; another table the damage touched (a pointer strayed into its tree, its root
// swapped) still reads whole, no row of it listed twice or under the damaged table.
// Roots moved round among the three tables: `big` reads whole, and the finding
// says that t1 and t2, of the same columns and without indexes, cannot be told
// apart (each shows the rows of one of the two roots, none lost, none twice).
// A healthy file reads whole, with status 0 and nothing said of damage.
//
// Each file holds two tables of the same shape (t1: 2000 rows, t2: 1000 rows, an
// interior root over many leaves) and `big`, 30 rows whose texts run over several
// overflow pages each; page sizes 1024 and 4096, UTF-8 and UTF-16. An overflow chain
// whose next pointer was altered (0, a loop, a b-tree page) while the rest of the
// chain is intact gives its row back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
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
using testing_support::RunCli;
using testing_support::ShellQuote;
using testing_support::Sqlite;
using testing_support::TempDir;

std::string Schema(uint32_t page_size, bool utf16, bool big_endian = false) {
  return "PRAGMA page_size=" + std::to_string(page_size) + ";\n" +
         (utf16 ? big_endian ? "PRAGMA encoding='UTF-16be';\n" : "PRAGMA encoding='UTF-16le';\n" : "") + R"sql(
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE TABLE t2(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)
  INSERT INTO t1 SELECT i, 'name-' || i, i * 7,
    substr(replace(hex(zeroblob(60)), '00', 'xy'), 1, i % 20) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1000)
  INSERT INTO t2 SELECT i, 'other-' || i, i * 3,
    substr(replace(hex(zeroblob(60)), '00', 'zw'), 1, i % 25) FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 30)
  INSERT INTO big SELECT i, 'body-' || i || ' ' || replace(hex(zeroblob(6000)), '00', 'ab') FROM c;
)sql";
}

enum class Damage {
  None,
  ZeroLeaves,
  ZeroOverflow,
  Cut,
  TearToZero,
  TearIntoHeader,
  TearPastPage,
  ChainEndsEarly,
  ChainLoops,
  ChainToWrongPage,
  ChildToItsOwnPage,
  ChildIntoOtherTable,
  ChildIntoOtherTablesInterior,
  ChildPastTheEnd,
  ChildLoopsInBothTables,
  ChildLoopsBesideOrphansOfAnother,
  RootsSwapped,
  RootsMovedRound,
};

struct DamageCase {
  const char* name;
  Damage damage;
  uint32_t page_size;
  bool utf16;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// What a damage did: the table read back, the pages that must be named, and how
// many of the healthy rows lost their cells (or, for a broken chain, a value).
struct Applied {
  std::string table = "t1";
  std::vector<uint32_t> named;
  size_t rows_lost = 0;
  // Tables the damage touched that must still read whole, with no row of another.
  std::vector<std::string> also_whole;
};

Applied Apply(DamageMaker& maker, Damage damage, const fs::path& scratch) {
  Applied applied;
  switch (damage) {
    case Damage::None: break;
    case Damage::ChildToItsOwnPage:
    case Damage::ChildIntoOtherTable:
    case Damage::ChildIntoOtherTablesInterior:
    case Damage::ChildPastTheEnd: {
      // The leaf the pointer named is cut off, its cells intact: every row must come
      // back in t1, none of t2's.
      uint32_t target = 0;
      maker.RedirectChild("t1",
                          damage == Damage::ChildToItsOwnPage     ? DamageMaker::Redirect::ToItsOwnPage
                          : damage == Damage::ChildIntoOtherTable ? DamageMaker::Redirect::IntoOtherTable
                          : damage == Damage::ChildIntoOtherTablesInterior
                              ? DamageMaker::Redirect::IntoOtherTablesInterior
                              : DamageMaker::Redirect::PastTheEnd,
                          "t2", target);
      applied.named = {damage == Damage::ChildPastTheEnd ? target : maker.RootOf("t1")};
      applied.also_whole = {"t2"};
      break;
    }
    case Damage::ChildLoopsInBothTables: {
      // Two tables of one shape, each with a leaf cut off: each leaf goes back to
      // the table whose row id range it fills, none to the other.
      uint32_t target = 0;
      maker.RedirectChild("t1", DamageMaker::Redirect::ToItsOwnPage, "", target);
      maker.RedirectChild("t2", DamageMaker::Redirect::ToItsOwnPage, "", target);
      applied.named = {maker.RootOf("t1")};
      applied.also_whole = {"t2"};
      break;
    }
    case Damage::ChildLoopsBesideOrphansOfAnother: {
      // t2's root zeroed: all its leaves are orphans of the same shape as t1's, but
      // only the one whose row ids fill t1's gap is t1's.
      uint32_t target = 0;
      maker.RedirectChild("t1", DamageMaker::Redirect::ToItsOwnPage, "", target);
      maker.ZeroPage(maker.RootOf("t2"));
      applied.named = {maker.RootOf("t1")};
      break;
    }
    case Damage::RootsSwapped:
      maker.SwapRoots("t1", "big", scratch);
      applied.named = {maker.RootOf("big")};  // the root the schema now gives t1
      applied.also_whole = {"big"};
      break;
    case Damage::RootsMovedRound:
      // t1 given big's root, big t2's, t2 t1's. big is read whole from its own root;
      // t1 and t2 have the same columns and no index, so nothing tells which of
      // their two roots is whose: a finding says so.
      maker.RotateRoots({"t1", "big", "t2"}, scratch);
      applied.table = "big";
      applied.named = {maker.RootOf("big")};  // the root the schema now gives t1
      break;
    case Damage::ZeroLeaves:
      applied.named = maker.ZeroLeaves("t1", 3);
      for (uint32_t page : applied.named) applied.rows_lost += maker.CellCount(page);
      break;
    case Damage::ZeroOverflow:
      applied.table = "big";
      applied.named = {maker.ZeroOverflowPage("big")};
      applied.rows_lost = 1;  // the row whose text ran through it comes back cut short
      break;
    case Damage::ChainEndsEarly:
    case Damage::ChainLoops:
    case Damage::ChainToWrongPage:
      // The rest of the chain is still in the file: the row comes back whole.
      applied.table = "big";
      applied.named = {maker.BreakOverflowChain("big",
                                                damage == Damage::ChainEndsEarly ? DamageMaker::Chain::EndsEarly
                                                : damage == Damage::ChainLoops   ? DamageMaker::Chain::Loops
                                                                                 : DamageMaker::Chain::WrongPage,
                                                "t1")};
      break;
    case Damage::Cut: {
      const std::vector<uint32_t> leaves = maker.PagesOf("t1", "leaf");
      const uint32_t keep = leaves[leaves.size() * 3 / 4];
      const std::vector<uint32_t> gone = maker.Cut(keep);
      for (uint32_t page : leaves)
        if (page > keep) applied.rows_lost += maker.CellCount(page);
      // The interior pages name the leaves past the end: those are named.
      for (uint32_t page : gone)
        if (std::find(leaves.begin(), leaves.end(), page) != leaves.end()) {
          applied.named.push_back(page);
          break;
        }
      break;
    }
    case Damage::TearToZero:
    case Damage::TearIntoHeader:
    case Damage::TearPastPage: {
      const std::vector<uint32_t> leaves = maker.PagesOf("t1", "leaf");
      const uint32_t page = leaves[leaves.size() / 2];
      maker.TearCellPointers(page, damage == Damage::TearToZero       ? DamageMaker::Tear::Zero
                                   : damage == Damage::TearIntoHeader ? DamageMaker::Tear::IntoHeader
                                                                      : DamageMaker::Tear::PastThePage);
      applied.named = {page};
      break;
    }
  }
  return applied;
}

class DamageClassTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageClassTest, IntactRowsComeBackAndTheDamageIsNamed) {
  const DamageCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.utf16));
  DamageMaker maker(healthy);
  const Applied applied = Apply(maker, c.damage, dir / "scratch.db");
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);
  for (const std::string& table : applied.also_whole) {
    const std::set<std::string> expected = HealthyRows(healthy, table);
    const CliRows read = ReadTableRows(damaged, table);
    const std::set<std::string> rows(read.rows.begin(), read.rows.end());
    EXPECT_EQ(rows, expected) << table << "\n" << read.err;
    EXPECT_EQ(read.rows.size(), expected.size()) << table << ": rows listed twice";
  }

  const std::set<std::string> expected = HealthyRows(healthy, applied.table);
  const CliRows read = ReadTableRows(damaged, applied.table);
  size_t found = 0;
  std::vector<std::string> strangers;
  std::set<std::string> seen;
  for (const std::string& row : read.rows) {
    if (expected.count(row) != 0 && seen.insert(row).second)
      ++found;
    else
      strangers.push_back(row.substr(0, 80));
  }
  const size_t intact = expected.size() - applied.rows_lost;
  // The figures of the class (--gtest_output=xml keeps them).
  RecordProperty("intact_rows", static_cast<int>(intact));
  RecordProperty("intact_rows_back", static_cast<int>(found));
  RecordProperty("rows_never_held", static_cast<int>(strangers.size()));
  EXPECT_GE(found * 100, intact * 95) << found << " of " << intact << " intact rows\n" << read.err;
  // A row cut short by a broken chain is the table's own row, given back incomplete.
  EXPECT_LE(strangers.size(), c.damage == Damage::ZeroOverflow ? 1u : 0u)
      << "rows the table never held, the first: " << (strangers.empty() ? "" : strangers[0]);

  if (c.damage == Damage::None) {
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err.find("damage"), std::string::npos) << read.err;
    EXPECT_EQ(found, expected.size());
    return;
  }
  EXPECT_EQ(read.status, 3) << read.err;
  EXPECT_NE(read.err.find("met damage"), std::string::npos) << read.err;
  // The leaf a bad pointer cut off is read where it belongs, and counted.
  const bool cut_off = c.damage == Damage::ChildToItsOwnPage || c.damage == Damage::ChildIntoOtherTable ||
                       c.damage == Damage::ChildIntoOtherTablesInterior || c.damage == Damage::ChildPastTheEnd || c.damage == Damage::ChildLoopsInBothTables ||
                       c.damage == Damage::ChildLoopsBesideOrphansOfAnother;
  if (cut_off) {
    EXPECT_NE(read.err.find("given back from elsewhere"), std::string::npos) << read.err;
    // ... and not again among the rows found outside the live trees.
    std::string out;
    RunCli({"rows", damaged.string(), applied.table, "--recovered"}, &out, nullptr);
    EXPECT_LE(OutputLines(out).size(), 1u) << out.substr(0, 200);
  }
  for (uint32_t page : applied.named) EXPECT_TRUE(NamesPage(read.err, page)) << page << "\n" << read.err;
  if (c.damage == Damage::RootsMovedRound) {
    EXPECT_NE(read.err.find("t1 and t2 have the same columns and no index tells their rows apart"), std::string::npos)
        << read.err;
    // Whichever root each shows, no row of the two is lost or shown twice.
    std::set<std::string> both;
    size_t shown = 0;
    for (const char* table : {"t1", "t2"}) {
      const CliRows rows = ReadTableRows(damaged, table);
      both.insert(rows.rows.begin(), rows.rows.end());
      shown += rows.rows.size();
    }
    std::set<std::string> held = HealthyRows(healthy, "t1");
    held.merge(HealthyRows(healthy, "t2"));
    EXPECT_EQ(both, held);
    EXPECT_EQ(shown, held.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, DamageClassTest,
    ::testing::Values(DamageCase{"Healthy1024", Damage::None, 1024, false},
                      DamageCase{"HealthyUtf16_4096", Damage::None, 4096, true},
                      DamageCase{"ThreeZeroedLeaves1024", Damage::ZeroLeaves, 1024, false},
                      DamageCase{"ThreeZeroedLeavesUtf16_4096", Damage::ZeroLeaves, 4096, true},
                      DamageCase{"ZeroedOverflowPage1024", Damage::ZeroOverflow, 1024, false},
                      DamageCase{"ZeroedOverflowPageUtf16_4096", Damage::ZeroOverflow, 4096, true},
                      DamageCase{"Cut1024", Damage::Cut, 1024, false},
                      DamageCase{"CutUtf16_4096", Damage::Cut, 4096, true},
                      DamageCase{"PointersZeroed1024", Damage::TearToZero, 1024, false},
                      DamageCase{"PointersIntoHeaderUtf16_1024", Damage::TearIntoHeader, 1024, true},
                      DamageCase{"PointersPastThePage4096", Damage::TearPastPage, 4096, false},
                      DamageCase{"ChainEndsEarly1024", Damage::ChainEndsEarly, 1024, false},
                      DamageCase{"ChainLoopsUtf16_4096", Damage::ChainLoops, 4096, true},
                      DamageCase{"ChainToWrongPage1024", Damage::ChainToWrongPage, 1024, false},
                      DamageCase{"ChainToWrongPageUtf16_4096", Damage::ChainToWrongPage, 4096, true},
                      DamageCase{"ChildToItsOwnPage1024", Damage::ChildToItsOwnPage, 1024, false},
                      DamageCase{"ChildToItsOwnPageUtf16_4096", Damage::ChildToItsOwnPage, 4096, true},
                      DamageCase{"ChildIntoOtherTable1024", Damage::ChildIntoOtherTable, 1024, false},
                      DamageCase{"ChildIntoOtherTableUtf16_4096", Damage::ChildIntoOtherTable, 4096, true},
                      // Three levels: a whole subtree of t1 cut off, one of t2's met first by t1.
                      DamageCase{"ChildIntoOtherTablesInterior512", Damage::ChildIntoOtherTablesInterior, 512, false},
                      DamageCase{"ChildPastTheEndUtf16_1024", Damage::ChildPastTheEnd, 1024, true},
                      DamageCase{"ChildPastTheEnd4096", Damage::ChildPastTheEnd, 4096, false},
                      DamageCase{"ChildLoopsInBothTables1024", Damage::ChildLoopsInBothTables, 1024, false},
                      DamageCase{"ChildLoopsInBothTablesUtf16_4096", Damage::ChildLoopsInBothTables, 4096, true},
                      DamageCase{"ChildLoopsBesideOrphansOfAnother1024", Damage::ChildLoopsBesideOrphansOfAnother,
                                 1024, false},
                      DamageCase{"RootsSwapped1024", Damage::RootsSwapped, 1024, false},
                      DamageCase{"RootsSwappedUtf16_4096", Damage::RootsSwapped, 4096, true},
                      DamageCase{"RootsMovedRound1024", Damage::RootsMovedRound, 1024, false},
                      DamageCase{"RootsMovedRoundUtf16_4096", Damage::RootsMovedRound, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose header is lost: page 1 zeroed (the schema gone with it), or its first
// 100 bytes overwritten with random bytes (the schema still on page 1). The probe
// finds no signature, the pages agree on their size, and `recover` gives back the
// rows of the other pages: under their tables' names where the schema survives, as
// lost and found where it does not. Each row written must be a row of the healthy
// file with all its values; nine in ten of them must come back. A UTF-16 file that
// lost its schema says its encoding only through the texts of its rows; one that
// kept it, through the schema's texts, big-endian ones included.
struct HeaderlessCase {
  const char* name;
  uint32_t page_size;
  bool page_one_zeroed;  // else its first 100 bytes random
  bool utf16 = false;
  bool big_endian = false;
};

void PrintTo(const HeaderlessCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

class HeaderlessFileTest : public ::testing::TestWithParam<HeaderlessCase> {};

TEST_P(HeaderlessFileTest, RecoverGivesBackTheRowsOfTheOtherPages) {
  const HeaderlessCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.utf16, c.big_endian));
  // Every row by its second value (unique across the tables), with all its values.
  std::map<std::string, std::vector<std::string>> rows;
  for (const char* table : {"t1", "t2", "big"})
    for (const std::string& line : HealthyRows(healthy, table)) {
      std::vector<std::string> fields = CsvFields(line);
      rows.emplace(fields.at(1), fields);
    }

  testing_support::Bytes bytes = testing_support::ReadBytes(healthy);
  uint32_t seed = 12345;
  const size_t lost = c.page_one_zeroed ? c.page_size : 100;
  for (size_t i = 0; i < lost; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = c.page_one_zeroed ? 0 : static_cast<uint8_t>(seed >> 16);
  }
  const fs::path damaged = dir / "damaged.db";
  testing_support::WriteBytes(damaged, bytes);

  const fs::path out = dir / "out.db";
  std::string err;
  EXPECT_EQ(RunCli({"recover", damaged.string(), out.string()}, nullptr, &err), 3) << err;
  EXPECT_TRUE(NamesPage(err, 1)) << err;

  std::set<std::string> found;
  std::vector<std::string> strangers;
  for (const std::string& table : OutputLines(Sqlite(out, "SELECT name FROM sqlite_master WHERE type='table';"))) {
    for (const std::string& line : OutputLines(Sqlite(out, "SELECT * FROM \"" + table + "\";", "-csv"))) {
      const std::vector<std::string> fields = CsvFields(line);
      bool matched = false;
      for (const std::string& field : fields) {
        const auto row = rows.find(field);
        if (row == rows.end()) continue;
        matched = std::all_of(row->second.begin(), row->second.end(), [&](const std::string& value) {
          return std::find(fields.begin(), fields.end(), value) != fields.end();
        });
        if (matched) found.insert(field);
        break;
      }
      if (!matched) strangers.push_back(table + ": " + line.substr(0, 80));
    }
  }
  EXPECT_GE(found.size() * 10, rows.size() * 9) << found.size() << " of " << rows.size() << "\n" << err;
  EXPECT_TRUE(strangers.empty()) << strangers.size() << " rows no table held, the first: " << strangers[0];
  if (!c.page_one_zeroed) {
    EXPECT_EQ(Sqlite(out, "SELECT count(*) FROM t1;"), "2000\n");
    EXPECT_EQ(Sqlite(out, "SELECT count(*) FROM t2;"), "1000\n");
  }

  // The window reads it as the dialog's probe offers it, and says damage was met.
  const FileSettings offered = testing_support::ProbeSettings(damaged);
  EXPECT_TRUE(offered.Headerless);
  EXPECT_EQ(offered.PageSize, c.page_size);
  const testing_support::SessionOutcome window = testing_support::OpenParseAndLoadAll(offered);
  EXPECT_TRUE(std::any_of(window.messages.begin(), window.messages.end(), [](const std::string& text) {
    return text.find("met damage") != std::string::npos;
  }));
  if (!c.page_one_zeroed) {
    EXPECT_EQ(window.rows.at("t1").size(), 2000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderlessFileTest,
                         ::testing::Values(HeaderlessCase{"PageOneZeroed1024", 1024, true},
                                           HeaderlessCase{"PageOneZeroed4096", 4096, true},
                                           HeaderlessCase{"HeaderRandom1024", 1024, false},
                                           HeaderlessCase{"HeaderRandom4096", 4096, false},
                                           HeaderlessCase{"PageOneZeroedUtf16_1024", 1024, true, true},
                                           HeaderlessCase{"PageOneZeroedUtf16_4096", 4096, true, true},
                                           HeaderlessCase{"HeaderRandomUtf16_1024", 1024, false, true},
                                           HeaderlessCase{"HeaderRandomUtf16_4096", 4096, false, true},
                                           HeaderlessCase{"PageOneZeroedUtf16BigEndian1024", 1024, true, true,
                                                          true},
                                           HeaderlessCase{"HeaderRandomUtf16BigEndian4096", 4096, false, true,
                                                          true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

using testing_support::OpenParseAndLoadAll;
using testing_support::ProbeSettings;

constexpr char kSuccess[] = "Scanning process for selected file has been completed successfully.";

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& text : texts)
    if (text.find(part) != std::string::npos) return true;
  return false;
}

// The window: a clean file ends with the success text and marks nothing; a page
// of the wrong type is met by the parse, whose closing message then says damage was
// met, and the table whose leaf it was is marked in the tree.
TEST(DamageInTheWindow, ClosingMessageAndTreeSayWhatMetDamage) {
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(1024, false));
  const auto clean = OpenParseAndLoadAll(ProbeSettings(healthy));
  EXPECT_TRUE(Contains(clean.messages, kSuccess));
  EXPECT_TRUE(clean.damaged_tables.empty());

  DamageMaker maker(healthy);
  const uint32_t leaf = maker.PagesOf("t1", "leaf")[3];
  maker.pages().SetType(leaf, 0x42);
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);
  const auto outcome = OpenParseAndLoadAll(ProbeSettings(damaged));
  EXPECT_FALSE(Contains(outcome.messages, kSuccess));
  EXPECT_TRUE(Contains(outcome.messages,
                       "Scanning process for selected file met damage: 1 page could not be read"));
  EXPECT_EQ(outcome.damaged_tables, std::vector<std::string>{"t1"});
  EXPECT_EQ(outcome.rows.at("t2").size(), 1000u);
}

// The window: a pointer of t1's root that strays into t2's tree. Each table shows
// its own rows only, t1 with the leaf the pointer cut off, and t1 is marked.
TEST(DamageInTheWindow, EachTableShowsItsOwnRowsWhenAPointerStrays) {
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(1024, false));
  DamageMaker maker(healthy);
  uint32_t target = 0;
  maker.RedirectChild("t1", DamageMaker::Redirect::IntoOtherTable, "t2", target);
  const fs::path damaged = dir / "damaged.db";
  maker.Write(damaged);
  const auto outcome = OpenParseAndLoadAll(ProbeSettings(damaged));
  for (const auto& [table, prefix, count] : {std::tuple{"t1", u"name-", 2000u}, std::tuple{"t2", u"other-", 1000u}}) {
    std::set<CString> names;
    for (const std::vector<CString>& row : outcome.rows.at(table))
      if (row.size() > 1 && row[1].starts_with(prefix)) names.insert(row[1]);
    EXPECT_EQ(names.size(), count) << table;
    EXPECT_EQ(outcome.rows.at(table).size(), count) << table;
  }
  EXPECT_EQ(outcome.damaged_tables, std::vector<std::string>{"t1"});
}

// A database in write-ahead-log mode that was never checkpointed: its file holds
// page 1 only (with no text encoding yet) and every table lives in the log. Read
// with the log beside it, every committed row shows, in key order, with status 0.
TEST(LogOnlyDatabase, ShowsEveryCommittedRow) {
  for (const int page_size : {1024, 4096}) {
    SCOPED_TRACE(page_size);
    TempDir dir;
    const fs::path live = dir / "live.db";
    const fs::path copy = dir / "copy.db";
    // The copy is taken while the connection is open, so the log is still there and
    // nothing was checkpointed into the file.
    Sqlite(live, "PRAGMA page_size=" + std::to_string(page_size) + R"sql(;
PRAGMA journal_mode=WAL;
PRAGMA wal_autocheckpoint=0;
CREATE TABLE a(id INTEGER PRIMARY KEY, t TEXT);
CREATE TABLE b(x, y);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 700)
  INSERT INTO a SELECT i, 'row-' || i FROM c;
INSERT INTO b VALUES (1, 'one'), (2, 'two');
.system cp )sql" + ShellQuote(live.string()) + " " + ShellQuote(copy.string()) +
               " && cp " + ShellQuote(live.string() + "-wal") + " " +
               ShellQuote(copy.string() + "-wal") + "\n");
    ASSERT_TRUE(fs::exists(copy.string() + "-wal"));
    ASSERT_EQ(fs::file_size(copy), static_cast<uintmax_t>(page_size));

    std::vector<std::string> a = {"id,t"};
    for (int i = 1; i <= 700; ++i) a.push_back(std::to_string(i) + ",row-" + std::to_string(i));
    const std::vector<std::string> b = {"x,y", "1,one", "2,two"};
    for (const auto& [table, expected] : {std::pair{"a", a}, std::pair{"b", b}}) {
      std::string out, err;
      EXPECT_EQ(RunCli({"rows", copy.string(), table}, &out, &err), 0) << err;
      EXPECT_EQ(OutputLines(out), expected) << table << "\n" << err;
    }
  }
}

}  // namespace
