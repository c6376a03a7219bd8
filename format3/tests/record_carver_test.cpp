// The carver's check of texts in found records: one byte that no text of the
// database would hold rejects the record wherever it stands in the text (the check
// passes plain ASCII several bytes at a time), and the bytes texts do hold pass.
// Freed cells whose first 4 bytes a free block header took are rebuilt by how much
// of the record header those bytes covered, and their values read as stored.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format3/record_carver.h"
#include "tests/support/page_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::RecordValue;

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

// A table of four columns: name TEXT, n INTEGER, r REAL, f REAL.
CatalogTable FourColumns() {
  CatalogTable table;
  const std::pair<const char16_t*, ColumnAffinity> columns[] = {
      {u"TEXT", ColumnAffinity::Text}, {u"INTEGER", ColumnAffinity::Integer},
      {u"REAL", ColumnAffinity::Real}, {u"REAL", ColumnAffinity::Real}};
  for (const auto& column : columns) {
    CatalogColumn entry;
    entry.declared_type = column.first;
    entry.affinity = column.second;
    table.columns.push_back(entry);
  }
  return table;
}

// The leading varints' lengths decide how much of the record header the free block
// header (next block 0, then the block's size) overwrites: payload length and row
// id of 2 bytes each leave it whole, 1 and 2 bytes take its size, 1 and 1 its size
// and first serial type. A record longer than its block spilled.
TEST(FreedCellRebuild, EachLostHeaderStartIsRebuiltAndItsValuesReadAsStored) {
  struct Case {
    const char* what;
    size_t text_length;
    uint64_t row_id;
    RowCertainty certainty;
    bool first_uncertain;
    bool spills;
  };
  const Case cases[] = {
      {"header whole", 130, 300, RowCertainty::WholeRecord, false, false},
      {"header size lost", 20, 300, RowCertainty::HeaderRebuilt, false, false},
      {"size and first type lost", 20, 5, RowCertainty::ValuesGuessed, true, false},
      {"header whole, spilled", 1000, 300, RowCertainty::WholeRecord, false, true},
  };
  constexpr uint32_t kUsable = 1024;
  constexpr uint32_t kAt = 200;
  const TableShape shape = ShapeOfTable(FourColumns(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.text_length, 'q');
    const Bytes record = testing_support::EncodeRecord(
        {RecordValue::Text(text), RecordValue::Int(-5), RecordValue::Int(7), RecordValue::Real(2.5)});
    Bytes cell = testing_support::TableLeafCell(c.row_id, record, kUsable, c.spills ? 9 : 0);
    Bytes page(kUsable, 0);
    ASSERT_LE(kAt + cell.size(), page.size());
    cell[0] = cell[1] = 0;
    testing_support::PutBigEndian16(cell, 2, static_cast<uint32_t>(cell.size()));
    std::copy(cell.begin(), cell.end(), page.begin() + kAt);
    const PageBytes bytes{page.data(), kUsable};
    const auto end = static_cast<uint32_t>(kAt + cell.size());

    const RecordCarver carver(kUsable, TextEncoding::Utf8);
    RecordCandidate found;
    ASSERT_TRUE(carver.RebuildFreedCell(bytes, kAt, end, shape, RecordCarver::Ending::Fill, found));
    EXPECT_EQ(found.offset, kAt);
    EXPECT_EQ(found.end, end);
    EXPECT_EQ(found.certainty, c.certainty);
    EXPECT_FALSE(found.has_row_id);
    EXPECT_EQ(found.spills, c.spills);
    EXPECT_EQ(found.payload_length, c.spills ? record.size() : 0u);
    if (c.spills) continue;  // its values are read through its overflow pages

    RecordRow row;
    carver.BuildRow(bytes, found, shape, row);
    ASSERT_EQ(row.values.size(), 4u);
    EXPECT_EQ(row.values[0].type, ValueType::Text);
    EXPECT_EQ(row.BytesOf(row.values[0]), text);
    EXPECT_EQ(row.values[0].uncertain, c.first_uncertain);
    EXPECT_EQ(row.values[1].type, ValueType::Integer);
    EXPECT_EQ(row.values[1].integer, -5);
    EXPECT_EQ(row.values[2].type, ValueType::Real);  // an integer stored in a REAL column
    EXPECT_EQ(row.values[2].real, 7.0);
    EXPECT_EQ(row.values[3].type, ValueType::Real);
    EXPECT_EQ(row.values[3].real, 2.5);
    EXPECT_EQ(row.origin.certainty, c.certainty);
    EXPECT_TRUE(row.complete);
  }
}

}  // namespace
