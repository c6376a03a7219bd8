// Findings through the controller and the window's presenter: a damaged page shows
// each message once per operation, its repeats go to the log with their pages.
#include <algorithm>

#include "tests/support/controller_harness.h"
#include "viewer/finding_presenter.h"

namespace {

using namespace testing_support;

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kCellOffset = 3000;
constexpr uint16_t kBadPointers = 500;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes.at(at) = static_cast<uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<uint8_t>(value);
}

// Page 2 (the table's root leaf) gets 500 cell pointers, all to one cell whose
// record spills to overflow page 0xFFFFFFFF: each cell is abandoned with "Corruption
// in file Cell content area" and the walk goes on with the next.
//
//   cell bytes at 3000:  A7 08 (payload 5000) 01 (row id) 03 CE 09 (header: one
//   text of 4990 bytes), 905 bytes of text, then FF FF FF FF (first overflow page)
void WriteBadPointerPage(std::vector<uint8_t>& file) {
  const size_t page = kPageSize;  // page 2 starts one page in
  Put16(file, page + 3, kBadPointers);
  Put16(file, page + 5, kCellOffset);
  for (uint16_t i = 0; i < kBadPointers; ++i) Put16(file, page + 8 + 2u * i, kCellOffset);
  const std::vector<uint8_t> lead = {0xA7, 0x08, 0x01, 0x03, 0xCE, 0x09};
  std::copy(lead.begin(), lead.end(), file.begin() + static_cast<std::ptrdiff_t>(page + kCellOffset));
  const size_t text = page + kCellOffset + lead.size();
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(text),
            file.begin() + static_cast<std::ptrdiff_t>(text + 905), 'x');
  std::fill(file.begin() + static_cast<std::ptrdiff_t>(text + 905),
            file.begin() + static_cast<std::ptrdiff_t>(text + 909), 0xFF);
}

class FindingsTest : public ::testing::Test, public StandInSession {};

TEST_F(FindingsTest, APageOfFiveHundredBadCellsShowsOneBoxAndLogsTheRepeats) {
  const auto file = dir_ / "bad.db";
  Sqlite(file, "PRAGMA page_size=4096; CREATE TABLE t(a TEXT); INSERT INTO t VALUES('x');");
  std::vector<uint8_t> bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 2u * kPageSize);
  WriteBadPointerPage(bytes);
  WriteBytes(file, bytes);

  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  settings.FormatVersion = 2;
  settings.PageSize = kPageSize;
  settings.TextIsUtf8 = true;
  OpenAndWait(host_, controller_, settings);
  const TreeItem table = FindObject(host_, kTablesGroup, u"t");
  ASSERT_NE(table, kNoTreeItem);
  const size_t boxes_before = host_.Messages().size();
  const size_t lines_before = host_.LogLines().size();

  ASSERT_EQ(ClickAndWait(host_, controller_, table), 1);

  const auto messages = host_.Messages();
  ASSERT_EQ(messages.size(), boxes_before + 1);
  EXPECT_EQ(messages.back().request.text, u"Corruption in file Cell content area");
  const auto lines = host_.LogLines();
  const auto repeats = std::count(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end(),
                                  u"Corruption in file Cell content area (page 2, offset 3000)");
  EXPECT_EQ(repeats, kBadPointers - 1);
  EXPECT_EQ(host_.RowCount(), 0);
  EXPECT_EQ(controller_.process().Busy.load(), 0);

  // The next operation shows the message again, once.
  ASSERT_EQ(ClickAndWait(host_, controller_, table), 1);
  EXPECT_EQ(host_.Messages().size(), boxes_before + 2);
}

// --- the presenter on its own ---------------------------------------------------------

struct PresentCase {
  const char* name;
  FindingKind kind;
  const char16_t* text;
  const char16_t* caption;  // of a window box; nullptr for the application's box
  MessageIcon icon;
};

void PrintTo(const PresentCase& c, std::ostream* out) { *out << c.name; }

class PresentTest : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentTest, FirstShowsItsBoxRepeatsGoToTheLogWithTheirPlace) {
  const PresentCase& c = GetParam();
  RecordingHost host;
  FindingPresenter presenter(host);
  presenter.BeginOperation();
  presenter.Present({c.kind, 7, 120, {}});
  presenter.Present({c.kind, 9, 0, {}});
  presenter.Present({c.kind, 0, 0, u"said whole"});

  const auto messages = host.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].request.text, c.text);
  EXPECT_EQ(messages[0].request.owner_is_application, c.caption == nullptr);
  if (c.caption != nullptr) EXPECT_EQ(messages[0].request.caption, c.caption);
  EXPECT_EQ(messages[0].request.icon, c.icon);
  EXPECT_EQ(host.LogLines(), (std::vector<CString>{CString(c.text) + u" (page 9)", u"said whole"}));

  presenter.BeginOperation();
  presenter.Present({c.kind, 1, 0, {}});
  EXPECT_EQ(host.Messages().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PresentTest,
    ::testing::Values(
        PresentCase{"PageSizeInvalid", FindingKind::PageSizeInvalid, u"The Database page_size is invalid",
                    u"File_Page_Size_Error", MessageIcon::None},
        PresentCase{"HeaderMalformed", FindingKind::HeaderMalformed,
                    u"The Database content is not in its appropriate form", u"File_Corrupted",
                    MessageIcon::None},
        PresentCase{"BadPageType", FindingKind::BadPageType, u"Error in page size or in file", nullptr,
                    MessageIcon::Exclamation},
        PresentCase{"ReadError", FindingKind::ReadError, u"Error in reading", nullptr,
                    MessageIcon::Exclamation},
        PresentCase{"CellAreaCorrupt", FindingKind::CellAreaCorrupt,
                    u"Corruption in file Cell content area", nullptr, MessageIcon::Exclamation},
        PresentCase{"TreeCorrupt", FindingKind::TreeCorrupt, u"File is corrupted", nullptr,
                    MessageIcon::Exclamation}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Present, SchemaFindingsLogWhatTheySkippedEvenTheFirstTime) {
  RecordingHost host;
  FindingPresenter presenter(host);
  presenter.Present({FindingKind::SchemaBadChild, 1, 0, u"child 0 skipped"});
  presenter.Present({FindingKind::SchemaBadRightMost, 1, 0, u"right-most skipped"});
  presenter.Present({FindingKind::Logged, 3, 0, u"only logged"});
  ASSERT_EQ(host.Messages().size(), 1u);  // the two bad-child findings share one box
  EXPECT_EQ(host.Messages()[0].request.caption, u"File_Corrupted");
  EXPECT_EQ(host.LogLines(),
            (std::vector<CString>{u"child 0 skipped", u"right-most skipped", u"only logged"}));
}

}  // namespace
