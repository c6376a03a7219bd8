// Search all tables: texts ignoring case, numbers by value, every table searched,
// and each hit naming where it is.
#include "session/table_search.h"

#include <gtest/gtest.h>

#include "tests/support/fake_tables.h"

namespace {

using testing_support::FakeTables;

// Builds an empty row whose row id counts only when has_row_id is true; Describe prints "-" in
// place of the id for rows built with false.
RecordRow Row(bool has_row_id, int64_t row_id) {
  RecordRow row;
  row.has_row_id = has_row_id;
  row.row_id = row_id;
  return row;
}

// "notes"(id, body) live, "notes__recovered"(id, body, original_rowid, origin)
// with a deleted row, and a UTF-16 lost-and-found set.
FakeTables MakeTables() {
  FakeTables source;
  source.tables.push_back({{"notes", {"id", "body"}, 0}, {}, 0});
  RecordRow row = Row(true, 1);
  row.AddNull();
  // Mixed case on purpose: the "HARBOUR" case expects this text to match, so text comparison
  // ignores case.
  row.AddBytes(ValueType::Text, "Meet at the Harbour at noon");
  source.tables.back().rows.push_back(row);
  row = Row(true, 2);
  row.AddNull();
  // The digits of 1042 contain "42", yet the "42" case expects no hit here: an integer matches by
  // its value, not by its digits.
  row.AddInteger(1042);
  source.tables.back().rows.push_back(row);

  source.tables.push_back({{"notes__recovered", {"id", "body", "original_rowid", "origin"}, -1}, {}, 0});
  // No row id, so every hit in this table is described with "-".
  row = Row(false, 0);
  row.AddInteger(42);
  // Long enough that the expected excerpt is trimmed around the match, with an ellipsis at each
  // cut end.
  row.AddBytes(ValueType::Text,
               "a long deleted note that says: harbour key under the mat, and more words after it");
  row.AddInteger(42);
  row.AddBytes(ValueType::Text, "free block at page 3 offset 100, deleted");
  source.tables.back().rows.push_back(row);

  source.tables.push_back({{"lost_and_found_1", {"c0", "c1"}, -1}, {}, 0});
  row = Row(true, 5);
  row.encoding = TextEncoding::Utf16LittleEndian;
  // Eight bytes holding "42.5" in UTF-16 little-endian; the hit excerpt comes back decoded as
  // "42.5", and the needle "42" finds it as a substring while "42.0" does not.
  row.AddBytes(ValueType::Text, std::string("4\0" "2\0" ".\0" "5\0", 8));
  // A real equal to 42, found by both "42" and "42.0" and shown as "42.0".
  row.AddReal(42.0);
  source.tables.back().rows.push_back(row);
  return source;
}

// Flattens a hit into two comparable strings; PrintTo lets gtest show a mismatch as text.
struct HitText {
  std::string where;  // "table#position/rowid:column"
  std::string excerpt;
  bool operator==(const HitText&) const = default;
  friend void PrintTo(const HitText& hit, std::ostream* out) { *out << hit.where << " " << hit.excerpt; }
};

std::vector<HitText> Describe(const SearchResult& result) {
  std::vector<HitText> out;
  // row_position is the row's index within its own table, so it is 0 for every expected hit here.
  for (const SearchHit& hit : result.hits)
    out.push_back({hit.table_name + "#" + std::to_string(hit.row_position) + "/" +
                       (hit.has_row_id ? std::to_string(hit.row_id) : "-") + ":" + hit.column_name,
                   hit.excerpt});
  return out;
}

struct SearchCase {
  const char* name;
  const char* needle;
  std::vector<HitText> hits;
};

class SearchAll : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchAll, FindsInEveryTable) {
  FakeTables source = MakeTables();
  ReadMonitor monitor;
  // A fresh set of tables per case; with a plain ReadMonitor the search is expected to run to the
  // end, so stopped stays false.
  const SearchResult result = SearchAllTables(source, GetParam().needle, monitor);
  EXPECT_EQ(Describe(result), GetParam().hits);
  EXPECT_FALSE(result.stopped);
}

// Hits are expected in table order, then row, then column; the empty needle yields nothing rather
// than matching every value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchAll,
    testing::Values(
        SearchCase{"TextIgnoringCaseLiveAndRecovered",
                   "HARBOUR",
                   {{"notes#0/1:body", "Meet at the Harbour at noon"},
                    {"notes__recovered#0/-:body",
                     "\u2026deleted note that says: harbour key under the mat, and \u2026"}}},
        SearchCase{"NumberByValueAndInTexts",
                   "42",
                   {{"notes__recovered#0/-:id", "42"},
                    {"notes__recovered#0/-:original_rowid", "42"},
                    {"lost_and_found_1#0/5:c0", "42.5"},
                    {"lost_and_found_1#0/5:c1", "42.0"}}},
        SearchCase{"RealNeedle",
                   "42.0",
                   {{"notes__recovered#0/-:id", "42"},
                    {"notes__recovered#0/-:original_rowid", "42"},
                    {"lost_and_found_1#0/5:c1", "42.0"}}},
        SearchCase{"Nothing", "absent words", {}},
        SearchCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(SearchAllTables, StopsOnRequestAndAtTheHitLimit) {
  FakeTables source = MakeTables();
  ReadMonitor monitor;
  // A hit limit of 1 keeps the first hit and sets limited, where the needle "42" would otherwise
  // give four.
  const SearchResult limited = SearchAllTables(source, "42", monitor, 1);
  EXPECT_TRUE(limited.limited);
  EXPECT_EQ(limited.hits.size(), 1u);

  struct Stopping : ReadMonitor {
    // Asks to stop at every check, so the search is expected to end before recording any hit and
    // report stopped.
    bool StopRequested() override { return true; }
  } stopping;
  const SearchResult stopped = SearchAllTables(source, "harbour", stopping);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_TRUE(stopped.hits.empty());
}

}  // namespace
