// The run's log file: its name, its bytes, appending across runs, and where it goes.
#include "viewer/activity_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;

// Builds a std::tm from calendar values as people write them: tm_mon counts from 0 and tm_year
// from 1900, so month 3 is stored as 2 and a year Y as Y - 1900. The weekday, day of year and
// daylight flag stay zero.
std::tm LocalTime(int day, int month, int year, int hour, int minute, int second) {
  std::tm t{};
  t.tm_mday = day;
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The clock keeps its own copy of `t`, so it stays valid after the caller's value is gone and
// returns the same time on every call.
ActivityLog::LocalClock FixedClock(const std::tm& t) {
  return [t] { return t; };
}

// On each call, the folder source gives the log the path's narrow string converted to UTF-16.
ActivityLog::FolderSource Folder(const fs::path& folder) {
  return [folder] { return platform::Utf8ToUtf16(folder.string()); };
}

// UTF-16LE bytes of ASCII text.
Bytes Utf16le(const std::string& ascii) {
  // Each ASCII character becomes its byte followed by a zero high byte, which is the little-endian
  // form of one UTF-16 code unit.
  Bytes out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const Bytes kMark = {0xFF, 0xFE};
// The run separator is CR LF, 80 asterisks and CR LF: 84 characters, and so 168 bytes in UTF-16LE.
const Bytes kSeparator = Utf16le("\r\n" + std::string(80, '*') + "\r\n");

struct NameCase {
  std::tm time;
  const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class LogFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LogFileNameTest, NamesTheFileAfterTheLocalTimeUnpadded) {
  const NameCase& c = GetParam();
  TempDir dir;
  ActivityLog log(Folder(dir.path()), FixedClock(c.time));
  ASSERT_TRUE(log.Open());
  EXPECT_EQ(platform::Utf16ToUtf8(log.LogFilePath()), (dir.path() / c.name).string());
  EXPECT_TRUE(fs::exists(dir.path() / c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Times, LogFileNameTest,
    ::testing::Values(NameCase{LocalTime(5, 3, 2024, 9, 7, 3), "Quorlex_log_5-3-2024-9-7-3.txt"},
                      NameCase{LocalTime(31, 12, 2023, 23, 59, 58),
                               "Quorlex_log_31-12-2023-23-59-58.txt"},
                      NameCase{LocalTime(1, 1, 2025, 0, 0, 0), "Quorlex_log_1-1-2025-0-0-0.txt"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test name suffixes may hold only letters, digits and underscores, so each dash and dot of
      // the file name becomes an underscore.
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

TEST(ActivityLogTest, WritesMarkSeparatorAndLinesInUtf16le) {
  TempDir dir;
  ActivityLog log(Folder(dir.path()), FixedClock(LocalTime(5, 3, 2024, 9, 7, 3)));
  ASSERT_TRUE(log.Open());
  const fs::path file = platform::Utf16ToUtf8(log.LogFilePath());
  // A fresh file holds only the mark and one separator before any line is appended.
  EXPECT_EQ(ReadBytes(file), Concat({kMark, kSeparator}));

  log.Append(u"abc");
  const Bytes after_abc = ReadBytes(file);
  // 2 bytes of mark, 168 of separator, 6 for "abc" and 4 for CR LF: each appended line ends in CR
  // LF.
  EXPECT_EQ(after_abc.size(), 2u + 168u + 6u + 4u);
  EXPECT_EQ(Bytes(after_abc.end() - 10, after_abc.end()), Utf16le("abc\r\n"));

  // Characters beyond ASCII go out as their UTF-16 code units, low byte first; an
  // empty line is CR LF alone.
  log.Append(u"\u00e9\u4e2d\U0001F600");
  log.Append(u"");
  log.Close();
  // The three characters take four code units because the last one needs two, so 8 bytes. Then
  // come 4 bytes of CR LF ending that line and 4 more for the empty line, 16 in all.
  const Bytes expected_tail = {0xE9, 0x00, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE, 0x0D, 0x00,
                               0x0A, 0x00, 0x0D, 0x00, 0x0A, 0x00};
  const Bytes all = ReadBytes(file);
  ASSERT_EQ(all.size(), after_abc.size() + expected_tail.size());
  EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(expected_tail.size()), all.end()),
            expected_tail);
}

TEST(ActivityLogTest, SecondRunAppendsWithoutASecondMark) {
  TempDir dir;
  const auto clock = FixedClock(LocalTime(5, 3, 2024, 9, 7, 3));
  {
    // Both objects share one fixed clock, so the second run opens the same file name and has to
    // append to it.
    ActivityLog first(Folder(dir.path()), clock);
    ASSERT_TRUE(first.Open());
    first.Append(u"one");
  }  // closed with the object
  ActivityLog second(Folder(dir.path()), clock);
  ASSERT_TRUE(second.Open());
  second.Append(u"two");
  second.Close();
  second.Append(u"after close");  // skipped: no file open
  // The second run adds its own separator but no second mark, and the line written after Close
  // never reaches the file.
  EXPECT_EQ(ReadBytes(platform::Utf16ToUtf8(second.LogFilePath())),
            Concat({kMark, kSeparator, Utf16le("one\r\n"), kSeparator, Utf16le("two\r\n")}));
}

// Opening again while open closes the first file and starts the next one.
TEST(ActivityLogTest, ReopenMovesToTheNewName) {
  TempDir dir;
  int second = 1;
  // The clock reads `second` by reference, so changing it before the second Open gives that Open a
  // different file name.
  ActivityLog log(Folder(dir.path()), [&second] { return LocalTime(5, 3, 2024, 9, 7, second); });
  ASSERT_TRUE(log.Open());
  log.Append(u"first");
  second = 2;
  ASSERT_TRUE(log.Open());
  log.Append(u"second");
  // Each file holds only its own run: after the reopen, nothing more goes to the first file.
  EXPECT_EQ(ReadBytes(dir.path() / "Quorlex_log_5-3-2024-9-7-1.txt"),
            Concat({kMark, kSeparator, Utf16le("first\r\n")}));
  EXPECT_EQ(ReadBytes(dir.path() / "Quorlex_log_5-3-2024-9-7-2.txt"),
            Concat({kMark, kSeparator, Utf16le("second\r\n")}));
}

TEST(ActivityLogTest, FolderEndingInSeparatorGetsNoSecondOne) {
  TempDir dir;
  // The folder source ends in a slash, and the log path has to join it to the file name with that
  // one slash only.
  ActivityLog log([&dir] { return platform::Utf8ToUtf16(dir.path().string() + "/"); },
                  FixedClock(LocalTime(5, 3, 2024, 9, 7, 3)));
  ASSERT_TRUE(log.Open());
  EXPECT_EQ(platform::Utf16ToUtf8(log.LogFilePath()),
            dir.path().string() + "/Quorlex_log_5-3-2024-9-7-3.txt");
}

TEST(ActivityLogTest, WithoutAFolderLinesAreSkipped) {
  // With an empty folder string, Open fails, Append does nothing and the path stays empty.
  ActivityLog log([] { return CString(); }, FixedClock(LocalTime(5, 3, 2024, 9, 7, 3)));
  EXPECT_FALSE(log.Open());
  EXPECT_FALSE(log.IsOpen());
  log.Append(u"nowhere");
  EXPECT_TRUE(log.LogFilePath().empty());
}

TEST(ActivityLogTest, UnwritableFolderOpensNothing) {
  TempDir dir;
  // A plain file stands where the folder should be, so no file can be created inside it.
  const fs::path not_a_folder = dir / "plain-file";
  testing_support::WriteBytes(not_a_folder, {1});
  ActivityLog log(Folder(not_a_folder), FixedClock(LocalTime(5, 3, 2024, 9, 7, 3)));
  EXPECT_FALSE(log.Open());
  log.Append(u"nowhere");
  EXPECT_FALSE(log.IsOpen());
}

// --- the desktop folder ----------------------------------------------------------------

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Keeps the earlier value, if there is one, so the destructor can put it back; a nullopt value
    // unsets the variable for the test.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Restores the saved value, or removes the variable when it was not set before.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct DesktopCase {
  const char* name;
  bool set_xdg_desktop_dir;  // XDG_DESKTOP_DIR names home/env-desktop
  const char* user_dirs;     // contents of $XDG_CONFIG_HOME/user-dirs.dirs, or null
  const char* expected;      // relative to the fake home
};

void PrintTo(const DesktopCase& c, std::ostream* os) { *os << c.name; }

class DesktopFolderTest : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopFolderTest, FindsAndCreatesTheFolder) {
  const DesktopCase& c = GetParam();
  TempDir dir;
  const fs::path home = dir / "home";
  const fs::path config = dir / "config";
  fs::create_directories(config);
  if (c.user_dirs != nullptr) {
    std::vector<uint8_t> text(c.user_dirs, c.user_dirs + std::strlen(c.user_dirs));
    testing_support::WriteBytes(config / "user-dirs.dirs", text);
  }
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv config_env("XDG_CONFIG_HOME", config.string());
  // The three ScopedEnv objects are destroyed in reverse order at the end of the test, and each
  // one restores its own variable.
  ScopedEnv desktop_env("XDG_DESKTOP_DIR", c.set_xdg_desktop_dir
                                               ? std::optional((home / "env-desktop").string())
                                               : std::nullopt);

  const fs::path expected = home / c.expected;
  // The folder must not exist yet, so the checks after DesktopFolder show that it creates the
  // folder, nested parents included.
  ASSERT_FALSE(fs::exists(expected));
  EXPECT_EQ(platform::Utf16ToUtf8(platform::DesktopFolder()), expected.string());
  EXPECT_TRUE(fs::is_directory(expected));

  // The log file lands there.
  ActivityLog log(platform::DesktopFolder, FixedClock(LocalTime(5, 3, 2024, 9, 7, 3)));
  // With DesktopFolder itself as the folder source, the log file is made in the folder that
  // DesktopFolder resolved.
  ASSERT_TRUE(log.Open());
  EXPECT_TRUE(fs::exists(expected / "Quorlex_log_5-3-2024-9-7-3.txt"));
}

// The cases fix the order of sources. XDG_DESKTOP_DIR wins over the user-dirs.dirs line. That
// line, with $HOME expanded, is used when the variable is unset. With no file, the folder falls
// back to Desktop under home.
INSTANTIATE_TEST_SUITE_P(
    Sources, DesktopFolderTest,
    ::testing::Values(
        DesktopCase{"EnvironmentFirst", true, "XDG_DESKTOP_DIR=\"$HOME/Other\"\n", "env-desktop"},
        DesktopCase{"UserDirsFile", false,
                    "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
                    "Schreibtisch"},
        DesktopCase{"NestedMissingFolders", false, "XDG_DESKTOP_DIR=\"$HOME/a/b/Desk\"\n",
                    "a/b/Desk"},
        DesktopCase{"DefaultDesktop", false, nullptr, "Desktop"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
