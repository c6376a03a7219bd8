// The text encoding told from the rows' texts, for a file whose header and schema
// are lost: files of a few hand-built pages, page 1 zeroed. Then the order of
// precedence in a headerless parse: the user's choice, the schema texts, the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "format3/record_text_encoding.h"
#include "format3/sqlite_ver3.h"
#include "platform/cstring.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::DatabaseImage;
using testing_support::EncodeRecord;
using testing_support::RecordValue;
using testing_support::TableLeafCell;

constexpr uint32_t kPageSize = 1024;

enum class Texts { Utf8, Utf16Le, Utf16Be };

// The texts of a table of (name, n, note) rows, Latin, accented and East Asian.
RecordValue TextIn(const std::u16string& text, Texts encoding) {
  if (encoding == Texts::Utf8) return RecordValue::Text(platform::Utf16ToUtf8(text));
  return RecordValue::Utf16Text(text, encoding == Texts::Utf16Be);
}

std::vector<Bytes> RowCells(Texts encoding, int first_row, int rows, uint32_t usable_size) {
  static const std::u16string kNames[] = {u"name-", u"Zoë ", u"Ärger ", u"名前 "};
  std::vector<Bytes> cells;
  for (int row = first_row; row < first_row + rows; ++row) {
    const std::u16string number(std::u16string(u"0123456789").substr(static_cast<size_t>(row % 10), 1));
    cells.push_back(TableLeafCell(
        static_cast<uint64_t>(row),
        EncodeRecord({TextIn(kNames[row % 4] + number, encoding), RecordValue::Int(row * 7),
                      TextIn(u"note " + number + number, encoding)}),
        usable_size));
  }
  return cells;
}

// What a test page holds.
enum class Page { Zeros, Utf8Rows, Utf16LeRows, Utf16BeRows, NumberRows, TextNoise, RandomBytes, LyingHeaders };

void WritePage(DatabaseImage& image, uint32_t page, Page kind) {
  const uint32_t usable = image.usable_size();
  switch (kind) {
    case Page::Zeros: break;
    case Page::Utf8Rows: image.WriteBTreePage(page, testing_support::kTableLeaf, RowCells(Texts::Utf8, 1, 12, usable)); break;
    case Page::Utf16LeRows:
      image.WriteBTreePage(page, testing_support::kTableLeaf, RowCells(Texts::Utf16Le, 1, 12, usable));
      break;
    case Page::Utf16BeRows:
      image.WriteBTreePage(page, testing_support::kTableLeaf, RowCells(Texts::Utf16Be, 1, 12, usable));
      break;
    case Page::NumberRows: {
      std::vector<Bytes> cells;
      for (int row = 1; row <= 20; ++row)
        cells.push_back(TableLeafCell(row, EncodeRecord({RecordValue::Int(row), RecordValue::Real(row / 3.0)}), usable));
      image.WriteBTreePage(page, testing_support::kTableLeaf, cells);
      break;
    }
    case Page::TextNoise: {
      // Texts of bytes no text holds: a control character in either byte order.
      std::vector<Bytes> cells;
      uint32_t seed = page;
      for (int row = 1; row <= 20; ++row) {
        Bytes body(16);
        for (uint8_t& byte : body) {
          seed = seed * 1103515245u + 12345u;
          byte = static_cast<uint8_t>(seed >> 16);
        }
        body[0] = 0x00;
        body[1] = 0x01;
        body[2] = 0x01;
        body[3] = 0x00;
        cells.push_back(TableLeafCell(row, EncodeRecord({RecordValue::Raw(13 + 2 * body.size(), body)}), usable));
      }
      image.WriteBTreePage(page, testing_support::kTableLeaf, cells);
      break;
    }
    case Page::RandomBytes: {
      uint32_t seed = page * 7919u;
      for (size_t at = 0; at < image.page_size(); ++at) {
        seed = seed * 1103515245u + 12345u;
        image.PutByte(page, at, static_cast<uint8_t>(seed >> 16));
      }
      // A leaf's type byte, so that the noise is read as cells.
      image.PutByte(page, 0, testing_support::kTableLeaf);
      break;
    }
    case Page::LyingHeaders: {
      // UTF-16 rows whose payload length disagrees with their record header.
      std::vector<Bytes> cells;
      for (int row = 1; row <= 12; ++row) {
        Bytes record =
            EncodeRecord({TextIn(u"name-" + std::u16string(1, u'a'), Texts::Utf16Le), RecordValue::Int(row)});
        record.push_back(0);
        Bytes cell = testing_support::EncodeVarint(record.size() + 1);
        const Bytes key = testing_support::EncodeVarint(static_cast<uint64_t>(row));
        cell.insert(cell.end(), key.begin(), key.end());
        cell.insert(cell.end(), record.begin(), record.end());
        cells.push_back(cell);
      }
      image.WriteBTreePage(page, testing_support::kTableLeaf, cells);
      break;
    }
  }
}

// A file of kPageSize pages whose page 1 is zeroed, the other pages as listed.
Bytes HeaderlessImage(const std::vector<Page>& pages) {
  DatabaseImage image(kPageSize, static_cast<uint32_t>(pages.size() + 1));
  for (size_t i = 0; i < pages.size(); ++i) WritePage(image, static_cast<uint32_t>(i + 2), pages[i]);
  Bytes bytes = image.Image();
  std::fill(bytes.begin(), bytes.begin() + kPageSize, 0);
  return bytes;
}

PageGeometry GeometryOf(const Bytes& bytes) {
  return PageGeometry{0, kPageSize, kPageSize, bytes.size() / kPageSize, bytes.size()};
}

struct DetectorCase {
  const char* name;
  std::vector<Page> pages;
  uint8_t encoding;  // 0: the texts do not say
};

void PrintTo(const DetectorCase& c, std::ostream* os) { *os << c.name; }

class RecordTextEncodingTest : public ::testing::TestWithParam<DetectorCase> {};

TEST_P(RecordTextEncodingTest, TellsTheEncodingFromTheTextsOfWellFormedRecords) {
  const DetectorCase& c = GetParam();
  const Bytes bytes = HeaderlessImage(c.pages);
  Reader_Memory source(bytes.data(), bytes.size());
  EXPECT_EQ(EncodingOfRecordTexts(source, GeometryOf(bytes)), c.encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordTextEncodingTest,
    ::testing::Values(
        DetectorCase{"Utf8", {Page::Utf8Rows, Page::Utf8Rows}, 1},
        DetectorCase{"Utf16LittleEndian", {Page::Utf16LeRows, Page::Utf16LeRows}, 2},
        DetectorCase{"Utf16BigEndian", {Page::Utf16BeRows}, 3},
        DetectorCase{"NoPages", {Page::Zeros, Page::Zeros}, 0},
        DetectorCase{"OnlyNumbers", {Page::NumberRows, Page::NumberRows}, 0},
        DetectorCase{"TextNoise", {Page::TextNoise, Page::TextNoise}, 0},
        DetectorCase{"RandomBytes", {Page::RandomBytes, Page::RandomBytes, Page::RandomBytes}, 0},
        // A record that disagrees with its cell is not trusted to say where its texts are.
        DetectorCase{"HeadersDisagreeWithTheirCells", {Page::LyingHeaders, Page::LyingHeaders}, 0},
        // The most texts win; the noise and numbers around them do not vote.
        DetectorCase{"MostlyUtf16",
                     {Page::Utf8Rows, Page::Utf16LeRows, Page::RandomBytes, Page::Utf16LeRows, Page::NumberRows},
                     2},
        DetectorCase{"AsManyOfEach", {Page::Utf16BeRows, Page::Utf8Rows}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file far larger than the pages looked at, its rows in its last pages only: the
// pages looked at are spread over the whole file, and their texts still decide.
TEST(RecordTextEncoding, LargeFileIsSampledAcrossItsPages) {
  const uint64_t page_count = 3 * kEncodingPagesVisited;
  DatabaseImage leaf(kPageSize, 2);
  WritePage(leaf, 2, Page::Utf16BeRows);
  Bytes bytes(page_count * kPageSize, 0);
  for (uint64_t page = page_count - page_count / 4; page <= page_count; ++page)
    std::copy(leaf.bytes().begin() + kPageSize, leaf.bytes().end(), bytes.begin() + (page - 1) * kPageSize);
  Reader_Memory source(bytes.data(), bytes.size());
  const RecordTextVotes votes = CountRecordTextVotes(source, GeometryOf(bytes));
  EXPECT_EQ(votes.Winner(), 3);
  EXPECT_LE(votes.total(), kEncodingTextsExamined);
}

// A headerless parse takes the encoding the user chose, else the schema texts',
// else the rows'.
TEST(HeaderlessParse, EncodingComesFromTheChoiceThenTheSchemaThenTheRows) {
  struct Case {
    const char* name;
    bool schema_on_page_one;  // a big-endian UTF-16 schema; else page 1 zeroed
    testing_support::TextChoice choice;
    TextEncoding expected;
  };
  const Case cases[] = {
      {"rows decide", false, {}, TextEncoding::Utf16LittleEndian},
      {"the user's choice", false, {true, false}, TextEncoding::Utf8},
      {"the schema texts", true, {}, TextEncoding::Utf16BigEndian},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(kPageSize, 4);
    WritePage(image, 2, Page::Utf16LeRows);
    WritePage(image, 3, Page::Utf16LeRows);
    WritePage(image, 4, Page::Utf16LeRows);
    Bytes bytes = image.Image();
    std::fill(bytes.begin(), bytes.begin() + kPageSize, 0);
    if (c.schema_on_page_one) {
      DatabaseImage schema(kPageSize, 1);
      schema.WriteBTreePage(1, testing_support::kTableLeaf,
                            {TableLeafCell(1,
                                           testing_support::SchemaRecord("table", "t", "t", 2,
                                                                         "CREATE TABLE t(name, n, note)", true, true),
                                           kPageSize)});
      std::copy(schema.bytes().begin() + 100, schema.bytes().end(), bytes.begin() + 100);
    }
    testing_support::TempDir dir;
    const std::filesystem::path file = dir / "headerless.db";
    testing_support::WriteBytes(file, bytes);
    auto parser = std::make_unique<sqlite_ver3>();
    parser->ReadWithoutHeader();
    testing_support::ReadOptions options;
    options.page_size = kPageSize;
    options.text = c.choice;
    const testing_support::ParsedFile parsed(std::move(parser), file, options);
    EXPECT_EQ(parsed.catalog().encoding, c.expected);
  }
}

}  // namespace
