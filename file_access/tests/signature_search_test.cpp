// The bulk signature search must give exactly the offset that seeking and reading
// at every start would give, in memory and in overlapping blocks from disk, for
// signatures that straddle block boundaries and near-misses everywhere.
#include "file_access/signature_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

using testing_support::TempDir;

// The plainest search: seek, read, compare, one start at a time.
std::optional<uint64_t> NaiveSearch(Reader& source, const std::string& signature, uint64_t first,
                                    uint64_t last) {
  std::string bytes(signature.size(), '\0');
  for (uint64_t k = first; k <= last && k + signature.size() <= source.size; ++k) {
    if (source.Seek(k) && source.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) &&
        platform::EqualsIgnoreAsciiCase(bytes, signature))
      return k;
  }
  return std::nullopt;
}

std::string RandomCase(const std::string& text, std::mt19937& random) {
  std::string out = text;
  for (char& c : out)
    if (random() % 2) c = static_cast<char>(platform::AsciiUpper(static_cast<unsigned char>(c)));
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

struct SearchCase {
  const char* name;
  std::string signature;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class SignatureSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SignatureSearchTest, BulkSearchEqualsTheSearchByStarts) {
  const std::string& signature = GetParam().signature;
  std::mt19937 random(12345);
  TempDir dir;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    // Bytes drawn from the signature's own letters (in both cases) and the anchor
    // bytes, so partial matches are everywhere; then a few whole signatures.
    const size_t size = 600 + random() % 2500;
    const std::string alphabet = signature + RandomCase(signature, random) + "\0**33 ";
    std::string bytes(size, '\0');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    const int planted = static_cast<int>(random() % 3);
    for (int i = 0; i < planted; ++i) {
      const size_t at = random() % (size - signature.size());
      bytes.replace(at, signature.size(), RandomCase(signature, random));
    }
    const auto path = dir / "file";
    testing_support::WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));

    Reader_Buffer memory;
    Reader_Disk disk;
    ASSERT_TRUE(memory.Open(platform::Utf8ToUtf16(path.string()), 0));
    ASSERT_TRUE(disk.Open(platform::Utf8ToUtf16(path.string()), 0));
    const uint64_t first = random() % 200;
    const uint64_t last = first + random() % size;  // may pass the end
    const auto expected = NaiveSearch(memory, signature, first, last);
    EXPECT_EQ(FindSignature(memory, signature, first, last), expected);
    const auto length = static_cast<uint32_t>(signature.size());
    for (uint32_t block : {2 * length, 2 * length + 1, 100u, 4096u}) {
      EXPECT_EQ(FindSignature(disk, signature, first, last, block), expected) << "block " << block;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signatures, SignatureSearchTest,
                         ::testing::Values(SearchCase{"Format3", "SQLite format 3"},
                                           SearchCase{"Format2",
                                                      "** This file contains an SQLite 2.1 "
                                                      "database **"},
                                           SearchCase{"LettersOnly", "SQLite"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A signature split by the boundary of two disk blocks is found whole.
TEST(SignatureSearchBlocksTest, FindsSignatureAcrossEveryBoundaryPosition) {
  const std::string signature = "SQLite format 3";
  constexpr uint32_t kBlock = 64;
  TempDir dir;
  const auto path = dir / "file";
  for (uint64_t at = kBlock - signature.size(); at <= kBlock + 1; ++at) {
    std::vector<uint8_t> bytes(1000, 'x');
    std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    testing_support::WriteBytes(path, bytes);
    Reader_Disk disk;
    ASSERT_TRUE(disk.Open(platform::Utf8ToUtf16(path.string()), 0));
    EXPECT_EQ(FindSignature(disk, signature, 0, 487, kBlock), at);
    EXPECT_EQ(FindSignature(disk, signature, at + 1, 487, kBlock), std::nullopt);
    EXPECT_EQ(FindSignature(disk, signature, 0, at - 1, kBlock), std::nullopt);
  }
}

}  // namespace
