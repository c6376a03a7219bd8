// Text outputs to a named file: the file appears only when complete.
#include <gtest/gtest.h>

#include "export/atomic_output_file.h"
#include "export/csv_writer.h"
#include "export_test_support.h"

using namespace exporttest;

namespace {

TEST(AtomicOutputFileTest, CommitPutsTheCompleteFileInPlace) {
  ScratchFolder folder;
  const std::string out = folder / "rows.csv";
  AtomicOutputFile file;
  std::string error;
  // The third argument decides whether an existing target may be replaced; false here, since the
  // folder starts empty.
  ASSERT_TRUE(file.Open(out, {}, false, error)) << error;
  FileByteSink sink(file.stream());
  CsvWriter writer(sink);
  writer.Begin(CatalogTable{}, {u"a"});
  for (int i = 0; i < 100000; ++i) writer.Row(RowBuilder().Int(i));
  ASSERT_TRUE(writer.End());
  // Before the commit only the temporary file exists, hidden beside the target.
  const std::vector<std::string> before = folder.Entries();
  ASSERT_EQ(before.size(), 1u);
  // rfind at position 0 tests that the name begins with this prefix.
  EXPECT_EQ(before[0].rfind(".rows.csv.part-", 0), 0u) << before[0];
  ASSERT_TRUE(file.Commit(error)) << error;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"rows.csv"});
  const std::string text = ReadFile(out);
  EXPECT_EQ(text.substr(0, 9), "a\r\n0\r\n1\r\n");
  // The heading "a" plus CRLF is 3 bytes. Each number adds its digits plus CRLF: 10 rows of 3, 90
  // of 4, 900 of 5, 9000 of 6 and 90000 of 7.
  EXPECT_EQ(text.size(), 3 + 10 * 3 + 90 * 4 + 900 * 5 + 9000 * 6 + 90000 * 7);
}

TEST(AtomicOutputFileTest, AnUncommittedFileLeavesNothingBehind) {
  ScratchFolder folder;
  WriteFile(folder / "old.csv", "older");
  {
    AtomicOutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(folder / "old.csv", {}, true, error)) << error;
    std::fputs("half", file.stream());
  }
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"old.csv"});
  EXPECT_EQ(ReadFile(folder / "old.csv"), "older");
}

TEST(AtomicOutputFileTest, ATargetThatAppearsMeanwhileIsNotReplacedWithoutForce) {
  ScratchFolder folder;
  AtomicOutputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(folder / "out.csv", {}, false, error)) << error;
  std::fputs("new", file.stream());
  WriteFile(folder / "out.csv", "someone else's");
  // Open succeeded while the target was absent; Commit checks again, so a file that appeared in
  // between is kept.
  EXPECT_FALSE(file.Commit(error));
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(ReadFile(folder / "out.csv"), "someone else's");
}

TEST(AtomicOutputFileTest, ASymbolicLinkToTheInputIsRefused) {
  ScratchFolder folder;
  WriteFile(folder / "in.db", "input");
  ::symlink("in.db", (folder / "link.csv").c_str());
  AtomicOutputFile file;
  std::string error;
  EXPECT_FALSE(file.Open(folder / "link.csv", {folder / "in.db"}, true, error));
  EXPECT_NE(error.find("is the input file"), std::string::npos) << error;
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.db", "link.csv"}));
}

}  // namespace
