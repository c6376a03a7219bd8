// Sorting and filtering the record list: the order of typed values, stability,
// the filter's matches and count, and requests made during a load; on a small
// table that shows each rule and on 100,000 rows under Qt's model checker.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <string>
#include <variant>

#include "platform/cstring.h"
#include "viewer/row_store.h"
#include "viewer/ui/display_text.h"
#include "viewer/ui/record_list_arranger.h"
#include "viewer/ui/record_list_model.h"
#include "viewer/ui/record_search_bar.h"

namespace {

// Wraps the bytes so the variant can tell a blob from text.
struct Blob {
  std::string bytes;
};
// Marks a record that ends after its id, with no value cell.
struct NoCell {};
using Cell = std::variant<std::monostate /* NULL */, int64_t, double, std::string, Blob, NoCell>;

// Appends a row (id, cell) as a reader hands it over; NoCell ends the record
// after the id.
void Append(RowStore& store, int64_t id, const Cell& cell) {
  // The id is both the row id and the first cell. The record has 2 cells, or 1 for NoCell, so the
  // store sees a short record rather than a NULL.
  RecordRow row;
  row.has_row_id = true;
  row.row_id = id;
  row.AddInteger(id);
  int32_t cells = 2;
  if (std::holds_alternative<std::monostate>(cell)) row.AddNull();
  if (const auto* i = std::get_if<int64_t>(&cell)) row.AddInteger(*i);
  if (const auto* r = std::get_if<double>(&cell)) row.AddReal(*r);
  if (const auto* t = std::get_if<std::string>(&cell)) row.AddBytes(ValueType::Text, *t);
  if (const auto* b = std::get_if<Blob>(&cell)) row.AddBytes(ValueType::Blob, b->bytes);
  if (std::holds_alternative<NoCell>(cell)) cells = 1;
  store.AppendRecord(row, cells);
}

// The ids of the list's rows, top to bottom.
std::vector<int> Ids(const RecordListModel& model) {
  std::vector<int> ids;
  // Reads column 0 of each list row and parses it as the id, so the vector follows any sort or
  // filter applied.
  for (int r = 0; r < model.ListRowCount(); ++r) ids.push_back(QString::fromStdU16String(model.CellText(r, 0)).toInt());
  return ids;
}

// Waits up to 20 seconds for the arranger's work to end and returns false on timeout.
bool Settle(const RecordListArranger& arranger) {
  return QTest::qWaitFor([&] { return !arranger.Working(); }, 20000);
}

// Each member is built from the one declared before it. The checker is attached before any row
// arrives, so every change to the model is checked.
class ArrangedList : public testing::Test {
 protected:
  void SetUp() override {
    model.InsertColumn(0, u"id");
    model.InsertColumn(1, u"value");
  }
  // Makes the rows delivered so far part of the list.
  void Show() { model.CatchUp(); }

  RowStore store;
  RecordListModel model{store};
  QAbstractItemModelTester checker{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  RecordListArranger arranger{model};
};

TEST_F(ArrangedList, HeadingClicksSortByTypedValueStablyThenGoBackToTheListsOwnOrder) {
  const std::vector<Cell> cells = {
      std::string("b"), int64_t{10}, std::monostate{}, 2.5,   Blob{"\x01\x02"},     std::string("B"),   int64_t{2},
      10.0,             Blob{"\x01"}, std::string("\xC3\xA9"), std::monostate{}, std::string("a"), int64_t{-3},
      NoCell{}};
  for (size_t i = 0; i < cells.size(); ++i) Append(store, static_cast<int64_t>(i), cells[i]);
  Show();
  // In the list's own order the first delivered row stays on top and the rest follow newest first.
  const std::vector<int> own = {0, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_EQ(Ids(model), own);

  struct Step {
    const char* name;
    std::vector<int> ids;
  };
  // Absent, NULL, numbers (10 and 10.0 equal: list order), texts by code point
  // ("B" < "a" < "b" < "é"), blobs by bytes (a prefix first).
  const Step steps[] = {
      {"ascending", {13, 10, 2, 12, 6, 3, 7, 1, 5, 11, 0, 9, 8, 4}},
      {"descending", {4, 8, 9, 0, 11, 5, 7, 1, 3, 6, 12, 10, 2, 13}},
      {"own order", own},
  };
  // Three clicks on the value column go ascending, descending, then back to the list's own order,
  // after which no arrangement is left. Equal values keep list order in both directions: the NULLs
  // 10 and 2, and the tens 7 then 1, never swap. Only the classes and the distinct values reverse,
  // so 13, with no cell, ends last.
  for (const Step& step : steps) {
    arranger.CycleSort(1);
    ASSERT_TRUE(Settle(arranger)) << step.name;
    EXPECT_EQ(Ids(model), step.ids) << step.name;
  }
  EXPECT_FALSE(model.Arranged());
}

TEST_F(ArrangedList, FilterMatchesDisplayTextsIgnoringCaseInAnyOrOneColumn) {
  const std::vector<Cell> cells = {std::string("Zürich"), std::string("ZÜRICH west"), int64_t{1234}, 12.5,
                                   std::monostate{},       std::string("null"),        Blob{"zz"}};
  for (size_t i = 0; i < cells.size(); ++i) Append(store, static_cast<int64_t>(i + 1), cells[i]);
  Show();
  struct Case {
    const char* needle;
    int column;
    std::vector<int> ids;
    const char* count;
  };
  // Column -1 searches every column, and matches come in list order. For ids 1 to 7 that order is
  // 1, 7, 6, 5, 4, 3, 2, so 6 comes before 5 and 4 before 3.
  const Case cases[] = {
      {"zürich", -1, {1, 2}, "2 of 7 rows"},
      {"NULL", -1, {6, 5}, "2 of 7 rows"},           // the NULL value's text and the text "null"
      {"12", -1, {4, 3}, "2 of 7 rows"},             // numbers as shown: 12.500000, 1234
      {"blob", -1, {7}, "1 of 7 rows"},              // "< Blob Data >"
      {"1", 0, {1}, "1 of 7 rows"},                  // the id column only
      {"x", -1, {}, "0 of 7 rows"},
  };
  for (const Case& c : cases) {
    arranger.SetFilter(QString::fromUtf8(c.needle), c.column);
    ASSERT_TRUE(Settle(arranger)) << c.needle;
    EXPECT_EQ(Ids(model), c.ids) << c.needle;
    EXPECT_EQ(arranger.CountText(), QString::fromUtf8(c.count)) << c.needle;
  }
  // An empty filter removes the arrangement and clears the count text.
  arranger.SetFilter({}, -1);
  ASSERT_TRUE(Settle(arranger));
  EXPECT_FALSE(model.Arranged());
  EXPECT_EQ(model.ListRowCount(), 7);
  EXPECT_EQ(arranger.CountText(), QString());
}

TEST_F(ArrangedList, RequestsDuringALoadWaitForItsEndAndANewTableForgetsThem) {
  // Ids 0 to 4 hold the values 10 down to 6.
  for (int i = 0; i < 5; ++i) Append(store, i, int64_t{10 - i});
  Show();
  // Refresh(true) marks a load as running, so the sort and filter requested next are held and the
  // list stays unarranged.
  arranger.Refresh(true);
  arranger.CycleSort(1);
  arranger.SetFilter(QStringLiteral("1"), 0);
  EXPECT_TRUE(arranger.Working());
  QTest::qWait(50);
  EXPECT_FALSE(model.Arranged());
  EXPECT_EQ(arranger.CountText(), QStringLiteral("Sorting and filtering wait for the load to end"));

  Append(store, 5, int64_t{0});  // still arriving
  Show();
  // Refresh(false) ends the load, and the held requests apply to all six rows, including the one
  // that arrived late. Sorted ascending by value, the order is 5 (0), 4 (6), 3, 2, 1, 0 (10).
  arranger.Refresh(false);
  ASSERT_TRUE(Settle(arranger));
  EXPECT_EQ(Ids(model), std::vector<int>{1});  // every row, filtered on the id column
  arranger.SetFilter({}, -1);
  ASSERT_TRUE(Settle(arranger));
  EXPECT_EQ(Ids(model), (std::vector<int>{5, 4, 3, 2, 1, 0}));

  // After the rows are emptied, Refresh(false) forgets the sort, so the new rows show in the
  // list's own order.
  model.DeleteAllRows();
  arranger.Refresh(false);
  EXPECT_EQ(arranger.SortColumn(), -1);
  Append(store, 0, int64_t{1});
  Append(store, 1, int64_t{0});
  Show();
  EXPECT_EQ(Ids(model), (std::vector<int>{0, 1}));
}

// 100,000 rows of mixed values under the model checker: the sorted list is in
// order and stable, and filters agree with a direct count, also as the text grows
// (where only the previous matches are looked at).
TEST_F(ArrangedList, AHundredThousandRowsSortAndFilterUnderTheModelChecker) {
  constexpr int kRows = 100'000;
  // Every fifth row is a NULL. The others are integers 0 to 999, reals in quarters, texts "Name n"
  // or "name n" with n below 977, and one-byte blobs of 0 to 6.
  for (int i = 0; i < kRows; ++i) {
    switch (i % 5) {
      case 0: Append(store, i, std::monostate{}); break;
      case 1: Append(store, i, int64_t{(i * 7919) % 1000}); break;
      case 2: Append(store, i, (i % 2000) / 4.0); break;
      case 3: Append(store, i, std::string(i % 2 ? "Name " : "name ") + std::to_string(i % 977)); break;
      default: Append(store, i, Blob{std::string(1, static_cast<char>(i % 7))}); break;
    }
  }
  Show();
  ASSERT_EQ(model.ListRowCount(), kRows);
  std::vector<int> own_position(kRows);
  // Maps each delivered index to its list row before sorting, for the stability check below.
  for (int r = 0; r < kRows; ++r) own_position[static_cast<size_t>(model.DeliveredIndexOf(r))] = r;

  arranger.CycleSort(1);
  ASSERT_TRUE(Settle(arranger));
  ASSERT_EQ(model.ListRowCount(), kRows);
  // Ranks the classes in the sort's order: NULL, numbers, text, blob. Every row here has a value.
  const auto rank = [&](int row) {
    switch (model.CellType(row, 1)) {
      case ValueType::Null: return 1;
      case ValueType::Integer:
      case ValueType::Real: return 2;
      case ValueType::Text: return 3;
      case ValueType::Blob: return 4;
      default: return 0;
    }
  };
  const auto number = [&](int row) { return QString::fromStdU16String(model.CellText(row, 1)).toDouble(); };
  // Blob bytes are read from the store, as the display text does not hold them.
  const auto bytes = [&](int row) { return store.DeliveredValue(model.DeliveredIndexOf(row), 1).bytes; };
  // Each adjacent pair must not go down in class, and within a class must not go down in value.
  // Equal values must keep the rows' order from before the sort.
  for (int r = 1; r < kRows; ++r) {
    const int a = rank(r - 1), b = rank(r);
    ASSERT_LE(a, b) << r;
    if (a != b) continue;
    int order = 0;
    if (a == 2) order = number(r - 1) < number(r) ? -1 : number(r - 1) > number(r) ? 1 : 0;
    if (a == 3) order = model.CellText(r - 1, 1).compare(model.CellText(r, 1));
    if (a == 4) order = bytes(r - 1).compare(bytes(r));
    ASSERT_LE(order, 0) << r;
    if (order == 0)
      ASSERT_LT(own_position[static_cast<size_t>(model.DeliveredIndexOf(r - 1))],
                own_position[static_cast<size_t>(model.DeliveredIndexOf(r))])
          << "equal values keep the list's order, row " << r;
  }

  // Filters on the sorted list: matches counted directly, shown in sorted order.
  const auto count_matching = [&](const QString& needle) {
    int count = 0;
    for (int i = 0; i < kRows; ++i) {
      CString text;
      for (int c = 0; c < 2; ++c) {
        text = store.DeliveredRow(i)[static_cast<size_t>(c)];
        if (ToQString(text).contains(needle, Qt::CaseInsensitive)) {
          ++count;
          break;
        }
      }
    }
    return count;
  };
  // "NAME 1", "name 12" and "name 123" each extend the previous text, so each filter looks only at
  // the previous matches; "99" does not extend it.
  for (const QString needle : {QStringLiteral("NAME 1"), QStringLiteral("name 12"), QStringLiteral("name 123"),
                               QStringLiteral("99")}) {
    arranger.SetFilter(needle, -1);
    ASSERT_TRUE(Settle(arranger));
    const int expected = count_matching(needle);
    ASSERT_EQ(model.ListRowCount(), expected) << needle.toStdString();
    // The expected count text groups digits as the default locale does.
    QLocale grouped;
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    EXPECT_EQ(arranger.CountText(), QStringLiteral("%1 of %2 rows").arg(grouped.toString(expected), grouped.toString(kRows)));
    // The filtered rows keep the sorted order of the classes.
    for (int r = 1; r < model.ListRowCount(); ++r) ASSERT_LE(rank(r - 1), rank(r)) << needle.toStdString();
  }
  arranger.SetFilter({}, -1);
  ASSERT_TRUE(Settle(arranger));
  EXPECT_EQ(model.ListRowCount(), kRows);
  // Two more clicks go descending, then back to the list's own order, where list row 1 is the
  // newest delivered row, kRows - 1.
  arranger.CycleSort(1);
  arranger.CycleSort(1);
  ASSERT_TRUE(Settle(arranger));
  EXPECT_FALSE(model.Arranged());
  EXPECT_EQ(model.DeliveredIndexOf(1), kRows - 1);
}

TEST(RecordSearchBar, TypingIsDebouncedAndEscClearsAtOnce) {
  RowStore store;
  RecordListModel model(store);
  model.InsertColumn(0, u"alpha");
  model.InsertColumn(1, u"beta");
  RecordSearchBar bar;
  bar.FollowHeadings(&model);
  // The box holds an entry for all columns, then one per heading, so box index 2 is column 1.
  EXPECT_EQ(bar.ColumnBox()->count(), 3);  // All columns, alpha, beta
  std::vector<std::pair<QString, int>> seen;
  QObject::connect(&bar, &RecordSearchBar::FilterChanged, [&](const QString& text, int column) {
    seen.emplace_back(text, column);
  });
  bar.show();
  QTest::keyClicks(bar.Field(), QStringLiteral("abc"));
  // Typing emits nothing at once. FilterChanged arrives later, once for the whole "abc", with
  // column -1.
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, 2000));
  EXPECT_EQ(seen, (std::vector<std::pair<QString, int>>{{"abc", -1}}));
  bar.ColumnBox()->setCurrentIndex(2);
  // Esc emits at once an empty text with the chosen column and empties the field.
  QTest::keyClick(bar.Field(), Qt::Key_Escape);
  EXPECT_EQ(seen.back(), (std::pair<QString, int>{"", 1}));
  EXPECT_EQ(bar.Field()->text(), QString());
}

}  // namespace
