// The open both faces share and its typed list of objects: kinds in the tree's
// order, the name as stored beside the name the engine knows, the references into
// the catalog and to the recovered sets, and the lookups by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "session/database_session.h"
#include "tests/support/format2_builder.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Sqlite;
using testing_support::TempDir;

// `utf8`: the text encoding confirmed as the probe confirms it for a UTF-8 file.
std::unique_ptr<DatabaseSession> OpenAndParse(const std::filesystem::path& file, int64_t page_size,
                                              int32_t format = 2, bool utf8 = false) {
  // EXPECT does not stop the helper, so a failed step is reported and the session is still
  // returned for later checks.
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  settings.FormatVersion = format;
  settings.TextIsUtf8 = utf8;
  settings.PageSize = page_size;
  auto session = std::make_unique<DatabaseSession>();
  session->TakeSettings(settings);
  std::vector<CString> notes;
  EXPECT_EQ(session->OpenSource(notes), SourceOutcome::Opened);
  EXPECT_TRUE(session->CreateParser());
  ReadMonitor monitor;
  // A fresh monitor is enough here: the parse only needs somewhere to report.
  EXPECT_EQ(session->Parse(monitor), ParseOutcome::Read);
  return session;
}

struct Expected {
  ObjectKind kind;
  std::u16string name;
  std::u16string engine_name;
  bool one_per_name;
};

// The statement's catalog entry named as the object says, for every live kind.
CString CatalogNameOf(const DatabaseCatalog& catalog, const SessionObject& object) {
  // object.catalog is checked non-negative before this is called. .at() then throws on a bad
  // index, failing the test instead of reading past the end.
  const auto at = static_cast<size_t>(object.catalog);
  switch (object.kind) {
    case ObjectKind::Table: return catalog.tables.at(at).name;
    case ObjectKind::Index: return catalog.indexes.at(at).name;
    case ObjectKind::View: return catalog.views.at(at).name;
    case ObjectKind::Trigger: return catalog.triggers.at(at).name;
    // Recovered sets and lost-and-found have no live catalog entry, so they get an empty name.
    default: return {};
  }
}

struct EncodingCase {
  const char* label;
  const char* pragma;
  bool utf16;
};

class SessionObjectsTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(SessionObjectsTest, LiveObjectsAreTypedAndReferToTheirCatalogEntries) {
  TempDir dir;
  const auto file = dir / "o.db";
  Sqlite(file, std::string(GetParam().pragma) +
                   "CREATE TABLE \"b t\" (x INTEGER PRIMARY KEY, y);"
                   "CREATE TABLE a(p, q);"
                   "CREATE INDEX i2 ON a(p, q);"
                   "CREATE VIEW v AS SELECT p FROM a;"
                   "CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1; END;");
  const auto session = OpenAndParse(file, 4096);
  const std::vector<SessionObject> objects = session->Objects();

  // UTF-16 files list one table, view and trigger per statement, the last first;
  // indexes, and every kind of a UTF-8 file, one per name in statement order.
  const bool utf16 = GetParam().utf16;
  // A name as stored keeps its surrounding spaces and quotes; the engine name is bare.
  const Expected quoted_table = {ObjectKind::Table, u" \"b t\" ", u"b t", !utf16};
  const Expected plain_table = {ObjectKind::Table, u" a", u"a", !utf16};
  const std::vector<Expected> expected = {
      utf16 ? plain_table : quoted_table,
      utf16 ? quoted_table : plain_table,
      {ObjectKind::Index, u" i2 ON a", u"i2", true},
      {ObjectKind::View, u" v", u"v", !utf16},
      {ObjectKind::Trigger, u"tr", u"tr", !utf16},
  };
  ASSERT_EQ(objects.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(platform::Utf16ToUtf8(expected[i].name));
    const SessionObject& object = objects[i];
    EXPECT_EQ(object.kind, expected[i].kind);
    EXPECT_EQ(object.name, expected[i].name);
    EXPECT_EQ(object.engine_name, expected[i].engine_name);
    EXPECT_EQ(object.one_per_name, expected[i].one_per_name);
    ASSERT_GE(object.catalog, 0);
    EXPECT_EQ(CatalogNameOf(session->catalog(), object), expected[i].engine_name);
    ASSERT_FALSE(object.entries.empty());
    // entries lists every catalog entry of the object, and entry is the first of them.
    EXPECT_EQ(object.entries.front(), object.entry);
  }
  // The two-column index is one catalog entry, the object's only one.
  EXPECT_EQ(objects[2].entries, std::vector<int32_t>{0});

  // Lookups take the stored name trimmed, the quoted name bare, or the engine's.
  const CatalogTable* quoted = session->FindTable(u"b t");
  ASSERT_NE(quoted, nullptr);
  EXPECT_EQ(quoted->name, u"b t");
  EXPECT_EQ(session->FindTable(u"\"b t\""), quoted);
  EXPECT_EQ(session->FindTable(u"nothing"), nullptr);
  const std::optional<CString> view_sql = session->FindObjectSql(ObjectKind::View, u"v");
  ASSERT_TRUE(view_sql.has_value());
  EXPECT_NE(view_sql->find(u"CREATE VIEW v"), CString::npos);
  // Index SQL is found under the stored name with its ON clause. Table "a" is not found this way,
  // and a view's name does not match under the trigger kind.
  EXPECT_TRUE(session->FindObjectSql(ObjectKind::Index, u"i2 ON a").has_value());
  EXPECT_FALSE(session->FindObjectSql(ObjectKind::Table, u"a").has_value());
  EXPECT_FALSE(session->FindObjectSql(ObjectKind::Trigger, u"v").has_value());
}

// The same schema is checked in a UTF-8 file and a UTF-16le file.
INSTANTIATE_TEST_SUITE_P(Encodings, SessionObjectsTest,
                         testing::Values(EncodingCase{"Utf8", "", false},
                                         EncodingCase{"Utf16", "PRAGMA encoding='UTF-16le';", true}),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                           return std::string(info.param.label);
                         });

TEST(SessionObjects, RecoveredSetsFollowTheirTableAndLostAndFoundComesLast) {
  TempDir dir;
  const auto file = dir / "d.db";
  // With secure_delete off, deleted content stays in the file. 1 KiB pages spread the 200 rows
  // over many pages. Deleting every fourth id (50 rows) leaves records for the scan to find.
  Sqlite(file,
         "PRAGMA secure_delete=0; PRAGMA page_size=1024;"
         "CREATE TABLE first(a);"
         "CREATE TABLE c(id INTEGER PRIMARY KEY, name TEXT);"
         "CREATE INDEX ci ON c(name);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200)"
         " INSERT INTO c SELECT i, 'name ' || i FROM n;"
         "DELETE FROM c WHERE id % 4 = 0;");
  const auto session = OpenAndParse(file, 1024);
  // Before the scan there is nothing recovered to list.
  for (const SessionObject& object : session->Objects())
    EXPECT_TRUE(object.kind != ObjectKind::RecoveredRows && object.kind != ObjectKind::LostAndFound);

  ReadMonitor monitor;
  session->ScanForRecoverable(monitor);
  const RecoveredData* recovered = session->recovered();
  ASSERT_NE(recovered, nullptr);
  // The only recovered set found is the one for c.
  ASSERT_EQ(recovered->tables.size(), 1u);
  // A second scan keeps what the first found.
  session->ScanForRecoverable(monitor);
  EXPECT_EQ(session->recovered(), recovered);

  const std::vector<SessionObject> objects = session->Objects();
  std::vector<ObjectKind> kinds;
  for (const SessionObject& object : objects) kinds.push_back(object.kind);
  const size_t lost = recovered->lost_and_found.size();
  // Expected order: the live tables, c's recovered set right after c's table, the index, and then
  // any lost-and-found sets.
  std::vector<ObjectKind> expected = {ObjectKind::Table, ObjectKind::Table,
                                      ObjectKind::RecoveredRows, ObjectKind::Index};
  expected.insert(expected.end(), lost, ObjectKind::LostAndFound);
  EXPECT_EQ(kinds, expected);
  const SessionObject& set = objects[2];
  EXPECT_EQ(set.name, u"c");
  EXPECT_EQ(set.entry, 0);
  const CatalogTable* table = session->FindTable(u"c");
  ASSERT_NE(table, nullptr);
  // The set's catalog field points at c's catalog entry, and ForTable maps that entry back to the
  // first recovered set.
  EXPECT_EQ(set.catalog, static_cast<int32_t>(session->IndexOf(*table)));
  EXPECT_EQ(recovered->ForTable(session->IndexOf(*table)), &recovered->tables[0]);
  // Lost-and-found objects take entries 0, 1, ... in order, starting at objects[4].
  for (size_t i = 0; i < lost; ++i) EXPECT_EQ(objects[4 + i].entry, static_cast<int32_t>(i));
}

TEST(SessionOpen, SaysWhyAnOpenCannotGoOn) {
  TempDir dir;
  const auto file = dir / "s.db";
  Sqlite(file, "CREATE TABLE t(a);");
  struct Case {
    const char* label;
    std::filesystem::path path;
    int64_t page_size;
    int32_t format;
    SourceOutcome outcome;
    bool parser;
  };
  // Expected: a missing file reports FileLocked and leaves no ByteSource. Page size 0 reports
  // NoPageSize. Format 0 opens but gets no parser.
  const Case cases[] = {
      {"missing file", dir / "none.db", 4096, 2, SourceOutcome::FileLocked, true},
      {"no page size", file, 0, 2, SourceOutcome::NoPageSize, true},
      {"unknown format", file, 4096, 0, SourceOutcome::Opened, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FileSettings settings;
    settings.DatabasePath = platform::Utf8ToUtf16(c.path.string());
    settings.FormatVersion = c.format;
    settings.PageSize = c.page_size;
    DatabaseSession session;
    session.TakeSettings(settings);
    std::vector<CString> notes;
    EXPECT_EQ(session.OpenSource(notes), c.outcome);
    // A byte source exists unless the outcome is FileLocked.
    EXPECT_EQ(session.ByteSource != nullptr, c.outcome != SourceOutcome::FileLocked);
    EXPECT_EQ(session.CreateParser(), c.parser);
    // Nothing was parsed, so every case lists no objects.
    EXPECT_TRUE(session.Objects().empty());
  }
}

// What one load reports and delivers, in order.
class LoadRecord : public ReadMonitor, public RowSink {
 public:
  // Progress calls, notes and rows are all recorded as text in one list, so their order can be
  // compared.
  void SetProgressRange(uint64_t upper) override { events.push_back("range " + std::to_string(upper)); }
  void SetProgressPosition(uint64_t at) override { events.push_back("at " + std::to_string(at)); }
  void Note(const CString& line) override { events.push_back("note " + platform::Utf16ToUtf8(line)); }
  void Accept(const RecordRow& row) override {
    events.push_back("row of " + std::to_string(row.values.size()) + " values");
  }
  std::vector<std::string> events;
};

// A load counts its rows and reports its progress afresh however many loads went
// before it: nothing of an earlier load is left for a caller to reset.
TEST(SessionRows, ALoadGoesAsTheFirstWhenAnotherWentBefore) {
  TempDir dir;
  const auto rowid = dir / "rowid.db";
  Sqlite(rowid, "CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c');");
  const auto keyed = dir / "keyed.db";
  Sqlite(keyed, "CREATE TABLE t(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
                "INSERT INTO t VALUES ('a',1),('b',2),('c',3);");
  const auto old = dir / "old.db";
  testing_support::V2Image image;
  image.AddPage();
  image.AddPage();
  // Page 2 holds the schema record, which names t with 3, the page its three rows are written to.
  image.WriteBTreePage(2, {{0, testing_support::RowKey(1),
                            testing_support::V2SchemaRecord("table", "t", "t", 3, "CREATE TABLE t (a, b)")}});
  image.WriteBTreePage(3, {{0, testing_support::RowKey(1), testing_support::V2RowRecord({"a", "1"})},
                           {0, testing_support::RowKey(2), testing_support::V2RowRecord({"b", "2"})},
                           {0, testing_support::RowKey(3), testing_support::V2RowRecord({"c", "3"})}});
  testing_support::WriteBytes(old, image.Image());

  struct Case {
    const char* label;
    std::filesystem::path file;
    int32_t format;
    int64_t page_size;
  };
  // A rowid table, a WITHOUT ROWID table and a hand-built format 2.1 file, each with the same
  // three rows.
  const Case cases[] = {
      {"rowid table", rowid, 2, 4096},
      {"WITHOUT ROWID table", keyed, 2, 4096},
      {"format 2.1 table", old, 1, testing_support::V2Image::kPageSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto session = OpenAndParse(c.file, c.page_size, c.format, true);
    const CatalogTable* table = session->FindTable(u"t");
    ASSERT_NE(table, nullptr);
    LoadRecord first;
    LoadRecord second;
    for (LoadRecord* load : {&first, &second}) {
      // Each load gets its own context from the session, built for that load's recorder.
      ReadContext context = session->ContextFor(*load);
      session->Parser->LoadRows(context, *table, *load);
    }
    // The progress range is the row count, 3, set once in the load.
    EXPECT_EQ(std::count(first.events.begin(), first.events.end(), "range 3"), 1);
    EXPECT_EQ(std::count_if(first.events.begin(), first.events.end(),
                            [](const std::string& event) { return event.starts_with("row of"); }),
              3);
    // The second load's events match the first's exactly, so no count or position carries over
    // between loads.
    EXPECT_EQ(second.events, first.events);
  }
}

}  // namespace
