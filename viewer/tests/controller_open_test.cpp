// Open and the parse worker through the controller: every way a parse can end, the
// tree top it leaves, what a cancelled dialog keeps, what a second Open removes, and
// the close sequence.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/controller_harness.h"

namespace {

using namespace testing_support;

// The success line: expected once in the log, as the log's last line, and as the text of the last
// message box whenever a parser was made.
constexpr char16_t kCompletion[] = u"Scanning process for selected file has been completed successfully.";

// Position of the first transcript line that starts with `prefix`; npos when none.
size_t TranscriptIndex(const std::vector<std::string>& transcript, const std::string& prefix) {
  // rfind(prefix, 0) == 0 tests whether the line starts with prefix. A missing line gives npos,
  // the largest size_t, so an ordering check with it on the left fails.
  for (size_t i = 0; i < transcript.size(); ++i)
    if (transcript[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

// Which parser class the session holds after the parse; None means Session().Parser stays null.
enum class ParserKind { None, Format2, Format3 };

struct ParseOutcomeCase {
  const char* name;
  // Makes the file in `dir` and returns the settings the dialog confirms.
  std::function<FileSettings(const TempDir& dir)> make;
  // The one message box of a failed start: text and caption (no icon); empty when
  // the parse starts.
  std::u16string failure_text;
  std::u16string failure_caption;
  // Whether the tree gets a root with its four groups; false means the tree must stay empty.
  bool tree_top;
  ParserKind parser;
  // Whether Session().ByteSource is set afterwards; a case can have a byte source yet no parser,
  // as NoPageSize does.
  bool byte_source;
  int64_t page_count;  // -1: the file's size over its page size
  bool locked_by_another_program = false;
};
void PrintTo(const ParseOutcomeCase& c, std::ostream* os) { *os << c.name; }

class ParseOutcomeTest : public ::testing::TestWithParam<ParseOutcomeCase> {};

TEST_P(ParseOutcomeTest, EndsIdleWithTheTreeAndMessagesOfItsOutcome) {
  const ParseOutcomeCase& c = GetParam();
  TempDir dir;
  const FileSettings settings = c.make(dir);
  GatedHost host;
  FileSettings app_settings;
  SessionController controller(host, app_settings);
  // For the locked case the test itself opens the file and takes an exclusive lock with LOCK_NB,
  // so the assertion fails at once rather than blocking if the lock is not granted. The descriptor
  // stays open through OpenAndWait.
  int fd = -1;
  if (c.locked_by_another_program) {
    fd = ::open(platform::Utf16ToUtf8(settings.DatabasePath).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }

  OpenAndWait(host, controller, settings);
  // Closing the descriptor releases the lock, and only after the open has finished.
  if (fd >= 0) ::close(fd);

  SessionState& session = host.Session();
  // Whatever the outcome: idle, bar hidden, caption and first line from the path.
  EXPECT_EQ(controller.process().Busy.load(), 0);
  EXPECT_FALSE(host.ProgressVisible());
  EXPECT_EQ(host.Caption(), settings.DatabasePath);
  const auto lines = host.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], settings.DatabasePath + u" File is selected for recovery....");

  const auto messages = host.Messages();
  const auto transcript = host.Transcript();
  // A failed start shows one OK box without an icon, only after the progress bar is hidden, and
  // writes nothing past the first log line.
  if (!c.failure_text.empty()) {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].request.text, c.failure_text);
    EXPECT_EQ(messages[0].request.caption, c.failure_caption);
    EXPECT_EQ(messages[0].request.icon, MessageIcon::None);
    EXPECT_EQ(messages[0].request.buttons, MessageButtons::Ok);
    EXPECT_LT(TranscriptIndex(transcript, "HideProgress"), TranscriptIndex(transcript, "Message"));
    EXPECT_EQ(lines.size(), 1u);
  }

  const bool parsed = c.parser != ParserKind::None;
  // " File is Parsing " and the success line each appear once exactly when a parser was made;
  // FormatNotDetected makes none and writes neither.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), u" File is Parsing "), parsed ? 1 : 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kCompletion), parsed ? 1 : 0);
  if (parsed) {
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().request.text, kCompletion);
    EXPECT_EQ(messages.back().request.caption, kAppCaption);
    EXPECT_EQ(messages.back().request.icon, MessageIcon::Information);
    EXPECT_EQ(lines.back(), kCompletion);
  }
  switch (c.parser) {
    case ParserKind::None: EXPECT_EQ(session.Parser, nullptr); break;
    // dynamic_cast gives null unless the held parser is of that class, so these checks tell the
    // two formats apart.
    case ParserKind::Format2: EXPECT_NE(dynamic_cast<sqlite_ver2*>(session.Parser.get()), nullptr); break;
    case ParserKind::Format3: EXPECT_NE(dynamic_cast<sqlite_ver3*>(session.Parser.get()), nullptr); break;
  }
  if (parsed) {
    // The parser takes its text flags from the settings the dialog confirmed.
    EXPECT_EQ(session.Parser->TextIsUtf8, settings.TextIsUtf8);
    EXPECT_EQ(session.Parser->TextIsUtf16, settings.TextIsUtf16);
  }
  EXPECT_EQ(session.ByteSource != nullptr, c.byte_source);

  const auto top = host.TopLevelItems();
  if (!c.tree_top) {
    EXPECT_TRUE(top.empty());
    return;
  }
  ASSERT_EQ(top.size(), 1u);
  const auto root = host.Node(top[0]);
  EXPECT_EQ(root.text, settings.DatabasePath);
  EXPECT_EQ(root.data, kRootItemData);
  // The root is expanded only after a parse; FormatNotDetected builds the root and groups but
  // leaves it collapsed.
  EXPECT_EQ(root.expanded, parsed);
  ASSERT_EQ(root.children.size(), 4u);
  // Group texts carry two trailing spaces and item data -2 to -5; GroupItems must hold the root's
  // children in this same order.
  const std::pair<std::u16string, int32_t> groups[] = {
      {u"TABLES  ", -2}, {u"INDEXES  ", -3}, {u"VIEWS  ", -4}, {u"TRIGGERS  ", -5}};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(session.GroupItems[g], root.children[g]);
    EXPECT_EQ(host.Node(root.children[g]).text, groups[g].first);
    EXPECT_EQ(host.Node(root.children[g]).data, groups[g].second);
  }
  const int64_t file_size = static_cast<int64_t>(std::filesystem::file_size(
      platform::Utf16ToUtf8(settings.DatabasePath)));
  // With page_count -1 the count is (file size - SignatureOffset) / PageSize, rounded down. For
  // the prefixed file, 1024 + 2 * 4096 + 100 = 9316 bytes gives (9316 - 1024) / 4096 = 2, and the
  // trailing 100 bytes are dropped.
  EXPECT_EQ(session.PageCount,
            c.page_count >= 0 ? c.page_count
                              : (file_size - static_cast<int64_t>(settings.SignatureOffset)) /
                                    settings.PageSize);
}

FileSettings SmallDatabase(const TempDir& dir, const std::string& name) {
  // One table with one row, built by MakeDatabase, which also returns the settings used to open
  // it.
  return MakeDatabase(dir / name, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x');");
}

// A database with 4096-byte pages behind 1024 foreign bytes, with 100 bytes after
// its last page: the page count is the database's own.
FileSettings DatabaseBehindPrefix(const TempDir& dir) {
  // The database is made in plain.db first. Its bytes are then copied behind 1024 filler bytes,
  // followed by 100 zero bytes, into prefixed.bin; plain.db stays for the page-count check.
  const auto plain = dir / "plain.db";
  MakeDatabase(plain, "PRAGMA page_size=4096; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  std::vector<uint8_t> bytes(1024, 0x5A);
  const auto db = ReadBytes(plain);
  bytes.insert(bytes.end(), db.begin(), db.end());
  bytes.insert(bytes.end(), 100, 0);
  WriteBytes(dir / "prefixed.bin", bytes);
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16((dir / "prefixed.bin").string());
  settings.FormatVersion = 2;
  // SignatureOffset tells the parse where the database begins inside the file.
  settings.SignatureOffset = 1024;
  settings.PageSize = 4096;
  settings.TextIsUtf8 = true;
  return settings;
}

const int64_t kPrefixedPages = 2;  // sqlite3 writes the schema page and the table's page

// MissingFile reports the same locked-file box as a real lock. NoPageSize gets a byte source but
// cannot parse. FormatNotDetected shows no failure box, yet builds the tree without a parser.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ParseOutcomeTest,
    ::testing::Values(
        ParseOutcomeCase{"Format3", [](const TempDir& d) { return SmallDatabase(d, "a.db"); },
                         u"", u"", true, ParserKind::Format3, true, -1},
        ParseOutcomeCase{"Format2", [](const TempDir&) { return Format2Settings("basic.db"); },
                         u"", u"", true, ParserKind::Format2, true, -1},
        ParseOutcomeCase{"DatabaseBehindForeignBytes", DatabaseBehindPrefix, u"", u"", true,
                         ParserKind::Format3, true, kPrefixedPages},
        ParseOutcomeCase{"MissingFile",
                         [](const TempDir& d) {
                           FileSettings s = SmallDatabase(d, "a.db");
                           s.DatabasePath += u".gone";
                           return s;
                         },
                         u"The Database file used in another prog", u"File_LOCKED", false,
                         ParserKind::None, false, 0},
        ParseOutcomeCase{"FileLockedByAnotherProgram",
                         [](const TempDir& d) { return SmallDatabase(d, "locked.db"); },
                         u"The Database file used in another prog", u"File_LOCKED", false,
                         ParserKind::None, false, 0, true},
        ParseOutcomeCase{"NoPageSize",
                         [](const TempDir& d) {
                           FileSettings s = SmallDatabase(d, "a.db");
                           s.PageSize = 0;
                           return s;
                         },
                         u"There is an error to open Database file", u"Can't be parsed", false,
                         ParserKind::None, true, 0},
        ParseOutcomeCase{"FormatNotDetected",
                         [](const TempDir& d) {
                           FileSettings s = SmallDatabase(d, "a.db");
                           s.FormatVersion = 0;
                           return s;
                         },
                         u"", u"", true, ParserKind::None, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrefixedDatabaseTest, HoldsThePagesTheOutcomeTableExpects) {
  // The page count the table above expects is what sqlite3 says the database holds.
  TempDir dir;
  DatabaseBehindPrefix(dir);
  EXPECT_EQ(std::stoll(Sqlite(dir / "plain.db", "PRAGMA page_count;")), kPrefixedPages);
}

// A session with a table of the stand-in parser shown in the record list.
struct ShownTable : StandInSession {
  // Holds kNoTreeItem until Show adds the table.
  TreeItem table = kNoTreeItem;

  // Opens the file, installs parser_ with a three-column table that delivers 3 rows, and plants a
  // TableNameMap entry no file supplies, so later checks can tell whether a new Open cleared the
  // map.
  void Show() {
    OpenFile();
    InstallStandIn();
    parser_->SetTables({u"t+a~b~c~#2"});
    parser_->rows_to_deliver = 3;
    host_.Session().TableNameMap[u"only in the first file"] = {0};
    table = AddObject(kTablesGroup, u"t", 0);
    ASSERT_EQ(ClickAndWait(host_, controller_, table), 1);
    ASSERT_EQ(host_.Columns(), (std::vector<CString>{u"a", u"b", u"c"}));
    ASSERT_EQ(host_.RowCount(), 3);
  }
};

TEST(OpenTest, CancelledDialogKeepsTheLoadedFile) {
  ShownTable s;
  // Show uses ASSERT inside a void helper, which returns only from the helper;
  // ASSERT_NO_FATAL_FAILURE stops the test as well.
  ASSERT_NO_FATAL_FAILURE(s.Show());
  const auto tree = s.host_.TopLevelItems();
  const auto lines = s.host_.LogLines().size();
  const NameMap tables = s.host_.Session().TableNameMap;

  // The dialog is scripted to be cancelled, so Open is called directly rather than through
  // OpenAndWait. Nothing starts, and the file, tree, list, log and name map must all stay as they
  // were.
  s.host_.ScriptFileDialog(FileSettings{}, false);
  s.controller_.Open();

  EXPECT_TRUE(s.controller_.IsIdle());
  EXPECT_EQ(s.host_.Session().Parser.get(), s.parser_);
  EXPECT_NE(s.host_.Session().ByteSource, nullptr);
  EXPECT_EQ(s.host_.TopLevelItems(), tree);
  EXPECT_EQ(s.host_.Columns(), (std::vector<CString>{u"a", u"b", u"c"}));
  EXPECT_EQ(s.host_.RowCount(), 3);
  EXPECT_EQ(s.host_.LogLines().size(), lines);
  EXPECT_EQ(s.host_.Session().TableNameMap, tables);
}

TEST(OpenTest, SecondOpenRemovesTheShownTableBeforeBuildingTheNewTree) {
  ShownTable s;
  ASSERT_NO_FATAL_FAILURE(s.Show());
  // Only transcript entries after this point belong to the second Open.
  const size_t before = s.host_.Transcript().size();
  const FileSettings second = SmallDatabase(s.dir_, "second.db");

  OpenAndWait(s.host_, s.controller_, second);

  const auto transcript = s.host_.Transcript();
  const std::vector<std::string> since(transcript.begin() + static_cast<std::ptrdiff_t>(before),
                                       transcript.end());
  // The table's three columns go, last first, before the new root is inserted.
  const size_t root = TranscriptIndex(since, "InsertTreeItem \"" + U8(second.DatabasePath));
  ASSERT_NE(root, std::string::npos);
  // Columns 2, 1 and 0 are deleted in that order, all before the new root is inserted.
  EXPECT_LT(TranscriptIndex(since, "DeleteColumn 2"), TranscriptIndex(since, "DeleteColumn 1"));
  EXPECT_LT(TranscriptIndex(since, "DeleteColumn 1"), TranscriptIndex(since, "DeleteColumn 0"));
  EXPECT_LT(TranscriptIndex(since, "DeleteColumn 0"), root);
  EXPECT_TRUE(s.host_.Columns().empty());
  EXPECT_EQ(s.controller_.process().ColumnCount.load(), 0);
  EXPECT_EQ(s.host_.RowCount(), 0);
  EXPECT_TRUE(s.host_.SqlText().empty());
  EXPECT_EQ(s.host_.Session().TableNameMap.count(u"only in the first file"), 0u);
  EXPECT_EQ(s.host_.Session().DatabasePath, second.DatabasePath);
  // The tree holds the new file only; the log's line index restarted with it.
  const auto top = s.host_.TopLevelItems();
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(s.host_.Node(top[0]).text, second.DatabasePath);
  const auto lines = s.host_.LogLines();
  const auto first_line = std::find(lines.begin(), lines.end(),
                                    second.DatabasePath + u" File is selected for recovery....");
  ASSERT_NE(first_line, lines.end());
  // LogLineIndex counts the lines from the second file's first line to the end; with three lines
  // written for that file, for instance, the index is 3.
  EXPECT_EQ(s.host_.Session().LogLineIndex, lines.end() - first_line);
}

TEST(OpenTest, OpenResetsAPendingStopAndTakesTheNewTextFlags) {
  ShownTable s;
  ASSERT_NO_FATAL_FAILURE(s.Show());
  // A stop left pending from the earlier session must be cleared by the next Open.
  s.host_.Session().StopRequested.store(true);
  FileSettings second = SmallDatabase(s.dir_, "second.db");
  second.TextIsUtf8 = false;
  second.TextIsUtf16 = true;

  OpenAndWait(s.host_, s.controller_, second);

  EXPECT_FALSE(s.host_.Session().StopRequested.load());
  ASSERT_NE(s.host_.Session().Parser, nullptr);
  // The new parser takes the second file's flags, UTF-16 on and UTF-8 off, not the first file's.
  EXPECT_FALSE(s.host_.Session().Parser->TextIsUtf8);
  EXPECT_TRUE(s.host_.Session().Parser->TextIsUtf16);
}

// The close request: what the user is asked and shown, and what is left.
struct CloseCase {
  const char* name;
  // Answers queued for the message boxes, in order; the first one answers the close question.
  std::vector<MessageAnswer> answers;
  bool closes;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, AsksThenReleasesTheFileAndShowsTheLogPath) {
  const CloseCase& c = GetParam();
  ShownTable s;
  ASSERT_NO_FATAL_FAILURE(s.Show());
  for (MessageAnswer answer : c.answers) s.host_.QueueAnswer(answer);
  const size_t messages_before = s.host_.Messages().size();
  int log_closed = 0;

  // Close is given a callback that counts its calls and returns the log path. The Yes case expects
  // it to be called once and the path to be shown in a second box.
  const bool closes = s.controller_.Close([&] {
    ++log_closed;
    return CString(u"/home/u/Desktop/Quorlex_log_5-3-2024-9-7-3.txt");
  });

  EXPECT_EQ(closes, c.closes);
  const auto all = s.host_.Messages();
  const std::vector<RecordingHost::Message> messages(all.begin() + static_cast<std::ptrdiff_t>(messages_before),
                                                     all.end());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].request.text, u"Do you want to close the application?");
  EXPECT_EQ(messages[0].request.icon, MessageIcon::Question);
  EXPECT_EQ(messages[0].request.buttons, MessageButtons::YesNo);
  // On No the callback is never called, the parser and its three rows stay, and no page is opened.
  if (!c.closes) {
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(log_closed, 0);
    EXPECT_EQ(s.host_.Session().Parser.get(), s.parser_);
    EXPECT_EQ(s.host_.RowCount(), 3);
    EXPECT_TRUE(s.host_.OpenedPages().empty());
    return;
  }
  EXPECT_EQ(log_closed, 1);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].request.text, u"Log file path: /home/u/Desktop/Quorlex_log_5-3-2024-9-7-3.txt");
  EXPECT_EQ(messages[1].request.icon, MessageIcon::Information);
  EXPECT_EQ(messages[1].request.caption, kAppCaption);
  // On Yes a stop is requested, the parser and byte source are released, and exactly one page is
  // opened.
  EXPECT_TRUE(s.host_.Session().StopRequested.load());
  EXPECT_EQ(s.host_.Session().Parser, nullptr);
  EXPECT_EQ(s.host_.Session().ByteSource, nullptr);
  EXPECT_EQ(s.host_.OpenedPages(), (std::vector<CString>{u"https://www.example.com/quorlex"}));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseTest,
                         ::testing::Values(CloseCase{"Yes", {MessageAnswer::Yes}, true},
                                           CloseCase{"No", {MessageAnswer::No}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
