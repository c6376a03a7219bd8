// The bounded view of page bytes: reads inside it succeed, reads past its end (or
// the file's) fail, leave their destination untouched and are remembered.
#include <gtest/gtest.h>

#include "file_access/page_view.h"
#include "tests/support/test_files.h"

namespace {

using namespace testing_support;

struct SourceCase {
  const char* name;
  bool on_disk;  // the on-demand source (its own copy) rather than memory
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class PageViewTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    WriteBytes(dir_ / "f", bytes);
    const CString path = platform::Utf8ToUtf16((dir_ / "f").string());
    if (GetParam().on_disk) {
      source_ = std::make_unique<Reader_Disk>();
      ASSERT_TRUE(source_->Open(path, 0));
    } else {
      source_ = OpenReader(path);
      ASSERT_NE(source_, nullptr);
    }
  }

  TempDir dir_;
  std::unique_ptr<Reader> source_;
};

TEST_P(PageViewTest, ReadsInsideSucceedAndThePageEndsAtTheFile) {
  PageView view(*source_, 3, 900, 512);  // a page that the file cuts after 100 bytes
  EXPECT_EQ(view.page(), 3u);
  EXPECT_EQ(view.size(), 100u);
  uint32_t be = 0, le = 0;
  uint8_t byte = 0;
  ASSERT_TRUE(view.BigEndian16(0, be));
  EXPECT_EQ(be, (900u % 256) << 8 | (901u % 256));
  ASSERT_TRUE(view.LittleEndian32(96, le));
  EXPECT_EQ(le, (999u % 256) << 24 | (998u % 256) << 16 | (997u % 256) << 8 | (996u % 256));
  ASSERT_TRUE(view.U8(99, byte));
  EXPECT_EQ(byte, 999 % 256);
  EXPECT_FALSE(view.failed());
}

TEST_P(PageViewTest, ReadsPastTheEndFailUntouchedAndTheFirstIsRemembered) {
  PageView view(*source_, 5, 0, 64);
  uint32_t value = 0xDEADBEEF;
  EXPECT_FALSE(view.BigEndian32(62, value));
  EXPECT_EQ(value, 0xDEADBEEFu);
  EXPECT_EQ(view.Bytes(65, 1), nullptr);
  EXPECT_EQ(view.Bytes(10, UINT64_MAX), nullptr);  // no wrap-around
  EXPECT_TRUE(view.failed());
  EXPECT_EQ(view.failed_offset(), 62u);
  EXPECT_NE(view.Bytes(0, 64), nullptr);  // the whole view is still there
}

TEST_P(PageViewTest, AViewBeyondTheFileHoldsNothing) {
  PageView view(*source_, 9, 5000, 512);
  EXPECT_EQ(view.size(), 0u);
  uint8_t byte = 7;
  EXPECT_FALSE(view.U8(0, byte));
  EXPECT_EQ(byte, 7);
}

INSTANTIATE_TEST_SUITE_P(Sources, PageViewTest,
                         ::testing::Values(SourceCase{"InMemory", false}, SourceCase{"OnDisk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
