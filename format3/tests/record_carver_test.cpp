// The carver's check of texts in found records: one byte that no text of the
// database would hold rejects the record wherever it stands in the text (the check
// passes plain ASCII several bytes at a time), and the bytes texts do hold pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format3/record_carver.h"

namespace {

// A table leaf cell holding one text value, `text`, at offset 0 of a page.
std::vector<uint8_t> CellWithText(const std::string& text) {
  const auto type = static_cast<uint8_t>(13 + 2 * text.size());  // texts under 57 bytes
  std::vector<uint8_t> cell = {static_cast<uint8_t>(2 + text.size()), 1, 2, type};
  cell.insert(cell.end(), text.begin(), text.end());
  cell.resize(1024, 0);
  return cell;
}

Fit FitOfText(const std::string& text) {
  const std::vector<uint8_t> page = CellWithText(text);
  const PageBytes bytes{page.data(), static_cast<uint32_t>(page.size())};
  const RecordCarver carver(page.size(), TextEncoding::Utf8);
  RecordCandidate candidate;
  if (!carver.ReadIntactCell(bytes, 0, bytes.size, 1, false, candidate)) return Fit::Contradicts;
  return carver.FitOf(bytes, candidate, AnyShape(1));
}

TEST(CarvedText, OneForeignByteAnywhereRejectsTheRecord) {
  struct Case {
    uint8_t byte;
    bool fits;
  };
  const Case cases[] = {
      {0x00, false}, {0x01, false}, {0x1F, false}, {0x80, false}, {0xFF, false}, {0xC0, false},
      {0x09, true},  {0x0A, true},  {0x0D, true},  {0x20, true},  {0x7E, true},  {0x7F, true},
  };
  for (size_t length : {1u, 7u, 8u, 9u, 16u, 23u, 40u}) {
    for (const Case& c : cases) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(c.byte);
        EXPECT_EQ(FitOfText(text) != Fit::Contradicts, c.fits)
            << "byte " << int{c.byte} << " at " << at << " of " << length;
      }
    }
  }
}

TEST(CarvedText, WholeSequencesPassAndBrokenOnesDoNot) {
  const std::string printable = "0123456789 abcdefg~KL";
  EXPECT_EQ(FitOfText(printable), Fit::Exact);
  EXPECT_EQ(FitOfText(printable + "\xC3\xA9" + printable), Fit::Exact);         // é
  EXPECT_EQ(FitOfText("abcdefg\xE2\x82\xAC" "abcdefgh"), Fit::Exact);           // € across 8 bytes
  EXPECT_EQ(FitOfText("abcdefg\xE2\x82" "abcdefgh"), Fit::Contradicts);          // € cut in two
  EXPECT_EQ(FitOfText("abcdefgh\xF0\x9F\x98\x80" "abcdefgh"), Fit::Exact);       // an emoji
  EXPECT_EQ(FitOfText("abcdefgh\xF8\x88\x80\x80\x80" "abcdefgh"), Fit::Contradicts);
}

}  // namespace
