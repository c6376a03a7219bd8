// Load and the rows worker through the controller, over a catalog the test chooses:
// table keys into columns and LoadRows arguments, captions, clicks on the root and
// the groups, and the stored SQL of indexes, views and triggers.
#include <algorithm>

#include "catalog/catalog_entries.h"
#include "tests/support/table_key.h"
#include "tests/support/controller_harness.h"

namespace {

using namespace testing_support;

// An opened file whose parser is the stand-in, with objects the test adds.
class LoadTest : public ::testing::Test, public StandInSession {
 protected:
  // The file is opened before InstallStandIn, and every test then sets parser_ (its tables,
  // catalog and rows_to_deliver) before clicking, since each click is expected to reach that
  // parser.
  void SetUp() override {
    OpenFile();
    InstallStandIn();
  }

  // Lines written since `from` lines had been written.
  std::vector<CString> LinesSince(size_t from) const {
    // Copies the log from position `from` to the end. Tests take `from` as the log's size just
    // before a click, so with 5 lines before and 7 after, the result is that click's 2 lines;
    // `from` must not exceed the current size.
    const auto lines = host_.LogLines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
  }

  // Each operation, whatever it loaded, must end with the controller's Busy counter back at 0 and
  // the progress bar hidden.
  void ExpectIdleAndBarHidden() const {
    EXPECT_EQ(controller_.process().Busy.load(), 0);
    EXPECT_FALSE(host_.ProgressVisible());
  }
};

// --- tables -------------------------------------------------------------------------

struct TableKeyCase {
  const char* name;
  // The catalog's key for one table: its name, '+', headings separated by '~', then '#' and the
  // root page, as in "t+a~b< P.K >~#7".
  CString key;
  // Column headings the list should show, in order; their count is also the expected ColumnCount
  // and the column count passed to LoadRows.
  std::vector<CString> headings;
  uint32_t root_page;
  // In the cases below this is the key column's position plus 10 (b at 1 gives 11, c200 gives
  // 210), and 0 when no heading carries the "< P.K >" mark.
  int32_t key_marker;
  CString table_name;
};
// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const TableKeyCase& c, std::ostream* os) { *os << c.name; }

class TableKeyLoadTest : public LoadTest, public ::testing::WithParamInterface<TableKeyCase> {};

TEST_P(TableKeyLoadTest, KeyBecomesColumnsAndLoadRowsArguments) {
  const TableKeyCase& c = GetParam();
  // The case's key is the second table, behind another one, and the object is added with index 1,
  // so the click must pick the table by catalog position; the tree text "shown name" matches no
  // key, so table_name can only come from the key.
  parser_->SetTables({u"other+x~#9", c.key});
  const TreeItem item = AddObject(kTablesGroup, u"shown name", 1);

  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);

  EXPECT_EQ(host_.Columns(), c.headings);
  EXPECT_EQ(controller_.process().ColumnCount.load(), static_cast<int32_t>(c.headings.size()));
  // One click makes exactly one LoadRows call, so calls[0] is this click's.
  ASSERT_EQ(parser_->calls.size(), 1u);
  const StandInParser::LoadCall& call = parser_->calls[0];
  EXPECT_EQ(call.root_page, c.root_page);
  EXPECT_EQ(call.column_count, static_cast<int32_t>(c.headings.size()));
  EXPECT_EQ(call.key_marker, c.key_marker);
  EXPECT_EQ(call.table_name, c.table_name);
  // A table with rows to load shows the record list and hides the SQL text pane.
  EXPECT_TRUE(host_.RecordListVisible());
  EXPECT_FALSE(host_.SqlTextVisible());
  ExpectIdleAndBarHidden();
}

// Key of table "wide" with columns c0, c1, ...; only the key column gets the builder's 1 flag, and
// Finish(12) gives root page 12, which both wide cases expect.
CString WideKey(int columns, int key_column) {
  TableKeyBuilder builder(u"wide");
  for (int i = 0; i < columns; ++i)
    builder.AddColumn(u"c" + platform::ToDecimal(i), i == key_column ? 1 : 0);
  return builder.Finish(12);
}

// Expected headings for WideKey: the same c0, c1, ... names, with "< P.K >" appended to the key
// column only, as in "b< P.K >" of the hand-written key.
std::vector<CString> WideHeadings(int columns, int key_column) {
  std::vector<CString> headings;
  for (int i = 0; i < columns; ++i)
    headings.push_back(u"c" + platform::ToDecimal(i) + (i == key_column ? u"< P.K >" : u""));
  return headings;
}

// Table and column names holding '+', '#' and '~', the characters that separate a key; the case
// expects "a+b#c" and "x~y" back intact, with root page 4.
CString KeyWithAwkwardNames() {
  TableKeyBuilder builder(u"a+b#c");
  builder.AddColumn(u"x~y");
  return builder.Finish(4);
}

// Worked markers: 300 columns is past 255, and key column 118 plus 10 gives 128, one past the
// largest signed 8-bit value; both must reach the columns and LoadRows unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, TableKeyLoadTest,
    ::testing::Values(
        TableKeyCase{"KeyColumnSecond", u"t+a~b< P.K >~#7", {u"a", u"b< P.K >"}, 7, 11, u"t"},
        TableKeyCase{"NoColumns", u"t+#3", {}, 3, 0, u"t"},
        TableKeyCase{"EmptyHeadingsStillMakeColumns", u"t+~~#5", {u"", u""}, 5, 0, u"t"},
        // Beyond what 8-bit arguments could describe.
        TableKeyCase{"ThreeHundredColumns", WideKey(300, 200), WideHeadings(300, 200), 12, 210,
                     u"wide"},
        TableKeyCase{"KeyColumnPast117", WideKey(120, 118), WideHeadings(120, 118), 12, 128,
                     u"wide"},
        TableKeyCase{"NamesWithSeparators", KeyWithAwkwardNames(), {u"x~y"}, 4, 0, u"a+b#c"}),
    [](const auto& info) { return std::string(info.param.name); });

// The catalog holds one table, so index 1 is past its end and -7 is negative. Neither may call
// LoadRows, yet the click still sets the caption and writes the completion line.
TEST_F(LoadTest, TableOutsideTheCatalogLoadsNothingButCompletes) {
  parser_->SetTables({u"t+a~#2"});
  const TreeItem past_end = AddObject(kTablesGroup, u"past", 1);
  const TreeItem negative = AddObject(kTablesGroup, u"negative", -7);

  for (TreeItem item : {past_end, negative}) {
    const size_t lines = host_.LogLines().size();
    ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
    EXPECT_TRUE(parser_->calls.empty());
    EXPECT_TRUE(host_.Columns().empty());
    EXPECT_EQ(host_.Caption(), host_.Node(item).text);
    EXPECT_EQ(LinesSince(lines).back(), u"Scanning process completed for folder: " + host_.Node(item).text);
    ExpectIdleAndBarHidden();
  }
}

// Loads of 25, 0 and 1 rows in turn. The caption is the node text followed by "[count]", so "t "
// becomes "t [25]"; after a zero load it is back to the bare "t ".
TEST_F(LoadTest, CaptionCountsTheLoadedRows) {
  parser_->SetTables({u"t+a~b~#2"});
  const TreeItem item = AddObject(kTablesGroup, u"t ", 0);

  for (int64_t rows : {25, 0, 1}) {
    parser_->rows_to_deliver = rows;
    const size_t lines = host_.LogLines().size();
    ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);
    EXPECT_EQ(host_.RowCount(), rows);
    EXPECT_EQ(host_.Caption(), rows > 0 ? u"t [" + platform::ToDecimal(rows) + u"]" : CString(u"t "));
    // Each click writes exactly these two lines, with the node text inserted as it is, trailing
    // space included.
    EXPECT_EQ(LinesSince(lines), (std::vector<CString>{u"Please wait while t  folder is scanning.",
                                                       u"Scanning process completed for folder: t "}));
    // The columns of the load before are gone; this load's two are there.
    EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"a", u"b"}));
    EXPECT_EQ(host_.Session().LastLoadedItem, item);
    ExpectIdleAndBarHidden();
  }
}

// Marks `table` virtual, of module `module`, with `statement`.
CatalogTable& MakeVirtual(CatalogTable& table, const CString& module, const CString& statement) {
  // Changes the catalog entry in place and hands back the same reference, so the caller can later
  // compare the shown SQL with the stored statement.
  table.is_virtual = true;
  table.module = module;
  table.statement = statement;
  return table;
}

TEST_F(LoadTest, VirtualTableShowsItsStatementAndLoadsNothing) {
  // Table v has no headings ("v+#0"), so as a virtual table it has nothing to load and only its
  // statement is shown.
  parser_->SetTables({u"t+a~b~#2", u"v+#0"});
  const CatalogTable& virtual_table = MakeVirtual(parser_->catalog.tables[1], u"csv",
                                                  u"CREATE VIRTUAL TABLE v USING csv(filename='v.csv')");
  // A table is on show first, so the click has columns and rows to clear.
  parser_->rows_to_deliver = 3;
  ASSERT_EQ(ClickAndWait(host_, controller_, AddObject(kTablesGroup, u" t", 0)), 1);
  ASSERT_EQ(host_.RowCount(), 3);
  const TreeItem item = AddObject(kTablesGroup, u" v", 1);
  const size_t lines = host_.LogLines().size();

  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);

  EXPECT_EQ(parser_->calls.size(), 1u);  // only the ordinary table's load
  EXPECT_EQ(host_.SqlText(), virtual_table.statement);
  EXPECT_TRUE(host_.SqlTextVisible());
  EXPECT_FALSE(host_.RecordListVisible());
  // The three columns and rows of the table shown before are cleared, and the caption carries no
  // row count.
  EXPECT_TRUE(host_.Columns().empty());
  EXPECT_EQ(host_.RowCount(), 0);
  EXPECT_EQ(host_.Caption(), u" v");
  EXPECT_EQ(LinesSince(lines).back(), u"Scanning process completed for folder:  v");
  ExpectIdleAndBarHidden();
}

TEST_F(LoadTest, VirtualTableWithKnownColumnsListsTheRowsItsShadowTablesGive) {
  // A virtual table whose key names columns (title, body) loads like an ordinary one: one LoadRows
  // call, and the caption " v[2]" built from the node text " v" and the 2 rows.
  parser_->SetTables({u"v+title~body~#0"});
  MakeVirtual(parser_->catalog.tables[0], u"fts5", u"CREATE VIRTUAL TABLE v USING fts5(title, body)");
  parser_->rows_to_deliver = 2;

  ASSERT_EQ(ClickAndWait(host_, controller_, AddObject(kTablesGroup, u" v", 0)), 1);

  EXPECT_EQ(parser_->calls.size(), 1u);
  EXPECT_TRUE(host_.RecordListVisible());
  EXPECT_EQ(host_.Columns(), (std::vector<CString>{u"title", u"body"}));
  EXPECT_EQ(host_.RowCount(), 2);
  EXPECT_EQ(host_.Caption(), u" v[2]");
  ExpectIdleAndBarHidden();
}

// --- the root and the groups ----------------------------------------------------------

class FixedItemClickTest : public LoadTest, public ::testing::WithParamInterface<int> {};

// Clicking the root or a group after a table is shown: the list empties and hides, and the SQL
// pane shows with no text. No LoadRows call is added, and only the "Please wait" line is written,
// with no completion line.
TEST_P(FixedItemClickTest, EndsAtOnceWithTheListHiddenAndNoCompletionLine) {
  // A table is on show first, so the click has columns and rows to clear.
  parser_->SetTables({u"t+a~b~#2"});
  parser_->rows_to_deliver = 4;
  ASSERT_EQ(ClickAndWait(host_, controller_, AddObject(kTablesGroup, u"t", 0)), 1);
  ASSERT_EQ(host_.RowCount(), 4);
  // -1 picks the tree's top item; other values index Session().GroupItems, so the group constants
  // serve as positions in that array.
  const int which = GetParam();  // -1 the root, else a group
  const TreeItem item = which < 0 ? host_.TopLevelItems().at(0)
                                  : host_.Session().GroupItems[static_cast<size_t>(which)];
  const size_t lines = host_.LogLines().size();

  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);

  EXPECT_EQ(host_.Caption(), host_.Node(item).text);
  EXPECT_EQ(LinesSince(lines),
            std::vector<CString>{u"Please wait while " + host_.Node(item).text + u" folder is scanning."});
  EXPECT_EQ(parser_->calls.size(), 1u);
  EXPECT_TRUE(host_.Columns().empty());
  EXPECT_EQ(host_.RowCount(), 0);
  EXPECT_FALSE(host_.RecordListVisible());
  EXPECT_TRUE(host_.SqlTextVisible());
  EXPECT_TRUE(host_.SqlText().empty());
  ExpectIdleAndBarHidden();
}

INSTANTIATE_TEST_SUITE_P(Items, FixedItemClickTest,
                         ::testing::Values(-1, kTablesGroup, kIndexesGroup, kViewsGroup, kTriggersGroup),
                         [](const auto& info) -> std::string {
                           const int which = info.param;
                           if (which == kTablesGroup) return "TablesGroup";
                           if (which == kIndexesGroup) return "IndexesGroup";
                           if (which == kViewsGroup) return "ViewsGroup";
                           if (which == kTriggersGroup) return "TriggersGroup";
                           return "Root";
                         });

// --- indexes, views, triggers -------------------------------------------------------------

struct SqlCase {
  const char* name;
  int group;
  // Position in the group's catalog list; a negative position or one past the end gives empty SQL
  // text.
  int32_t index;
  bool utf16;             // the parser's text flags
  bool utf16_big_endian;
  CString expected;
  // A later Browse leaves other flags in the application's settings: the open
  // parser's catalog still decides.
  bool settings_changed_after_open = false;
};
void PrintTo(const SqlCase& c, std::ostream* os) { *os << c.name; }

class ObjectSqlTest : public LoadTest, public ::testing::WithParamInterface<SqlCase> {};

TEST_P(ObjectSqlTest, ShowsTheStoredTextOfTheOpenParsersCatalog) {
  const SqlCase& c = GetParam();
  // UTF-8 is set only when neither UTF-16 flag is, so each case has exactly one text flag on.
  parser_->TextIsUtf8 = !c.utf16 && !c.utf16_big_endian;
  parser_->TextIsUtf16 = c.utf16;
  parser_->TextIsUtf16BigEndian = c.utf16_big_endian;
  // The catalog keeps each statement as the reader decodes the file's texts: UTF-8
  // through the display rule, UTF-16 as it is; both up to a zero.
  DatabaseCatalog& catalog = parser_->catalog;
  catalog = {};  // without the stand-in's canary
  // Fills the catalog with any number of index statements, one view and one trigger. The UTF-8
  // branch adds two indexes and the UTF-16 branch one, which the past-the-list cases count on.
  auto add = [&catalog](auto index, auto view, auto trigger) {
    for (const auto& statement : index) catalog.indexes.emplace_back().statement = StatementText(statement);
    catalog.views.emplace_back().statement = StatementText(view);
    catalog.triggers.emplace_back().statement = StatementText(trigger);
  };
  // The trigger's string_view holds 22 units: "CREATE TRIGGER wr" is 17, then a zero and "tail",
  // so the expected text stops at 17.
  if (c.utf16 || c.utf16_big_endian) {
    add(std::vector<std::u16string_view>{u"CREATE INDEX wi ON t(a)"},
        std::u16string_view(u"CREATE VIEW wv AS SELECT '\u00C5'"),
        std::u16string_view(u"CREATE TRIGGER wr\0tail", 22));
  } else {
    // The second index is 27 bytes: 22 of text, a zero and "tail". The view's literal is split
    // after \x9F because an 'e' right after it would be read as part of the hex escape. The
    // trigger's lone 0xE9 byte is not valid UTF-8, and its case expects U+00E9.
    add(std::vector<std::string_view>{"CREATE INDEX i ON t(a)",
                                      std::string_view("CREATE INDEX j ON t(b)\0tail", 27)},
        std::string_view("CREATE VIEW v AS SELECT 'Gr\xC3\xBC\xC3\x9F" "e'"),
        std::string_view("CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT 'caf\xE9'; END"));
  }
  // Flipping the application's flags after the open must not change the result; these cases expect
  // the same text as their unflipped twins.
  if (c.settings_changed_after_open) {
    app_settings_.TextIsUtf8 = !app_settings_.TextIsUtf8;
    app_settings_.TextIsUtf16 = !app_settings_.TextIsUtf16;
  }
  const TreeItem item = AddObject(c.group, u"obj", c.index);
  const size_t lines = host_.LogLines().size();

  ASSERT_EQ(ClickAndWait(host_, controller_, item), 1);

  EXPECT_EQ(host_.SqlText(), c.expected);
  EXPECT_TRUE(host_.SqlTextVisible());
  EXPECT_FALSE(host_.RecordListVisible());
  EXPECT_EQ(host_.Caption(), u"obj");
  EXPECT_EQ(LinesSince(lines).back(), u"Scanning process completed for folder: obj");
  ExpectIdleAndBarHidden();
}

// The UTF-8 catalog has two indexes, so index 2 is past the list; the UTF-16 one has one trigger,
// so index 1 is past it.
INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectSqlTest,
    ::testing::Values(
        SqlCase{"Index", kIndexesGroup, 0, false, false, u"CREATE INDEX i ON t(a)"},
        SqlCase{"IndexUpToItsZero", kIndexesGroup, 1, false, false, u"CREATE INDEX j ON t(b)"},
        SqlCase{"ViewInUtf8", kViewsGroup, 0, false, false, u"CREATE VIEW v AS SELECT 'Gr\u00FC\u00DFe'"},
        SqlCase{"TriggerInASingleByteCodePage", kTriggersGroup, 0, false, false,
                u"CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT 'caf\u00E9'; END"},
        SqlCase{"IndexOfUtf16File", kIndexesGroup, 0, true, false, u"CREATE INDEX wi ON t(a)"},
        SqlCase{"ViewOfBigEndianUtf16File", kViewsGroup, 0, false, true,
                u"CREATE VIEW wv AS SELECT '\u00C5'"},
        SqlCase{"TriggerOfUtf16FileUpToItsZero", kTriggersGroup, 0, true, false, u"CREATE TRIGGER wr"},
        SqlCase{"IndexPastTheList", kIndexesGroup, 2, false, false, u""},
        SqlCase{"NegativeIndex", kViewsGroup, -1, false, false, u""},
        SqlCase{"WideIndexPastTheList", kTriggersGroup, 1, true, false, u""},
        SqlCase{"Utf8ListAfterABrowseChangedTheSettings", kViewsGroup, 0, false, false,
                u"CREATE VIEW v AS SELECT 'Gr\u00FC\u00DFe'", true},
        SqlCase{"Utf16ListAfterABrowseChangedTheSettings", kIndexesGroup, 0, true, false,
                u"CREATE INDEX wi ON t(a)", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
