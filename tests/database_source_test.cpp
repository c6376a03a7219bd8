// Opening a database with its side files, the whole way the window does (Open, the
// parse worker, a click on every table): the database is shown as of the last commit
// in its write-ahead log, a torn, foreign or unwanted log leaves the file alone, and a
// rollback journal is noted but never played back. The expected tables and rows are
// the engine's own reading of the same files.
//
// The logs are made by the sqlite3 program while it holds them: its script copies the
// database and its side file in the middle of its work, before its exit would
// checkpoint the log or delete the journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/controller_harness.h"
#include "tests/support/damage.h"
#include "tests/support/test_files.h"
#include "session/database_source.h"
#include "tests/support/recording_host.h"
#include "viewer/session_steps.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::ShellQuote;
using testing_support::TempDir;
using testing_support::U8;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kPageSize = 1024;
constexpr uint64_t kFrameSize = 24 + kPageSize;

fs::path Side(const fs::path& db, const char* suffix) { return fs::path(db.string() + suffix); }

uint64_t WholeFrames(const fs::path& log) { return (fs::file_size(log) - 32) / kFrameSize; }

// Runs `script` with the sqlite3 program inside `folder` on `database` (a name in it).
void RunScript(const fs::path& folder, const std::string& database, const std::string& script) {
  TempDir scratch;
  const fs::path file = scratch / "script.sql";
  WriteBytes(file, Bytes(script.begin(), script.end()));
  std::string err;
  ASSERT_EQ(testing_support::RunCommand("cd " + ShellQuote(folder.string()) + " && sqlite3 -batch -bail " +
                                            database + " <" + ShellQuote(file.string()),
                                        nullptr, &err),
            0)
      << err;
}

std::string CopyStep(const std::string& from, const std::string& to, const char* side) {
  return ".shell cp " + from + " " + to + " && cp " + from + side + " " + to + side + "\n";
}

// The files every case starts from, made once:
//   first.db(-wal)    a database whose log commits rows the file lacks
//   second.db(-wal)   a second commit on top: rows rewritten, a table only the log has
//   pending.db(-wal)  a third transaction spilled to the log but not committed
//   big.db-wal        the log of another database, with 4096-byte pages
//   during.db(-journal) a rollback journal copied while its transaction was open, after
//                     the writer had already put some changed pages into the file;
//                     before.db and after.db: the file before and after that transaction
struct Files {
  TempDir dir;
  fs::path first, second, pending, foreign_log, during;
};

const Files& Made() {
  static const Files* files = [] {
    auto* f = new Files;
    RunScript(f->dir.path(), "live.db",
              "PRAGMA page_size=1024;\n"
              "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);\n"
              "INSERT INTO t(b) SELECT 'file-' || value FROM generate_series(1, 30);\n"
              "PRAGMA journal_mode=WAL;\n"
              "PRAGMA wal_autocheckpoint=0;\n"
              "INSERT INTO t(b) SELECT 'first-' || value || '-' || hex(randomblob(100))"
              "  FROM generate_series(1, 60);\n" +
                  CopyStep("live.db", "first.db", "-wal") +
                  "BEGIN;\n"
                  "UPDATE t SET b = 'second-' || a WHERE a <= 10;\n"
                  "CREATE TABLE u(x TEXT);\n"
                  "INSERT INTO u VALUES('only in the log');\n"
                  "COMMIT;\n" +
                  CopyStep("live.db", "second.db", "-wal") +
                  "PRAGMA cache_size=2;\n"
                  "BEGIN;\n"
                  "INSERT INTO t(b) SELECT 'uncommitted-' || value || '-' || hex(randomblob(300))"
                  "  FROM generate_series(1, 300);\n" +
                  CopyStep("live.db", "pending.db", "-wal") + "COMMIT;\n");
    RunScript(f->dir.path(), "other.db",
              "PRAGMA page_size=4096;\n"
              "PRAGMA journal_mode=WAL;\n"
              "PRAGMA wal_autocheckpoint=0;\n"
              "CREATE TABLE other(x TEXT);\n"
              "INSERT INTO other SELECT 'other-' || value FROM generate_series(1, 100);\n"
              ".shell cp other.db-wal big.db-wal\n");
    // The update keeps every cell's size, so the pages the writer spilled into the
    // file leave a sound b-tree of old and new rows: the engine can say what the
    // file alone holds.
    RunScript(f->dir.path(), "journal_live.db",
              "PRAGMA page_size=1024;\n"
              "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);\n"
              "INSERT INTO t(b) SELECT 'before-' || printf('%080d', value)"
              "  FROM generate_series(1, 400);\n"
              ".shell cp journal_live.db before.db\n"
              "PRAGMA cache_size=2;\n"
              "BEGIN;\n"
              "UPDATE t SET b = 'during-' || printf('%080d', a);\n" +
                  CopyStep("journal_live.db", "during.db", "-journal") + "COMMIT;\n" +
                  ".shell cp journal_live.db after.db\n");
    f->first = f->dir / "first.db";
    f->second = f->dir / "second.db";
    f->pending = f->dir / "pending.db";
    f->foreign_log = f->dir / "big.db-wal";
    f->during = f->dir / "during.db";
    return f;
  }();
  return *files;
}

// What the engine reads from `db`, given the side file `side` (or none) beside it:
// the table names and, per table, its rows as "a|b" lines in row-id order. Read from
// a scratch copy, since the engine checkpoints a log and plays back a journal.
struct Shown {
  std::vector<std::string> tables;
  std::vector<std::vector<std::string>> rows;  // parallel to tables
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Shown EngineReading(const fs::path& db, const fs::path& log) {
  TempDir scratch;
  const fs::path copy = scratch / "reference.db";
  fs::copy_file(db, copy);
  if (!log.empty()) fs::copy_file(log, Side(copy, "-wal"));
  Shown shown;
  shown.tables = Lines(testing_support::Sqlite(
      copy, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid;"));
  for (const std::string& table : shown.tables)
    shown.rows.push_back(Lines(testing_support::Sqlite(copy, "SELECT * FROM " + table + " ORDER BY rowid;")));
  return shown;
}

// A recovered row of table t(a, b) that came from a side file.
struct SideRow {
  int64_t a = 0;
  std::string b;
  RowOrigin origin;
};

std::vector<SideRow> SideRowsOfT(const sqlite_base& parser) {
  std::vector<SideRow> rows;
  const RecoveredData* recovered = parser.recovered();
  if (recovered == nullptr) return rows;
  for (const RecoveredSet& set : recovered->tables) {
    if (U8(set.name) != "t") continue;
    for (const RecordRow& row : set.rows.All()) {
      if (row.origin.source != RowSource::LogFrame && row.origin.source != RowSource::RollbackJournal) continue;
      rows.push_back({row.row_id, std::string(row.BytesOf(row.At(1))), row.origin});
    }
  }
  return rows;
}

// What the session steps show for `settings`, the log lines of the open, and the
// evidence the session keeps (checked to be readable while the file is open).
struct Session {
  Shown shown;
  std::vector<std::string> log_lines;
  std::vector<EvidencePage> evidence;
  std::vector<std::string> evidence_images;  // parallel to evidence
  std::vector<std::string> messages;
  std::vector<SideRow> side_rows;  // recovered rows of table t from the side files
};

Session OpenThroughSteps(const FileSettings& settings) {
  RecordingHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);
  Session session;
  for (const CString& line : host.LogLines()) session.log_lines.push_back(U8(line));
  const TreeItem tables = host.Session().GroupItems[kTablesGroup];
  for (const TreeItem item : host.Node(tables).children) {
    session.shown.tables.push_back(U8(testing_support::BareName(host.Node(item).text)));
    host.SelectTreeItem(item);
    PrepareLoad(host, process, item);
    RunRowsWorker(host, process);
    std::vector<std::string> rows;
    for (const std::vector<CString>& row : host.DeliveredRows()) {
      std::string line;
      for (size_t cell = 0; cell < row.size(); ++cell) line += (cell ? "|" : "") + U8(row[cell]);
      rows.push_back(line);
    }
    session.shown.rows.push_back(rows);
  }
  const SideFileEvidence& evidence = host.Session().Evidence;
  session.evidence = evidence.pages;
  for (const EvidencePage& page : evidence.pages) {
    Reader* source = evidence.SourceOf(page);
    std::string image(evidence.PageSizeOf(page), '\0');
    EXPECT_NE(source, nullptr);
    if (source != nullptr)
      EXPECT_TRUE(source->ReadAt(page.data_offset, image.data(), static_cast<uint32_t>(image.size())))
          << "image of page " << page.page;
    session.evidence_images.push_back(image);
  }
  for (const RecordingHost::Message& message : host.Messages())
    session.messages.push_back(U8(message.request.text));
  if (host.Session().Parser) session.side_rows = SideRowsOfT(*host.Session().Parser);
  ReleaseOpenFile(host.Session());
  return session;
}

// --- the database each pair of files shows -------------------------------------------------

// The pair a case opens, copied into the case's folder as d.db and its side file.
struct Pair {
  fs::path db;
  fs::path side;  // d.db-wal or d.db-journal; empty when there is none
};

struct OpenCase {
  const char* name;
  std::function<Pair(const fs::path& folder)> make;
  bool read_log;
  // The files whose engine reading the session must show: a database and its log.
  std::function<Pair()> expected;
  // The log line the open writes about the side file (its beginning, where the end
  // depends on how the writer left its open transaction's frames).
  std::function<std::string(const Pair&)> note;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

Pair CopyIn(const fs::path& folder, const fs::path& db, const fs::path& side, const char* suffix) {
  Pair pair{folder / "d.db", {}};
  fs::copy_file(db, pair.db);
  if (!side.empty()) {
    pair.side = Side(pair.db, suffix);
    fs::copy_file(side, pair.side);
  }
  return pair;
}

Pair WithLog(const fs::path& folder, const fs::path& db) {
  return CopyIn(folder, db, Side(db, "-wal"), "-wal");
}

std::string S(const fs::path& path) { return path.string(); }

// "N frames of LOG applied (last commit at frame N)", for a log whose every frame
// checks out and whose last frame commits.
std::string AppliedWhole(const Pair& pair) {
  const std::string frames = std::to_string(WholeFrames(pair.side));
  return frames + " frames of " + S(pair.side) + " applied (last commit at frame " + frames + ")";
}

// The number of records in the journal copied while the update was open: the engine
// journals each page it changes once, when it first changes it, so they are the pages
// the committed update changed; but page 1 only where more than the change counters
// (bytes 24..27 and 92..99 of the header) differ, which the commit itself bumps.
uint64_t JournalRecords() {
  Bytes before = ReadBytes(Made().dir / "before.db");
  Bytes after = ReadBytes(Made().dir / "after.db");
  for (Bytes* file : {&before, &after}) {
    std::fill(file->begin() + 24, file->begin() + 28, 0);
    std::fill(file->begin() + 92, file->begin() + 100, 0);
  }
  uint64_t changed = 0;
  for (size_t at = 0; at < std::min(before.size(), after.size()); at += kPageSize)
    changed += !std::equal(before.begin() + at, before.begin() + at + kPageSize, after.begin() + at);
  return changed;
}

class OpenWithSideFilesTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenWithSideFilesTest, ShowsWhatTheEngineReadsAndSaysWhy) {
  const OpenCase& c = GetParam();
  TempDir folder;
  const Pair pair = c.make(folder.path());
  FileSettings settings = testing_support::ProbeSettings(pair.db);
  settings.ReadWriteAheadLog = c.read_log;
  const Session session = OpenThroughSteps(settings);

  const Pair expected_files = c.expected();
  const Shown expected = EngineReading(expected_files.db, expected_files.side);
  ASSERT_FALSE(expected.tables.empty());
  EXPECT_EQ(session.shown.tables, expected.tables);
  ASSERT_EQ(session.shown.rows.size(), expected.rows.size());
  for (size_t table = 0; table < expected.rows.size(); ++table)
    EXPECT_EQ(session.shown.rows[table], expected.rows[table]) << "table " << expected.tables[table];

  const std::string note = c.note(pair);
  EXPECT_TRUE(std::any_of(session.log_lines.begin(), session.log_lines.end(),
                          [&](const std::string& line) { return line.starts_with(note); }))
      << "no log line: " << note;
  EXPECT_TRUE(session.messages.empty() ||
              session.messages == std::vector<std::string>{
                                      "Scanning process for selected file has been completed successfully."})
      << "a side file raised a message box";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenWithSideFilesTest,
    ::testing::Values(
        OpenCase{"CommittedOnlyInTheLog",
                 [](const fs::path& folder) { return WithLog(folder, Made().second); }, true,
                 [] { return Pair{Made().second, Side(Made().second, "-wal")}; }, AppliedWhole},
        OpenCase{"TornLastFrameShowsThePreviousCommit",
                 [](const fs::path& folder) {
                   Pair pair = WithLog(folder, Made().second);
                   fs::resize_file(pair.side, fs::file_size(pair.side) - 100);
                   return pair;
                 },
                 true, [] { return Pair{Made().first, Side(Made().first, "-wal")}; },
                 [](const Pair& pair) {
                   const std::string kept = std::to_string(WholeFrames(Side(Made().first, "-wal")));
                   const std::string torn = std::to_string(WholeFrames(pair.side) + 1);
                   return kept + " frames of " + S(pair.side) + " applied (last commit at frame " + kept +
                          "); its frame " + torn + " is cut short";
                 }},
        OpenCase{"UncommittedTransactionIsNotShown",
                 [](const fs::path& folder) { return WithLog(folder, Made().pending); }, true,
                 [] { return Pair{Made().second, Side(Made().second, "-wal")}; },
                 [](const Pair& pair) {
                   const std::string kept = std::to_string(WholeFrames(Side(Made().second, "-wal")));
                   return kept + " frames of " + S(pair.side) + " applied (last commit at frame " + kept;
                 }},
        OpenCase{"LogOfAnotherDatabaseIsIgnored",
                 [](const fs::path& folder) {
                   return CopyIn(folder, Made().second, Made().foreign_log, "-wal");
                 },
                 true, [] { return Pair{Made().second, {}}; },
                 [](const Pair& pair) {
                   return S(pair.side) +
                          " is ignored: its pages are of 4096 bytes, not the database's: it belongs to "
                          "another database";
                 }},
        OpenCase{"LogLeftOutWhenAsked",
                 [](const fs::path& folder) { return WithLog(folder, Made().second); }, false,
                 [] { return Pair{Made().second, {}}; },
                 [](const Pair& pair) {
                   return S(pair.side) + " is not read: the database file is shown alone";
                 }},
        OpenCase{"JournalIsNotedAndTheFileShown",
                 [](const fs::path& folder) {
                   return CopyIn(folder, Made().during, Side(Made().during, "-journal"), "-journal");
                 },
                 true, [] { return Pair{Made().during, {}}; },
                 [](const Pair& pair) {
                   return S(pair.side) + " holds " + std::to_string(JournalRecords()) +
                          " pages from before an interrupted write; the database is shown as its file "
                          "has it";
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- evidence --------------------------------------------------------------------------------

bool Holds(const std::string& image, const std::string& text) { return image.find(text) != std::string::npos; }

// The uncommitted transaction's frames are kept, in log order, each image readable
// from the log the session keeps open; none of its rows reaches the shown table.
TEST(SideFileEvidenceTest, UncommittedFramesAreKeptReadable) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().pending);
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  const uint64_t committed = WholeFrames(Side(Made().second, "-wal"));

  std::vector<uint64_t> uncommitted;
  bool any_holds_uncommitted_rows = false;
  for (size_t i = 0; i < session.evidence.size(); ++i) {
    const EvidencePage& page = session.evidence[i];
    if (page.kind != EvidenceKind::UncommittedFrame && page.kind != EvidenceKind::UncheckedFrame) continue;
    EXPECT_GT(page.number, committed);
    EXPECT_EQ(page.data_offset, 32 + (page.number - 1) * kFrameSize + 24);
    uncommitted.push_back(page.number);
    any_holds_uncommitted_rows |= Holds(session.evidence_images[i], "uncommitted-");
  }
  EXPECT_FALSE(uncommitted.empty());
  EXPECT_TRUE(std::is_sorted(uncommitted.begin(), uncommitted.end()));
  EXPECT_TRUE(any_holds_uncommitted_rows);
  for (const auto& rows : session.shown.rows)
    for (const std::string& row : rows) EXPECT_FALSE(Holds(row, "uncommitted-")) << row;
}

// The rows the second commit rewrote are still in the first commit's frames, which
// the shown database no longer uses.
TEST(SideFileEvidenceTest, OlderCommittedVersionsAreKept) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().second);
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  const uint64_t first_round = WholeFrames(Side(Made().first, "-wal"));
  bool any_holds_old_rows = false;
  size_t superseded = 0;
  for (size_t i = 0; i < session.evidence.size(); ++i) {
    if (session.evidence[i].kind != EvidenceKind::SupersededFrame) continue;
    ++superseded;
    EXPECT_LE(session.evidence[i].number, first_round);
    any_holds_old_rows |= Holds(session.evidence_images[i], "first-1-");
  }
  EXPECT_GT(superseded, 0u);
  EXPECT_TRUE(any_holds_old_rows);
}

// The journal's images are the pages before the update; the file, which the writer
// had partly updated, is what the table shows.
TEST(SideFileEvidenceTest, JournalImagesHoldTheRowsBeforeTheWrite) {
  TempDir folder;
  const Pair pair = CopyIn(folder.path(), Made().during, Side(Made().during, "-journal"), "-journal");
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  ASSERT_EQ(session.evidence.size(), JournalRecords());
  bool any_before = false;
  for (size_t i = 0; i < session.evidence.size(); ++i) {
    EXPECT_EQ(session.evidence[i].kind, EvidenceKind::JournalPage);
    EXPECT_EQ(session.evidence[i].number, i + 1);
    any_before |= Holds(session.evidence_images[i], "before-");
  }
  EXPECT_TRUE(any_before);
  ASSERT_EQ(session.shown.tables, std::vector<std::string>{"t"});
  const auto& rows = session.shown.rows[0];
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) { return Holds(row, "during-"); }))
      << "the file's spilled pages are not shown";
}

// Asked for the file alone, the session keeps no log frame as evidence.
TEST(SideFileEvidenceTest, LogLeftOutKeepsNoFrames) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().pending);
  FileSettings settings = testing_support::ProbeSettings(pair.db);
  settings.ReadWriteAheadLog = false;
  EXPECT_TRUE(OpenThroughSteps(settings).evidence.empty());
}

// --- the side files' rows, recovered ------------------------------------------------------

// Live rows of t by row id, from the session's "a|b" lines.
std::map<int64_t, std::string> LiveRowsOfT(const Session& session) {
  std::map<int64_t, std::string> live;
  for (size_t i = 0; i < session.shown.tables.size(); ++i) {
    if (session.shown.tables[i] != "t") continue;
    for (const std::string& line : session.shown.rows[i]) {
      const size_t bar = line.find('|');
      live[std::stoll(line.substr(0, bar))] = line.substr(bar + 1);
    }
  }
  return live;
}

// No side-file row is the live row itself, and none is given twice.
void ExpectOnlyNewRows(const Session& session) {
  const std::map<int64_t, std::string> live = LiveRowsOfT(session);
  std::set<std::pair<int64_t, std::string>> seen;
  for (const SideRow& row : session.side_rows) {
    const auto found = live.find(row.a);
    EXPECT_FALSE(found != live.end() && found->second == row.b) << "the live row " << row.a << " again";
    EXPECT_TRUE(seen.insert({row.a, row.b}).second) << "row " << row.a << " twice: " << row.b;
  }
}

// The values the second commit replaced are in the first commit's frames: each is
// offered once, as an older copy from its log frame.
TEST(SideFileRowsTest, ReplacedCommittedRowsAreOlderCopiesFromTheirFrames) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().second);
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  const uint64_t first_round = WholeFrames(Side(Made().first, "-wal"));
  std::set<int64_t> replaced;
  for (const SideRow& row : session.side_rows) {
    EXPECT_EQ(row.origin.source, RowSource::LogFrame);
    EXPECT_LE(row.origin.page, first_round) << "frame number";
    EXPECT_EQ(row.origin.status, RowStatus::OlderCopy) << row.b;
    if (row.a <= 10 && row.b == "file-" + std::to_string(row.a)) replaced.insert(row.a);
  }
  EXPECT_EQ(replaced.size(), 10u);
  ExpectOnlyNewRows(session);
}

// Rows of a transaction that never committed are offered with their frame and an
// unknown status: every such row a frame holds whole.
TEST(SideFileRowsTest, UncommittedRowsAreOfferedWithUnknownStatus) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().pending);
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  // The rows the uncommitted frames' bytes name, by their number.
  std::set<int64_t> in_frames;
  const std::regex name("uncommitted-([0-9]+)-[0-9A-F]{600}");
  for (size_t i = 0; i < session.evidence.size(); ++i) {
    if (session.evidence[i].kind == EvidenceKind::SupersededFrame) continue;
    const std::string& image = session.evidence_images[i];
    for (std::sregex_iterator it(image.begin(), image.end(), name), end; it != end; ++it)
      in_frames.insert(std::stoll((*it)[1]));
  }
  std::set<int64_t> recovered;
  for (const SideRow& row : session.side_rows) {
    std::smatch match;
    if (!std::regex_match(row.b, match, name)) continue;
    EXPECT_EQ(row.origin.source, RowSource::LogFrame);
    EXPECT_EQ(row.origin.status, RowStatus::Unknown);
    recovered.insert(std::stoll(match[1]));
  }
  ASSERT_FALSE(in_frames.empty());
  EXPECT_EQ(recovered, in_frames);
  ExpectOnlyNewRows(session);
}

// The journal holds every page the interrupted update had written into the file as
// it was before: each row the file shows updated is offered in its old version.
TEST(SideFileRowsTest, JournalPagesGiveTheRowsBeforeTheInterruptedWrite) {
  TempDir folder;
  const Pair pair = CopyIn(folder.path(), Made().during, Side(Made().during, "-journal"), "-journal");
  const Session session = OpenThroughSteps(testing_support::ProbeSettings(pair.db));
  std::map<int64_t, std::string> before;
  for (const SideRow& row : session.side_rows) {
    EXPECT_EQ(row.origin.source, RowSource::RollbackJournal);
    EXPECT_EQ(row.origin.status, RowStatus::OlderCopy) << row.b;
    before[row.a] = row.b;
  }
  size_t updated = 0;
  for (const auto& [a, b] : LiveRowsOfT(session)) {
    if (!Holds(b, "during-")) continue;
    ++updated;
    char expected[100];
    std::snprintf(expected, sizeof expected, "before-%080lld", static_cast<long long>(a));
    EXPECT_EQ(before[a], expected) << "row " << a;
  }
  EXPECT_GT(updated, 0u);
  ExpectOnlyNewRows(session);
}

// The file read alone: no row comes from its log.
TEST(SideFileRowsTest, LogLeftOutGivesNoRows) {
  TempDir folder;
  const Pair pair = WithLog(folder.path(), Made().pending);
  FileSettings settings = testing_support::ProbeSettings(pair.db);
  settings.ReadWriteAheadLog = false;
  EXPECT_TRUE(OpenThroughSteps(settings).side_rows.empty());
}

// --- the notes --------------------------------------------------------------------------------

struct NoteCase {
  const char* name;
  std::function<void(LogReport&)> set;
  const char* note;  // after "L" (the log's path)
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.name; }

class LogNoteTest : public ::testing::TestWithParam<NoteCase> {};

// Every way a log can be refused or end early is put in words; a missing log says nothing.
TEST_P(LogNoteTest, StatesTheStatusInWords) {
  LogReport report;
  GetParam().set(report);
  EXPECT_EQ(U8(DescribeLog(report, u"L")), GetParam().note);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LogNoteTest,
    ::testing::Values(
        NoteCase{"Missing", [](LogReport& r) { r.status = LogStatus::Missing; }, ""},
        NoteCase{"Empty", [](LogReport& r) { r.status = LogStatus::Empty; }, "L is ignored: it is empty"},
        NoteCase{"BadMagic", [](LogReport& r) { r.status = LogStatus::BadMagic; },
                 "L is ignored: it does not begin as a write-ahead log"},
        NoteCase{"HeaderChecksum", [](LogReport& r) { r.status = LogStatus::HeaderChecksum; },
                 "L is ignored: its header's checksum does not match the header"},
        NoteCase{"ChecksumsBreakBeforeAnyCommit",
                 [](LogReport& r) {
                   r.status = LogStatus::NothingCommitted;
                   r.frame_end = FrameEnd::ChecksumMismatch;
                   r.first_invalid_frame = 3;
                   r.frames_in_file = 5;
                 },
                 "L is ignored: its checksums break at frame 3 before any commit"},
        NoteCase{"NoFrames",
                 [](LogReport& r) {
                   r.status = LogStatus::NothingCommitted;
                   r.frame_end = FrameEnd::EndOfFile;
                 },
                 "L is ignored: it holds no frames"},
        NoteCase{"AppliedThenOtherRound",
                 [](LogReport& r) {
                   r.status = LogStatus::Applied;
                   r.frame_end = FrameEnd::SaltMismatch;
                   r.first_invalid_frame = 13;
                   r.frames_applied = r.last_commit_frame = 12;
                 },
                 "12 frames of L applied (last commit at frame 12); its frame 13 is left from an "
                 "earlier round of the log"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
