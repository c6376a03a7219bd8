// The selection's ranges of list rows: merging, splitting and moving them keeps
// them sorted, disjoint and apart.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "viewer/ui/list_selection.h"

namespace {

using Ranges = std::vector<ListSelection::Range>;

// Every case starts from {10..20, 30..40}. Select(21, 25) merges with 10..20 because row 21 is
// adjacent; Select(29, 21) takes its ends in either order and fills the gap to form 10..40;
// Deselect(12, 35) leaves 10..11 and 36..40.
TEST(ListSelection, RangesStaySortedDisjointAndApartThroughEveryChange) {
  struct Case {
    const char* what;
    std::function<void(ListSelection&)> change;
    Ranges after;  // from {10..20, 30..40}
  };
  const Case cases[] = {
      {"joins one touching it", [](ListSelection& s) { s.Select(21, 25); }, {{10, 25}, {30, 40}}},
      {"bridges two", [](ListSelection& s) { s.Select(29, 21); }, {{10, 40}}},
      {"swallows both", [](ListSelection& s) { s.Select(0, 50); }, {{0, 50}}},
      {"stands apart", [](ListSelection& s) { s.Select(25, 26); }, {{10, 20}, {25, 26}, {30, 40}}},
      {"cut from the middle", [](ListSelection& s) { s.Deselect(12, 35); }, {{10, 11}, {36, 40}}},
      {"cut to nothing", [](ListSelection& s) { s.Deselect(0, 100); }, {}},
      {"toggled out and in", [](ListSelection& s) { s.Toggle(15);
         // Toggle(15) splits 10..20, Toggle(30) trims 30..40 to 31..40, Toggle(25) adds a lone
         // row.
         s.Toggle(30);
         s.Toggle(25); },
       {{10, 14}, {16, 20}, {25, 25}, {31, 40}}},
      {"rows inserted inside one", [](ListSelection& s) { s.Insert(15, 3); }, {{10, 14}, {18, 23}, {33, 43}}},
      {"rows inserted in front", [](ListSelection& s) { s.Insert(1, 5); }, {{15, 25}, {35, 45}}},
      {"truncated", [](ListSelection& s) { s.Truncate(35); }, {{10, 20}, {30, 34}}},
  };
  for (const Case& c : cases) {
    ListSelection selection;
    selection.Select(10, 20);
    selection.Select(30, 40);
    c.change(selection);
    EXPECT_EQ(selection.Ranges(), c.after) << c.what;
    // The count is worked out from the expected ranges, not from the selection itself.
    int64_t count = 0;
    for (const auto& range : c.after) count += range.last - range.first + 1;
    EXPECT_EQ(selection.Count(), count) << c.what;
    // The probe rows sit on range edges and just outside them.
    for (const int64_t row : {9, 10, 20, 21, 25, 30, 40, 41})
      EXPECT_EQ(selection.Contains(row), [&] {
        for (const auto& range : c.after)
          if (row >= range.first && row <= range.last) return true;
        return false;
      }()) << c.what << " " << row;
  }
}

TEST(ListSelection, CurrentRowAndAnchorMoveWithInsertedRowsAndGoWithTruncatedOnes) {
  ListSelection selection;
  selection.SetCurrent(7);
  selection.SetAnchor(3);
  // Two rows at 5 move the current row 7 to 9; the anchor 3 lies before 5 and stays.
  selection.Insert(5, 2);
  EXPECT_EQ(selection.Current(), 9);
  EXPECT_EQ(selection.Anchor(), 3);
  // Truncating at 9 drops row 9, so the current row becomes -1.
  selection.Truncate(9);
  EXPECT_EQ(selection.Current(), -1);
  EXPECT_EQ(selection.Anchor(), 3);
}

}  // namespace
