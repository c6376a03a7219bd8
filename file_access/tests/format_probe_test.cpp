// The format probe, run directly (settings, dialog state, messages in order) and
// through `quorlex-cli probe --json` (the same settings, messages on standard
// error, exit status).
#include "file_access/format_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DataFile;
using testing_support::ReadBytes;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;
using testing_support::WriteBytes;
using Bytes = std::vector<uint8_t>;

// The probe's messages are compared word for word, here and on the command line's standard error.
const std::string kTooShort = "File Format not supported, please select file again";
const std::string kNoSignature = "The Database content is not in its appropriate form";
const std::string kNotDetected = "Version cannot be detected.Please select the version to continue";
const std::string kInUse = "The database file is used by other process.";

// Fifteen characters; PutHeader adds the NUL that ends the 16-byte signature, so the page-size
// field starts at 16.
const std::string kFormat3 = "SQLite format 3";
const std::string kFormat2 = "** This file contains an SQLite 2.1 database **";

// The dialog as the probe leaves it, and every message it showed.
class RecordingDialog : public ProbeDialog {
 public:
  // Each setter overwrites both buttons, so State() shows only what the most recent probe set.
  void SetVersionButtons(bool version2, bool version3) override {
    version2_ = version2;
    version3_ = version3;
  }
  void SetEncodingButtons(bool utf8, bool utf16) override {
    utf8_ = utf8;
    utf16_ = utf16;
  }
  void SetPageSizeText(const CString& text) override { page_size_ = platform::Utf16ToUtf8(text); }
  // Kept in the order shown, since the tables compare the whole list.
  void ShowMessage(const CString& text) override {
    messages.push_back(platform::Utf16ToUtf8(text));
  }

  // "v2 v3 utf8 utf16 [page size box]" with 0/1 per button.
  std::string State() const {
    // Example: version 3 found with UTF-8 text and 4096-byte pages reads "01 10 [4096]".
    return std::to_string(version2_) + std::to_string(version3_) + " " + std::to_string(utf8_) +
           std::to_string(utf16_) + " [" + page_size_ + "]";
  }
  std::vector<std::string> messages;

 private:
  // As the dialog opens: a stale state the probe must clear.
  bool version2_ = true, version3_ = true, utf8_ = true, utf16_ = true;
  std::string page_size_ = "stale";
};

// --- building files -----------------------------------------------------------------

Bytes Filler(size_t size, uint8_t byte = 'x') { return Bytes(size, byte); }

void Put(Bytes& bytes, size_t offset, const std::string& text) {
  // A failed ASSERT returns only from this helper; the test checks HasFatalFailure after building
  // its file.
  ASSERT_LE(offset + text.size(), bytes.size());
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A format 3 header at `offset`: signature (as written), page-size field,
// encoding field.
void PutHeader(Bytes& bytes, size_t offset, uint16_t page_field, uint32_t encoding,
               const std::string& signature = kFormat3) {
  // The signature plus a NUL fills bytes offset..offset+15 for a 15-character signature.
  Put(bytes, offset, signature + std::string(1, '\0'));
  // The page-size field is stored big-endian at offset+16: 4096 becomes 0x10, 0x00.
  bytes[offset + 16] = static_cast<uint8_t>(page_field >> 8);
  bytes[offset + 17] = static_cast<uint8_t>(page_field);
  // The encoding field is stored big-endian at offset+56..59: 1 becomes 00 00 00 01; the table
  // expects 1 to set the UTF-8 flag and 2 the UTF-16 one.
  for (int i = 0; i < 4; ++i) bytes[offset + 56 + i] = static_cast<uint8_t>(encoding >> (24 - 8 * i));
}

using Maker = std::function<void(const fs::path&)>;

// The bytes are built only when the test runs, inside its own temporary folder.
Maker WithBytes(std::function<Bytes()> build) {
  return [build](const fs::path& path) { WriteBytes(path, build()); };
}

Maker SqliteFile(const std::string& pragmas) {
  return [pragmas](const fs::path& path) {
    Sqlite(path, pragmas + "CREATE TABLE t(a TEXT); INSERT INTO t VALUES('SQLite format 3');");
  };
}

// `prefix` bytes of 0x02 in front of a database made by sqlite3: read from the
// file's start, its page-size field would say 514 and its encoding UTF-16.
Maker AfterPrefix(size_t prefix, const std::string& pragmas) {
  return [prefix, pragmas](const fs::path& path) {
    // The plain database is built beside the target and stays in the temporary folder.
    const fs::path plain = path.string() + ".plain";
    SqliteFile(pragmas)(plain);
    Bytes bytes = Filler(prefix, 0x02);
    const Bytes db = ReadBytes(plain);
    bytes.insert(bytes.end(), db.begin(), db.end());
    WriteBytes(path, bytes);
  };
}

Maker Fixture(const std::string& name, std::function<void(Bytes&)> change = {}) {
  return [name, change](const fs::path& path) {
    // The stored fixture is read and changed only in memory; the copy on disk is left as it is.
    Bytes bytes = ReadBytes(DataFile("format2/" + name));
    if (change) change(bytes);
    WriteBytes(path, bytes);
  };
}

// --- the table ---------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  Maker make;
  // 0 when no format was found, 1 for format 2.1, 2 for format 3, as ExpectedDialog maps them to
  // buttons.
  int32_t version;
  // Where the signature was found; the file's header is read from there.
  uint64_t offset;
  int64_t page_size;
  bool utf8;
  bool utf16;
  std::vector<std::string> messages;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The exact line the command prints, including key order, the spaces after colons and the trailing
// newline.
std::string Json(const ProbeCase& c) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return "{\"format_version\": " + std::to_string(c.version) +
         ", \"signature_offset\": " + std::to_string(c.offset) +
         ", \"page_size\": " + std::to_string(c.page_size) + ", \"text_is_utf8\": " +
         flag(c.utf8) + ", \"text_is_utf16\": " + flag(c.utf16) + "}\n";
}

// The dialog after the probe, by the outcome table of the file dialog.
std::string ExpectedDialog(const ProbeCase& c) {
  // Without a format every button is off and the page box is empty.
  if (c.version == 0) return "00 00 []";
  // Version 1 turns on the first version button only, any other found version the second.
  const std::string versions = c.version == 1 ? "10" : "01";
  return versions + " " + std::to_string(c.utf8) + std::to_string(c.utf16) + " [" +
         std::to_string(c.page_size) + "]";
}

class FormatProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FormatProbeTest, DetectsFormatOffsetPageSizeAndEncoding) {
  const ProbeCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "probed.db";
  c.make(path);
  // A builder's failed ASSERT returns only from that helper, so the test stops here instead of
  // probing a half-written file.
  ASSERT_FALSE(HasFatalFailure());

  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(path.string());
  // Stale values of 77 and both flags set, so each field the probe fails to overwrite shows up.
  settings.SignatureOffset = 77;  // stale values of an earlier probe
  settings.PageSize = 77;
  settings.TextIsUtf8 = settings.TextIsUtf16 = true;
  RecordingDialog dialog;
  ProbeDatabaseFile(settings, dialog);
  EXPECT_EQ(settings.FormatVersion, c.version);
  EXPECT_EQ(settings.SignatureOffset, c.offset);
  EXPECT_EQ(settings.PageSize, c.page_size);
  EXPECT_EQ(settings.TextIsUtf8, c.utf8);
  EXPECT_EQ(settings.TextIsUtf16, c.utf16);
  EXPECT_EQ(dialog.messages, c.messages);
  EXPECT_EQ(dialog.State(), ExpectedDialog(c));

  // The same bytes handed over in memory are probed alike.
  const std::vector<uint8_t> bytes = testing_support::ReadBytes(path);
  Reader_Memory in_memory(bytes.data(), bytes.size());
  FileSettings from_memory;
  RecordingDialog memory_dialog;
  // The in-memory path is compared on version, offset, page size and dialog; the flags are checked
  // through the dialog's state.
  ProbeDatabaseSource(&in_memory, from_memory, memory_dialog);
  EXPECT_EQ(from_memory.FormatVersion, c.version);
  EXPECT_EQ(from_memory.SignatureOffset, c.offset);
  EXPECT_EQ(from_memory.PageSize, c.page_size);
  EXPECT_EQ(memory_dialog.messages, c.messages);
  EXPECT_EQ(memory_dialog.State(), ExpectedDialog(c));

  std::string out, err;
  // Exit status 0 when a format was found and 1 otherwise; the JSON line is printed either way.
  EXPECT_EQ(RunCli({"probe", path.string(), "--json"}, &out, &err), c.version != 0 ? 0 : 1);
  EXPECT_EQ(out, Json(c));
  std::string expected_err;
  // Each message goes to standard error on its own line, after the program's name and version.
  for (const std::string& message : c.messages) expected_err += "Quorlex v18.0: " + message + "\n";
  EXPECT_EQ(err, expected_err);
}

// The first message names the cause, then the version prompt follows in both lists.
const std::vector<std::string> kShortMessages = {kTooShort, kNotDetected};
const std::vector<std::string> kNoSignatureMessages = {kNoSignature, kNotDetected};

INSTANTIATE_TEST_SUITE_P(
    Files, FormatProbeTest,
    ::testing::Values(
        // Databases written by sqlite3.
        ProbeCase{"Utf8", SqliteFile(""), 2, 0, 4096, true, false, {}},
        ProbeCase{"Utf16le", SqliteFile("PRAGMA encoding='UTF-16le'; PRAGMA page_size=1024;"),
                  2, 0, 1024, false, true, {}},
        ProbeCase{"Utf16beSetsNeitherFlag",
                  SqliteFile("PRAGMA encoding='UTF-16be'; PRAGMA page_size=8192;"), 2, 0, 8192,
                  false, false, {}},
        ProbeCase{"Pages65536", SqliteFile("PRAGMA page_size=65536;"), 2, 0, 65536, true, false,
                  {}},
        ProbeCase{"HeaderReadAfter100Bytes", AfterPrefix(100, "PRAGMA page_size=1024;"), 2, 100,
                  1024, true, false, {}},
        // Headers written by hand.
        ProbeCase{"PageSizeField4096", WithBytes([] {
                    Bytes b = Filler(1024, 0);
                    // Page-size field 4096 with encoding 1: read as 4096-byte pages and UTF-8
                    // text.
                    PutHeader(b, 0, 4096, 1);
                    return b;
                  }),
                  2, 0, 4096, true, false, {}},
        ProbeCase{"PageSizeField1Means65536", WithBytes([] {
                    Bytes b = Filler(1024, 0);
                    // A field of 1 must be reported as 65536, which does not fit the 16-bit field.
                    PutHeader(b, 0, 1, 2);
                    return b;
                  }),
                  2, 0, 65536, false, true, {}},
        ProbeCase{"PageSizeField0IsAcceptedHere", WithBytes([] {
                    Bytes b = Filler(1024, 0);
                    // A field of 0 is passed through as page size 0 with no message.
                    PutHeader(b, 0, 0, 1);
                    return b;
                  }),
                  2, 0, 0, true, false, {}},
        ProbeCase{"SignatureInAnyCase", WithBytes([] {
                    Bytes b = Filler(600, 0);
                    // Mixed-case signature at offset 3; found at 3 with the fields read relative
                    // to it.
                    PutHeader(b, 3, 512, 1, "sQLITE FoRmAt 3");
                    return b;
                  }),
                  2, 3, 512, true, false, {}},
        // The edges of the format 3 search.
        ProbeCase{"Format3At0In512Bytes", WithBytes([] {
                    Bytes b = Filler(512, 0);
                    // Offset 0 in a 512-byte file is still searched.
                    PutHeader(b, 0, 512, 1);
                    return b;
                  }),
                  2, 0, 512, true, false, {}},
        ProbeCase{"Format3At1In512BytesIsPastTheSearch", WithBytes([] {
                    Bytes b = Filler(512, 0);
                    // In the same 512 bytes offset 1 is not searched, and the file is reported too
                    // short rather than lacking a signature.
                    PutHeader(b, 1, 512, 1);
                    return b;
                  }),
                  0, 0, 0, false, false, kShortMessages},
        ProbeCase{"Format3AtLastSearchedOffset", WithBytes([] {
                    Bytes b = Filler(2000);
                    // 2000 - 513 = 1487, the last offset searched in a 2000-byte file.
                    PutHeader(b, 2000 - 513, 1024, 1);
                    return b;
                  }),
                  2, 1487, 1024, true, false, {}},
        ProbeCase{"Format3OneByteTooLate", WithBytes([] {
                    Bytes b = Filler(2000);
                    // 2000 - 512 = 1488 is one past the last searched offset, so nothing is found.
                    PutHeader(b, 2000 - 512, 1024, 1);
                    return b;
                  }),
                  0, 0, 0, false, false, kNoSignatureMessages},
        // Files without a signature.
        ProbeCase{"Bytes511", WithBytes([] { return Filler(511); }), 0, 0, 0, false, false,
                  kShortMessages},
        ProbeCase{"Bytes700TooShortForFormat2", WithBytes([] { return Filler(700); }), 0, 0, 0,
                  false, false, kShortMessages},
        ProbeCase{"Bytes2000", WithBytes([] { return Filler(2000); }), 0, 0, 0, false, false,
                  kNoSignatureMessages},
        // Format 2.1.
        ProbeCase{"Format2Basic", Fixture("basic.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2Bigschema", Fixture("bigschema.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2Columns", Fixture("columns.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2Deleted", Fixture("deleted.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2Longrows", Fixture("longrows.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2Manyrows", Fixture("manyrows.db"), 1, 0, 1024, true, false, {}},
        ProbeCase{"Format2At0WinsOverFormat3InItsRows", Fixture("basic.db",
                                                                [](Bytes& b) {
                                                                  // A format 3 header deep inside a format 2.1 file
                                                                  // does not change the result: the signature at 0
                                                                  // decides.
                                                                  PutHeader(b, 3000, 4096, 1);
                                                                }),
                  1, 0, 1024, true, false, {}},
        ProbeCase{"Format3WinsOverFormat2NotAt0", WithBytes([] {
                    Bytes b = Filler(3000);
                    // A format 2.1 signature at 50 loses to the format 3 header at 600.
                    Put(b, 50, kFormat2);
                    PutHeader(b, 600, 4096, 2);
                    return b;
                  }),
                  2, 600, 4096, false, true, {}},
        ProbeCase{"Format2At0TooShort", WithBytes([] {
                    Bytes b = Filler(1000);
                    // A format 2.1 signature at 0 in only 1000 bytes is reported too short, not
                    // found.
                    Put(b, 0, kFormat2);
                    return b;
                  }),
                  0, 0, 0, false, false, kShortMessages},
        ProbeCase{"Format2AtLastSearchedOffset", WithBytes([] {
                    Bytes b = Filler(3000);
                    // 3000 - 1024 = 1976 is the last offset searched for format 2.1, and the
                    // comparison ignores the case of letters.
                    Put(b, 3000 - 1024, "** THIS FILE contains an sqlite 2.1 DATABASE **");
                    return b;
                  }),
                  1, 1976, 1024, true, false, {}},
        ProbeCase{"Format2OneByteTooLate", WithBytes([] {
                    Bytes b = Filler(3000);
                    // 3000 - 1023 = 1977 lies one past the format 2.1 search, so no format is
                    // found.
                    Put(b, 3000 - 1023, kFormat2);
                    return b;
                  }),
                  0, 0, 0, false, false, kNoSignatureMessages},
        ProbeCase{"Format2AfterPrefix", Fixture("basic.db",
                                                [](Bytes& b) {
                                                  // 100 prefix bytes move the signature to 100 and the
                                                  // page size is still read as 1024.
                                                  b.insert(b.begin(), 100, uint8_t{0x02});
                                                }),
                  1, 100, 1024, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- outside the table -------------------------------------------------------------

TEST(FormatProbeSequenceTest, EachProbeStartsFromCleanSettings) {
  TempDir dir;
  // The three files share one settings object and one dialog, so whatever a probe fails to reset
  // leaks into the next.
  SqliteFile("PRAGMA encoding='UTF-16le';")(dir / "utf16.db");
  SqliteFile("")(dir / "utf8.db");
  WriteBytes(dir / "junk", Filler(2000));

  FileSettings settings;
  RecordingDialog dialog;
  settings.DatabasePath = platform::Utf8ToUtf16((dir / "utf16.db").string());
  ProbeDatabaseFile(settings, dialog);
  ASSERT_TRUE(settings.TextIsUtf16);
  settings.DatabasePath = platform::Utf8ToUtf16((dir / "utf8.db").string());
  ProbeDatabaseFile(settings, dialog);
  EXPECT_TRUE(settings.TextIsUtf8);
  EXPECT_FALSE(settings.TextIsUtf16);
  // The UTF-16 flag from the first probe is gone and the dialog shows only the second result.
  EXPECT_EQ(dialog.State(), "01 10 [4096]");

  settings.DatabasePath = platform::Utf8ToUtf16((dir / "junk").string());
  ProbeDatabaseFile(settings, dialog);
  EXPECT_EQ(settings.FormatVersion, 0);
  // After junk the version and page size fall to 0 and the dialog is cleared.
  EXPECT_EQ(settings.PageSize, 0);
  EXPECT_FALSE(settings.TextIsUtf8);
  EXPECT_EQ(dialog.State(), "00 00 []");
}

// Another process holds the file: the probe says so and leaves the version it had.
TEST(FormatProbeLockedTest, ReportsTheFileInUse) {
  TempDir dir;
  const fs::path path = dir / "locked.db";
  SqliteFile("")(path);
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Opened before fork so the child inherits this descriptor; the flock taken next is shared by
  // the parent's and child's copies.
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const pid_t child = ::fork();
  if (child == 0) {  // holds the lock it inherited until the parent closes the pipe
    ::close(go[1]);
    char ignored;
    (void)!::read(go[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(go[0]);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ::close(fd);  // the child's copy keeps the lock

  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(path.string());
  // Preset values: the version must survive the refused open while the page size goes to 0.
  settings.FormatVersion = 2;
  settings.PageSize = 4096;
  RecordingDialog dialog;
  ProbeDatabaseFile(settings, dialog);
  EXPECT_EQ(settings.FormatVersion, 2);
  EXPECT_EQ(settings.PageSize, 0);
  EXPECT_EQ(dialog.messages, std::vector<std::string>{kInUse});
  EXPECT_EQ(dialog.State(), "00 00 []");

  std::string out, err;
  // On the command line a file in use gives exit status 1 and the same message.
  EXPECT_EQ(RunCli({"probe", "--json", path.string()}, &out, &err), 1);
  EXPECT_EQ(err, "Quorlex v18.0: " + kInUse + "\n");

  ::close(go[1]);
  ::waitpid(child, nullptr, 0);
  // With the lock gone the same probe succeeds.
  EXPECT_EQ(RunCli({"probe", "--json", path.string()}, &out, &err), 0);
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;  // "FILE" stands for an existing database
  // The expected exit status: 0 success, 1 a file that could not be probed, 2 a usage error.
  int status;
  // Only this many leading characters of standard error are compared; empty means nothing is
  // checked.
  std::string err_start;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class ProbeCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ProbeCommandLineTest, ExitStatus) {
  const CommandLineCase& c = GetParam();
  TempDir dir;
  SqliteFile("")(dir / "db");
  std::vector<std::string> args = {"probe"};
  // Each "FILE" becomes the same existing database, so "TwoFiles" passes one path twice.
  for (const std::string& arg : c.args) args.push_back(arg == "FILE" ? (dir / "db").string() : arg);
  std::string out, err;
  EXPECT_EQ(RunCli(args, &out, &err), c.status);
  EXPECT_EQ(err.substr(0, c.err_start.size()), c.err_start);
}

// "--json" may come before or after the path; a missing path, a second path or an unknown switch
// is a usage error with status 2.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProbeCommandLineTest,
    ::testing::Values(
        CommandLineCase{"Plain", {"FILE"}, 0, ""},
        CommandLineCase{"JsonFirst", {"--json", "FILE"}, 0, ""},
        CommandLineCase{"NoFile", {}, 2, "usage:"},
        CommandLineCase{"TwoFiles", {"FILE", "FILE"}, 2, "usage:"},
        CommandLineCase{"UnknownSwitch", {"FILE", "--xml"}, 2, "usage:"},
        CommandLineCase{"MissingFile",
                        {"/nonexistent/quorlex.db"},
                        1,
                        "Quorlex v18.0: Please select valid database file.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeCommandTest, PrintsTheSettingsAsText) {
  TempDir dir;
  // UTF-16le with 2048-byte pages behind 100 prefix bytes.
  AfterPrefix(100, "PRAGMA encoding='UTF-16le'; PRAGMA page_size=2048;")(dir / "db");
  std::string out;
  EXPECT_EQ(RunCli({"probe", (dir / "db").string()}, &out), 0);
  // Without --json the settings print as one "key: value" line each, with booleans as true or
  // false.
  EXPECT_EQ(out,
            "format_version: 2\nsignature_offset: 100\npage_size: 2048\n"
            "text_is_utf8: false\ntext_is_utf16: true\n");
}

}  // namespace
