// The tally of damage an operation met: which findings count, each page listed
// once, and the closing line the faces print instead of the success text.
#include <gtest/gtest.h>

#include <vector>

#include "catalog/damage_report.h"
#include "platform/cstring.h"

namespace {

// One table-driven case: the findings fed to a report and the rows added from elsewhere, then what
// met(), the number of listed pages and the closing text must be.
struct ClosingCase {
  const char* name;
  std::vector<Finding> findings;
  uint64_t rows_from_elsewhere;
  bool met;
  const char* closing;  // empty when nothing was met
  // Counts distinct pages, so a page recorded twice is listed once: in APageIsListedOnce, pages 7,
  // 7 and 9 give 2.
  size_t pages_listed;
};

// A tree-corruption finding with no offset and no text, which the closing text counts as a page
// that could not be read.
Finding Unreadable(uint64_t page) { return {FindingKind::TreeCorrupt, page, 0, {}}; }
Finding Mended(uint64_t page) {
  // A mended record at offset 12 that carries its own text, which AMendedPageKeepsTheFindingsText
  // expects to find unchanged on the page entry.
  return {FindingKind::RecordMended, page, 12, u"Page " + platform::ToDecimalU(page) + u": mended"};
}

// A freeblock-chain finding, which gets its own clause apart from unreadable and mended pages.
Finding StrayChain(uint64_t page) { return {FindingKind::FreeblockChainCorrupt, page, 200, {}}; }

// The clauses keep one order whatever order the findings arrive in: Mended(5), StrayChain(4),
// Unreadable(9) still prints unreadable, then mended, then chains, with 1 page or 2 pages
// following the count.
const ClosingCase kCases[] = {
    {"LogOnlyFindingsAreNoDamage", {{FindingKind::Logged, 4, 0, u"a note"}}, 0, false, "", 0},
    {"OneUnreadablePage", {Unreadable(7)}, 0, true, "The read met damage: 1 page could not be read.", 1},
    {"APageIsListedOnce",
     {Unreadable(7), Unreadable(7), Unreadable(9)},
     3,
     true,
     "The read met damage: 2 pages could not be read; 3 rows were given back from elsewhere.",
     2},
    {"MendedRecordsAloneSayNoPageWasLost",
     {Mended(5), Mended(6)},
     0,
     true,
     "The read met damage: records on 2 pages disagreed with their cells (their guessed values are "
     "marked uncertain).",
     2},
    {"MendedRecordsBesideUnreadablePages",
     {Unreadable(3), Mended(5)},
     1,
     true,
     "The read met damage: 1 page could not be read; records on 1 page disagreed with their cells "
     "(their guessed values are marked uncertain); 1 row was given back from elsewhere.",
     2},
    {"StrayChainsAloneSayNoPageWasLost",
     {StrayChain(4), StrayChain(4), StrayChain(8)},
     0,
     true,
     "The read met damage: the freeblock chains of 2 pages led into their cells (their rows were read whole).",
     2},
    {"StrayChainBesideMendedAndUnreadablePages",
     {Mended(5), StrayChain(4), Unreadable(9)},
     0,
     true,
     "The read met damage: 1 page could not be read; records on 1 page disagreed with their cells (their "
     "guessed values are marked uncertain); the freeblock chains of 1 page led into their cells (their rows "
     "were read whole).",
     3},
};

class DamageReportTest : public testing::TestWithParam<ClosingCase> {};

TEST_P(DamageReportTest, ClosingLineCountsWhatWasMet) {
  const ClosingCase& test = GetParam();
  DamageReport report;
  // Every finding goes in before the rows from elsewhere, and pages() must already hold each page
  // once after these calls.
  for (const Finding& finding : test.findings) report.Record(finding);
  report.AddRowsFromElsewhere(test.rows_from_elsewhere);
  EXPECT_EQ(report.met(), test.met);
  EXPECT_EQ(report.pages().size(), test.pages_listed);
  // The text is asked for only when damage was met, so LogOnlyFindingsAreNoDamage never reads its
  // empty closing text.
  if (test.met) {
    EXPECT_EQ(platform::Utf16ToUtf8(report.ClosingText(u"The read")), test.closing);
  }
  // Clear must bring met() back to false, so the same report can serve the next operation.
  report.Clear();
  EXPECT_FALSE(report.met());
}

// Each case's name field becomes its test name, so every name in kCases must be a distinct, valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Findings, DamageReportTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

TEST(DamageReportTest, AMendedPageKeepsTheFindingsText) {
  DamageReport report;
  report.Record(Mended(5));
  ASSERT_EQ(report.pages().size(), 1u);
  EXPECT_EQ(report.pages()[0].page, 5u);
  EXPECT_EQ(platform::Utf16ToUtf8(report.pages()[0].what), "Page 5: mended");
}

}  // namespace
