// Record decoding: display texts of every kind of value, record headers of every
// shape, values spread over overflow pages, and the cells a damaged page gives.
// Cells are built byte by byte with the page builder and decoded by the table walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format3/record_decoder.h"
#include "export/display_text.h"
#include "tests/support/loaded_database.h"
#include "tests/support/page_builder.h"
#include "tests/support/test_files.h"

namespace {

using namespace testing_support;
using Rows = std::vector<std::vector<std::string>>;

std::string U8(const CString& text) { return platform::Utf16ToUtf8(text); }

struct Loaded {
  Rows rows;                          // in delivery order
  std::vector<std::string> messages;  // texts of the message boxes, in order
};

// Writes `image`, loads the table whose root is `root` with `columns` columns.
Loaded Load(const DatabaseImage& image, uint32_t root, int32_t columns, int32_t key_marker = 0) {
  TempDir dir;
  WriteBytes(dir / "t.db", image.Image());
  LoadedDatabase<> db(dir / "t.db");
  db.LoadRows(root, columns, key_marker);
  Loaded out;
  for (const auto& row : db.host.DeliveredRows()) {
    std::vector<std::string> cells;
    for (const CString& cell : row) cells.push_back(U8(cell));
    out.rows.push_back(cells);
  }
  for (const auto& message : db.host.Messages()) {
    EXPECT_TRUE(message.request.owner_is_application);
    out.messages.push_back(U8(message.request.text));
  }
  return out;
}

Bytes Repeat(char c, size_t n) { return Bytes(n, static_cast<uint8_t>(c)); }

// --- reals ------------------------------------------------------------------------

std::string Real(double value) {
  CString out;
  AppendRealText(value, out);
  return U8(out);
}

TEST(RealText, SixDecimalsWhenTheyReadBackElseTheShortestText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3.5, "3.500000"},
      {0.1, "0.100000"},
      {1e20, "100000000000000000000.000000"},
      {-2.25, "-2.250000"},
      {0.0, "0.000000"},
      {-0.0, "-0.000000"},
      {1e-7, "1e-07"},
      {52.52000659, "52.52000659"},
      {123456.1234567, "123456.1234567"},
      {0.000123456, "0.000123456"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Real(c.value), c.text) << c.value;
  EXPECT_EQ(Real(std::nan("")).find("nan") != std::string::npos, true);
}

// Against the C library: the text always reads back as the same double, and it
// is "%f"'s whenever "%f"'s does.
TEST(RealText, AgreesWithPrintfAndAlwaysReadsBack) {
  std::mt19937_64 random(42);
  std::vector<double> values;
  for (int i = 0; i < 3000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    values.push_back(value);
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000000) - 1000000) /
                     std::pow(10.0, static_cast<double>(random() % 12)));
  }
  char printed[400];
  for (double value : values) {
    const std::string text = Real(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    std::snprintf(printed, sizeof printed, "%f", value);
    if (std::strtod(printed, nullptr) == value) {
      EXPECT_EQ(text, printed);
    } else {
      EXPECT_LT(text.size(), 26u) << text;  // shortest form, not a long fixed one
    }
  }
}

// --- one value per row ----------------------------------------------------------------

struct ValueCase {
  const char* name;
  RecordValue value;
  std::string shown;
};

TEST(ValueDisplay, EveryKindOfValueShowsItsText) {
  const std::vector<ValueCase> cases = {
      {"null", RecordValue::Null(), "NULL"},
      {"int8", RecordValue::Int(-5), "-5"},
      {"int16", RecordValue::Int(-300), "-300"},
      {"int24 bytes FF FF FE", RecordValue::Raw(3, {0xFF, 0xFF, 0xFE}), "-2"},
      {"int32", RecordValue::Int(2000000000), "2000000000"},
      {"int48", RecordValue::Int(-140737488355328LL), "-140737488355328"},
      {"int64 min", RecordValue::Int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"real", RecordValue::Real(3.5), "3.500000"},
      {"constant 0", RecordValue::Raw(8, {}), "0"},
      {"constant 1", RecordValue::Raw(9, {}), "1"},
      {"reserved 10", RecordValue::Raw(10, {}), ""},
      {"reserved 11", RecordValue::Raw(11, {}), ""},
      {"blob", RecordValue::Blob({1, 2, 3}), "< Blob Data >"},
      {"empty blob", RecordValue::Blob({}), "< Blob Data >"},
      {"apostrophe", RecordValue::Text("it's"), "it's"},
      {"empty text", RecordValue::Text(""), ""},
      {"utf-8 C3 A9", RecordValue::Raw(13 + 2 * 2, {0xC3, 0xA9}), "\xC3\xA9"},
      {"not utf-8: E9 as Windows-1252", RecordValue::Raw(13 + 2 * 1, {0xE9}), "\xC3\xA9"},
      {"zero byte ends the text", RecordValue::Raw(13 + 2 * 5, {'a', 'b', 0, 'c', 'd'}), "ab"},
      {"four-byte character", RecordValue::Text("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80"},
  };
  DatabaseImage image(1024, 2);
  std::vector<Bytes> cells;
  for (size_t i = 0; i < cases.size(); ++i)
    cells.push_back(TableLeafCell(i + 1, EncodeRecord({cases[i].value}), image.usable_size()));
  image.WriteBTreePage(2, kTableLeaf, cells);
  const Loaded loaded = Load(image, 2, 1);
  ASSERT_EQ(loaded.rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(loaded.rows[i], std::vector<std::string>{cases[i].shown}) << cases[i].name;
  EXPECT_TRUE(loaded.messages.empty());
}

TEST(ValueDisplay, Utf16TextsInBothByteOrders) {
  const std::u16string text = u"h\u00e9\u6f22\U0001F600";
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    DatabaseImage image(1024, 2);
    image.SetTextEncoding(big_endian ? 3 : 2);
    Bytes odd = RecordValue::Utf16Text(u"ab", big_endian).body;
    odd.push_back(big_endian ? 0 : 'c');  // an odd last byte
    Bytes zero_unit = RecordValue::Utf16Text(u"x", big_endian).body;
    zero_unit.insert(zero_unit.end(), {0, 0});
    const Bytes y = RecordValue::Utf16Text(u"y", big_endian).body;
    zero_unit.insert(zero_unit.end(), y.begin(), y.end());
    image.WriteBTreePage(
        2, kTableLeaf,
        {TableLeafCell(1,
                       EncodeRecord({RecordValue::Utf16Text(text, big_endian),
                                     RecordValue::Raw(13 + 2 * odd.size(), odd),
                                     RecordValue::Raw(13 + 2 * zero_unit.size(), zero_unit),
                                     RecordValue::Blob({9}), RecordValue::Real(0.5)}),
                       image.usable_size())});
    const Loaded loaded = Load(image, 2, 5);
    const std::string odd_shown = big_endian ? "ab" : "abc";
    EXPECT_EQ(loaded.rows, (Rows{{U8(text), odd_shown, "x", "< Blob Data >", "0.500000"}}));
  }
}

// --- record headers -----------------------------------------------------------------

TEST(RecordHeader, ShapesOfHeaderAgainstTheColumnCount) {
  DatabaseImage image(1024, 2);
  // 130 values make a header longer than 127 bytes: a two-byte header size.
  std::vector<RecordValue> wide;
  for (int i = 0; i < 130; ++i) wide.push_back(RecordValue::Int(i));
  const uint32_t u = image.usable_size();
  image.WriteBTreePage(
      2, kTableLeaf,
      {
          // Written before a column was added: the third column is missing.
          TableLeafCell(1, EncodeRecord({RecordValue::Int(1), RecordValue::Text("a")}), u),
          // More values than the table has columns: the extra ones are ignored.
          TableLeafCell(2,
                        EncodeRecord({RecordValue::Int(2), RecordValue::Text("b"),
                                      RecordValue::Text("c"), RecordValue::Text("extra")}),
                        u),
          TableLeafCell(3, EncodeRecord(wide), u),
      });
  const Loaded loaded = Load(image, 2, 3);
  EXPECT_EQ(loaded.rows, (Rows{{"1", "a", ""}, {"2", "b", "c"}, {"0", "1", "2"}}));
}

TEST(RecordHeader, KeyColumnShowsTheRowidOfItsNull) {
  DatabaseImage image(1024, 2);
  const uint32_t u = image.usable_size();
  const Bytes record = EncodeRecord({RecordValue::Text("x"), RecordValue::Null(), RecordValue::Null()});
  image.WriteBTreePage(2, kTableLeaf,
                       {TableLeafCell(42, record, u),
                        TableLeafCell(static_cast<uint64_t>(-1), record, u),  // nine-byte varint
                        TableLeafCell(static_cast<uint64_t>(std::numeric_limits<int64_t>::min()),
                                      record, u)});
  // Key column 1: marker 11. The other NULL stays "NULL".
  EXPECT_EQ(Load(image, 2, 3, 11).rows, (Rows{{"x", "42", "NULL"},
                                              {"x", "-1", "NULL"},
                                              {"x", "-9223372036854775808", "NULL"}}));
  // No key column: every NULL shows "NULL".
  EXPECT_EQ(Load(image, 2, 3, 0).rows[0], (std::vector<std::string>{"x", "NULL", "NULL"}));
}

TEST(RecordHeader, NoColumnsDeliverNothing) {
  DatabaseImage image(1024, 2);
  image.WriteBTreePage(2, kTableLeaf,
                       {TableLeafCell(1, EncodeRecord({RecordValue::Int(1)}), image.usable_size())});
  EXPECT_TRUE(Load(image, 2, 0).rows.empty());
}

// --- overflow pages -----------------------------------------------------------------

// A cell on page 2 whose payload spills onto `chain`.
void WriteSpilledCell(DatabaseImage& image, uint64_t rowid, const Bytes& payload,
                      const std::vector<uint32_t>& chain) {
  image.WriteBTreePage(2, kTableLeaf,
                       {TableLeafCell(rowid, payload, image.usable_size(), chain.front())});
  image.WriteOverflowChain(chain, OverflowPart(payload, image.usable_size()));
}

// Lengths of a leading and a trailing text that put the integer between them
// `before_boundary` bytes before the end of the local content (0: the integer
// starts right at it).
struct Layout {
  size_t head = 0;
  size_t tail = 0;
};

Layout LayoutForBoundary(const DatabaseImage& image, int64_t value, size_t value_bytes,
                         size_t before_boundary) {
  for (size_t tail = 600; tail < 1200; ++tail) {
    for (size_t head = 1; head < 300; ++head) {
      const Bytes payload = EncodeRecord({RecordValue::Text(std::string(head, 'p')),
                                          RecordValue::Int(value),
                                          RecordValue::Text(std::string(tail, 't'))});
      const size_t header = payload.size() - head - tail - value_bytes;
      if (header + head + before_boundary == LocalPayloadBytes(payload.size(), image.usable_size()))
        return {head, tail};
    }
  }
  ADD_FAILURE() << "no layout found";
  return {1, 600};
}

TEST(Overflow, NumbersAcrossAndAtTheSpillBoundary) {
  const struct {
    const char* name;
    int64_t value;
    size_t value_bytes;
    size_t before_boundary;
  } cases[] = {
      {"4-byte integer 00 01 | 02 03", 0x00010203, 4, 2},
      {"1-byte integer right at the boundary", 77, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DatabaseImage image(512, 5);
    const Layout layout = LayoutForBoundary(image, c.value, c.value_bytes, c.before_boundary);
    const Bytes payload = EncodeRecord({RecordValue::Text(std::string(layout.head, 'p')),
                                        RecordValue::Int(c.value),
                                        RecordValue::Text(std::string(layout.tail, 't'))});
    WriteSpilledCell(image, 1, payload, {3, 4, 5});
    const Loaded loaded = Load(image, 2, 3);
    EXPECT_EQ(loaded.rows, (Rows{{std::string(layout.head, 'p'), std::to_string(c.value),
                                  std::string(layout.tail, 't')}}));
    EXPECT_TRUE(loaded.messages.empty());
  }
}

TEST(Overflow, TextOverSeveralPagesThenTheNextColumnFromTheLastPage) {
  // 512-byte pages: 508 payload bytes per overflow page, so 2000 bytes cross four.
  for (const uint8_t reserved : {0, 32}) {
    SCOPED_TRACE(static_cast<int>(reserved));
    DatabaseImage image(512, 8, reserved);
    std::string long_text;
    for (int i = 0; long_text.size() < 2000; ++i) long_text += "\xE6\xBC\xA2" + std::to_string(i);
    const Bytes payload = EncodeRecord({RecordValue::Int(5), RecordValue::Text(long_text),
                                        RecordValue::Real(0.25), RecordValue::Text("after")});
    WriteSpilledCell(image, 1, payload, {3, 4, 5, 6, 7, 8});
    const Loaded loaded = Load(image, 2, 4);
    EXPECT_EQ(loaded.rows, (Rows{{"5", long_text, "0.250000", "after"}}));
    EXPECT_TRUE(loaded.messages.empty());
  }
}

// The second cell on the page shows whether the first one's outcome let the
// extraction go on with the page.
struct BrokenChainCase {
  const char* name;
  uint32_t encoding;
  std::function<void(DatabaseImage&)> damage;  // on a spilled first cell, chain {3, 4}
  Rows rows;
  std::vector<std::string> messages;
  bool cut = false;  // the first row's long text comes back cut short
};

// Where no chain of unused pages continues it (pages 4 and 5 made to name each
// other, so none ends where the record does): a chain that breaks after the cell cuts its
// value short (the row is incomplete) and the page goes on; a first overflow page
// number that names no page abandons the record (UTF-8) or the page (UTF-16).
// Where the rest of the chain is intact and nothing else uses it, the record is
// read whole from it.
TEST(Overflow, BrokenChainsCutTheValueOrAbandonTheRecord) {
  const std::string head(10, 'h');
  const std::vector<BrokenChainCase> cases = {
      {"first overflow page 0, UTF-8: record abandoned, next cell read", 1,
       [](DatabaseImage& image) { image.Put32(2, image.usable_size() - 4, 0); },
       {{"1", head}, {"2", "next", "", ""}},
       {"Corruption in file Cell content area"}},
      {"first overflow page beyond the page count, UTF-8", 1,
       [](DatabaseImage& image) { image.Put32(2, image.usable_size() - 4, 99); },
       {{"1", head}, {"2", "next", "", ""}},
       {"Corruption in file Cell content area"}},
      {"first overflow page negative, UTF-16: page abandoned", 2,
       [](DatabaseImage& image) { image.Put32(2, image.usable_size() - 4, 0xFFFFFFF0u); },
       {{"1", head}},
       {"Corruption in file Cell content area"}},
      {"next overflow page beyond the file: the value ends with page 3", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 1000); },
       {{"1", head, ""}, {"2", "next", "", ""}},
       {"Error in reading"}, true},
      {"chain in a loop: the value ends, nothing gathered without end", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 3); },
       {{"1", head, ""}, {"2", "next", "", ""}},
       {"Error in reading"}, true},
      {"chain ends early: the value keeps what was gathered, later columns empty", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 0); },
       {{"1", head, ""}, {"2", "next", "", ""}},
       {"Error in reading"}, true},
  };
  for (const bool continuation : {false, true}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(continuation ? "the rest of the chain intact" : "no chain fits");
    DatabaseImage image(512, 5);
    image.SetTextEncoding(c.encoding);
    const bool utf16 = c.encoding != 1;
    auto text = [&](const std::string& s) {
      return utf16 ? RecordValue::Utf16Text(std::u16string(s.begin(), s.end()), false)
                   : RecordValue::Text(s);
    };
    const std::string long_text = head + std::string(1200, 'x');
    const Bytes first = EncodeRecord({RecordValue::Int(1), text(head), text(long_text),
                                      RecordValue::Int(9)});
    const Bytes second = EncodeRecord({RecordValue::Int(2), text("next")});
    const uint32_t u = image.usable_size();
    image.WriteBTreePage(2, kTableLeaf, {TableLeafCell(1, first, u, 3), TableLeafCell(2, second, u)});
    image.WriteOverflowChain({3, 4, 5}, OverflowPart(first, u));
    c.damage(image);
    // The UTF-16 record needs more overflow pages than the image has: no whole row.
    if (continuation && utf16) continue;
    if (continuation) {
      const Loaded loaded = Load(image, 2, 4);
      const std::string shown = loaded.rows.empty() ? "" : loaded.rows[0].at(2);
      EXPECT_EQ(shown, long_text) << shown.size() << " of " << long_text.size() << (shown == long_text.substr(0, shown.size()) ? " prefix" : " differs");
      EXPECT_EQ(loaded.rows.size(), 2u);
      EXPECT_EQ(loaded.messages, std::vector<std::string>{"Error in reading"});
      continue;
    }
    image.Put32(4, 0, 5);
    image.Put32(5, 0, 4);
    Loaded loaded = Load(image, 2, 4);
    Rows expected = c.rows;
    if (c.cut) {
      // The kept part of the cut text: the local part and one overflow page.
      const std::string shown = loaded.rows.empty() ? "" : loaded.rows[0].at(2);
      EXPECT_LT(shown.size(), long_text.size());
      EXPECT_EQ(shown, long_text.substr(0, shown.size()));
      expected[0][2] = shown;
    }
    EXPECT_EQ(loaded.rows, expected);
    EXPECT_EQ(loaded.messages, c.messages);
  }
  }
}

// A length field that claims far more than the file holds: gathering stops where
// the chain ends, or where it comes back to a page, instead of reserving the
// claimed size.
TEST(Overflow, ValueLengthFromAHostileHeaderIsCappedByTheFile) {
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "chain in a loop" : "chain ends");
    DatabaseImage image(512, 4);
    const uint32_t u = image.usable_size();
    const uint64_t huge_text = 13 + 2 * (uint64_t{1} << 60);
    const Bytes payload =
        EncodeRecord({RecordValue::Int(1), RecordValue::Raw(huge_text, Repeat('z', 900))});
    image.WriteBTreePage(2, kTableLeaf, {TableLeafCell(1, payload, u, 3)});
    image.WriteOverflowChain({3, 4}, OverflowPart(payload, u));
    if (loop) image.Put32(3, 0, 3);  // the only overflow page names itself
    const Loaded loaded = Load(image, 2, 2);
    // Either way the chain breaks before the claimed length: the value is cut.
    EXPECT_EQ(loaded.messages, std::vector<std::string>{"Error in reading"});
    ASSERT_EQ(loaded.rows.size(), 1u);
    ASSERT_EQ(loaded.rows[0].size(), 2u);
    EXPECT_EQ(loaded.rows[0][0], "1");
    EXPECT_EQ(loaded.rows[0][1], std::string(900, 'z'));
  }
}

// A cell pointer far beyond the page, beside a cell whose value would end past the
// end of the file: the pointer array is torn, the cell content area is read
// instead, and the cell cut off by the file's end is no whole cell: no row, and no
// read past the file.
TEST(Overflow, ValueInTheCellBeyondTheEndOfTheFileGivesNoRow) {
  DatabaseImage image(512, 2);
  const Bytes cell = TableLeafCell(
      1, EncodeRecord({RecordValue::Int(1), RecordValue::Text(std::string(300, 'v'))}),
      image.usable_size());
  image.PutBytes(2, 400, Bytes(cell.begin(), cell.begin() + 112));  // what the file holds
  testing_support::PageHeader header;
  header.content_start = 400;
  image.WritePageHeader(2, header);
  image.WriteCellPointers(2, {400, 60000});
  image.Resize(2);
  const Loaded loaded = Load(image, 2, 2);
  EXPECT_EQ(loaded.rows, Rows{});
  EXPECT_EQ(loaded.messages, std::vector<std::string>{"Corruption in file Cell content area"});
}

// --- where a cell ends ---------------------------------------------------------------

// A spilled cell followed by a few fragment bytes (left when a free block is
// reused) is still read by the format's rule, not up to the next cell.
TEST(CellExtent, SpilledCellsFollowedByFragmentsOrFreeblocks) {
  for (const int gap : {1, 3, 12}) {
    SCOPED_TRACE(gap);
    DatabaseImage image(512, 6);
    const uint32_t u = image.usable_size();
    const std::string long_text(1500, 'L');
    const Bytes spilled = EncodeRecord({RecordValue::Int(1), RecordValue::Text(long_text)});
    const Bytes small = EncodeRecord({RecordValue::Int(2), RecordValue::Text("small")});
    const Bytes a = TableLeafCell(1, spilled, u, 3);
    const Bytes b = TableLeafCell(2, small, u);
    const uint16_t b_at = static_cast<uint16_t>(u - b.size());
    const uint16_t a_at = static_cast<uint16_t>(b_at - gap - a.size());
    image.PutBytes(2, b_at, b);
    image.PutBytes(2, a_at, a);
    testing_support::PageHeader header;
    header.content_start = a_at;
    header.fragments = static_cast<uint8_t>(gap < 4 ? gap : 0);
    if (gap >= 4) {
      header.first_freeblock = static_cast<uint16_t>(a_at + a.size());
      image.WriteFreeblock(2, header.first_freeblock, 0, static_cast<uint16_t>(gap));
    }
    image.WritePageHeader(2, header);
    image.WriteCellPointers(2, {a_at, b_at});
    image.WriteOverflowChain({3, 4, 5, 6}, OverflowPart(spilled, u));
    const Loaded loaded = Load(image, 2, 2);
    EXPECT_EQ(loaded.rows, (Rows{{"1", long_text}, {"2", "small"}}));
    EXPECT_TRUE(loaded.messages.empty());
  }
}

// A cell whose layout by the format's rule does not fit before the next cell is
// damaged; it is read as its extent says: it spills, and the extent's last four
// bytes name the first overflow page.
TEST(CellExtent, CellLargerThanItsExtentIsReadByTheExtent) {
  DatabaseImage image(1024, 3);
  std::string text;
  while (text.size() < 100) text += std::to_string(text.size()) + ",";
  text.resize(100);
  const Bytes payload = EncodeRecord({RecordValue::Text(text)});  // 102 bytes, local by rule
  Bytes cell = TableLeafCell(1, payload, image.usable_size());
  const size_t extent = 60;
  PutBigEndian32(cell, extent - 4, 3);  // what the extent's end now names
  const uint16_t at = 500;
  image.PutBytes(2, at, cell);
  const Bytes next = TableLeafCell(2, EncodeRecord({RecordValue::Text("n")}), image.usable_size());
  image.PutBytes(2, at + extent, next);
  testing_support::PageHeader header;
  header.content_start = at;
  image.WritePageHeader(2, header);
  image.WriteCellPointers(2, {at, static_cast<uint16_t>(at + extent)});
  // Local: payload bytes up to the extent's last four; the rest on page 3.
  const size_t local = extent - 4 - 2;  // after the two one-byte varints
  image.Put32(3, 0, 0);
  image.PutBytes(3, 4, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(local), payload.end()));
  const Loaded loaded = Load(image, 2, 1);
  ASSERT_EQ(loaded.rows.size(), 2u);
  EXPECT_EQ(loaded.rows[0], std::vector<std::string>{text});
  EXPECT_EQ(loaded.rows[1], std::vector<std::string>{"n"});
}

}  // namespace
