// Record decoding: typed values of every kind, record headers of every shape,
// values spread over overflow pages, and the cells a damaged page gives. Cells are
// built byte by byte with the page builder and decoded by the table walk. (How the
// list shows each value is export's display-text suite's.)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "format3/record_decoder.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/page_builder.h"
#include "tests/support/parsed_file.h"
#include "tests/support/test_files.h"
#include "tests/support/typed_cells.h"

namespace {

using namespace testing_support;
using Rows = std::vector<TypedRow>;
using Kinds = std::vector<FindingKind>;

struct Loaded {
  Rows rows;    // in delivery order, as typed_cells.h writes them
  Kinds shown;  // the kinds of the findings, as ShownKinds gives them
  std::vector<bool> rereadable;  // per row: whether its cell alone gives it again
};

// Writes `image`, parses it and loads the table whose root is `root` with
// `columns` columns; `key_column` -1 for none.
Loaded Load(const DatabaseImage& image, uint32_t root, int32_t columns, int32_t key_column = -1) {
  TempDir dir;
  WriteBytes(dir / "t.db", image.Image());
  ParsedFile parsed(std::make_unique<sqlite_ver3>(), dir / "t.db");
  const LoadedRows loaded = parsed.Load(TableAt(root, columns, key_column));
  Loaded out{TypedCells(loaded.rows), loaded.report.ShownKinds(), {}};
  for (const RecordRow& row : loaded.rows) out.rereadable.push_back(row.rereadable);
  return out;
}

Bytes Repeat(char c, size_t n) { return Bytes(n, static_cast<uint8_t>(c)); }

// --- one value per row ----------------------------------------------------------------

struct ValueCase {
  const char* name;
  RecordValue value;
  std::string read;
};

TEST(ValueDecoding, EveryKindOfValueKeepsItsTypeAndBytes) {
  const std::vector<ValueCase> cases = {
      {"null", RecordValue::Null(), kNull},
      {"int8", RecordValue::Int(-5), Int(-5)},
      {"int16", RecordValue::Int(-300), Int(-300)},
      {"int24 bytes FF FF FE", RecordValue::Raw(3, {0xFF, 0xFF, 0xFE}), Int(-2)},
      {"int32", RecordValue::Int(2000000000), Int(2000000000)},
      {"int48", RecordValue::Int(-140737488355328LL), Int(-140737488355328LL)},
      {"int64 min", RecordValue::Int(std::numeric_limits<int64_t>::min()), Int(std::numeric_limits<int64_t>::min())},
      {"real", RecordValue::Real(3.5), Real(3.5)},
      {"constant 0", RecordValue::Raw(8, {}), Int(0)},
      {"constant 1", RecordValue::Raw(9, {}), Int(1)},
      {"reserved 10", RecordValue::Raw(10, {}), kAbsent},
      {"reserved 11", RecordValue::Raw(11, {}), kAbsent},
      {"blob", RecordValue::Blob({1, 2, 3}), Blob("\x01\x02\x03")},
      {"empty blob", RecordValue::Blob({}), Blob("")},
      {"apostrophe", RecordValue::Text("it's"), Text("it's")},
      {"empty text", RecordValue::Text(""), Text("")},
      {"utf-8 C3 A9", RecordValue::Raw(13 + 2 * 2, {0xC3, 0xA9}), Text("\xC3\xA9")},
      {"not utf-8: E9", RecordValue::Raw(13 + 2 * 1, {0xE9}), Text("\xE9")},
      {"zero byte inside", RecordValue::Raw(13 + 2 * 5, {'a', 'b', 0, 'c', 'd'}), Text(std::string("ab\0cd", 5))},
      {"four-byte character", RecordValue::Text("\xF0\x9F\x98\x80"), Text("\xF0\x9F\x98\x80")},
  };
  DatabaseImage image(1024, 2);
  std::vector<Bytes> cells;
  for (size_t i = 0; i < cases.size(); ++i)
    cells.push_back(TableLeafCell(i + 1, EncodeRecord({cases[i].value}), image.usable_size()));
  image.WriteBTreePage(2, kTableLeaf, cells);
  const Loaded loaded = Load(image, 2, 1);
  ASSERT_EQ(loaded.rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(loaded.rows[i], TypedRow{cases[i].read}) << cases[i].name;
  EXPECT_TRUE(loaded.shown.empty());
}

TEST(ValueDecoding, Utf16TextsInBothByteOrders) {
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
    // The texts' bytes as stored: the odd byte and the zero unit kept.
    const std::string odd_read = big_endian ? "ab<odd 00>" : "ab<odd 63>";
    EXPECT_EQ(loaded.rows, (Rows{{Text(platform::Utf16ToUtf8(text)), Text(odd_read),
                                  Text(std::string("x\0y", 3)), Blob("\x09"), Real(0.5)}}));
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
  // The first row holds two values; its third column is the one it does not hold.
  EXPECT_EQ(loaded.rows, (Rows{{Int(1), Text("a")}, {Int(2), Text("b"), Text("c")}, {Int(0), Int(1), Int(2)}}));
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
  // Key column 1: its NULL reads as the row id. The other NULL stays NULL.
  EXPECT_EQ(Load(image, 2, 3, 1).rows, (Rows{{Text("x"), Int(42), kNull},
                                             {Text("x"), Int(-1), kNull},
                                             {Text("x"), Int(std::numeric_limits<int64_t>::min()), kNull}}));
  // No key column: every NULL is NULL.
  const Loaded no_key = Load(image, 2, 3);
  ASSERT_FALSE(no_key.rows.empty());
  EXPECT_EQ(no_key.rows[0], (TypedRow{Text("x"), kNull, kNull}));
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
    EXPECT_EQ(loaded.rows, (Rows{{Text(std::string(layout.head, 'p')), Int(c.value),
                                  Text(std::string(layout.tail, 't'))}}));
    EXPECT_TRUE(loaded.shown.empty());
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
    EXPECT_EQ(loaded.rows, (Rows{{Int(5), Text(long_text), Real(0.25), Text("after")}}));
    EXPECT_TRUE(loaded.shown.empty());
  }
}

// The second cell on the page shows whether the first one's outcome let the
// extraction go on with the page.
struct BrokenChainCase {
  const char* name;
  uint32_t encoding;
  std::function<void(DatabaseImage&)> damage;  // on a spilled first cell, chain {3, 4}
  Rows rows;
  Kinds shown;
  bool cut = false;  // the first row's long text comes back cut short
};

// The text of a cell "T<text>"; empty for any other cell.
std::string TextOf(const std::string& cell) { return cell.rfind('T', 0) == 0 ? cell.substr(1) : std::string(); }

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
       {{Int(1), Text(head), kIncomplete}, {Int(2), Text("next")}},
       {FindingKind::CellAreaCorrupt}},
      {"first overflow page beyond the page count, UTF-8", 1,
       [](DatabaseImage& image) { image.Put32(2, image.usable_size() - 4, 99); },
       {{Int(1), Text(head), kIncomplete}, {Int(2), Text("next")}},
       {FindingKind::CellAreaCorrupt}},
      {"first overflow page negative, UTF-16: page abandoned", 2,
       [](DatabaseImage& image) { image.Put32(2, image.usable_size() - 4, 0xFFFFFFF0u); },
       {{Int(1), Text(head), kIncomplete}},
       {FindingKind::CellAreaCorrupt}},
      {"next overflow page beyond the file: the value ends with page 3", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 1000); },
       {{Int(1), Text(head), "", kIncomplete}, {Int(2), Text("next")}},
       {FindingKind::ReadError}, true},
      {"chain in a loop: the value ends, nothing gathered without end", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 3); },
       {{Int(1), Text(head), "", kIncomplete}, {Int(2), Text("next")}},
       {FindingKind::ReadError}, true},
      {"chain ends early: the value keeps what was gathered, later columns not read", 1,
       [](DatabaseImage& image) { image.Put32(3, 0, 0); },
       {{Int(1), Text(head), "", kIncomplete}, {Int(2), Text("next")}},
       {FindingKind::ReadError}, true},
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
      const std::string read = loaded.rows.empty() ? "" : TextOf(loaded.rows[0].at(2));
      EXPECT_EQ(read, long_text) << read.size() << " of " << long_text.size() << (read == long_text.substr(0, read.size()) ? " prefix" : " differs");
      EXPECT_EQ(loaded.rows.size(), 2u);
      EXPECT_EQ(loaded.shown, Kinds{FindingKind::ReadError});
      // Read again from its cell alone, the row would come back cut.
      EXPECT_EQ(loaded.rereadable, (std::vector<bool>{false, true}));
      continue;
    }
    image.Put32(4, 0, 5);
    image.Put32(5, 0, 4);
    Loaded loaded = Load(image, 2, 4);
    Rows expected = c.rows;
    if (c.cut) {
      // The kept part of the cut text: the local part and one overflow page.
      const std::string read = loaded.rows.empty() ? "" : TextOf(loaded.rows[0].at(2));
      EXPECT_LT(read.size(), long_text.size());
      EXPECT_EQ(read, long_text.substr(0, read.size()));
      expected[0][2] = Text(read);
    }
    EXPECT_EQ(loaded.rows, expected);
    EXPECT_EQ(loaded.shown, c.shown);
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
    // The header's length disagrees with the cell (damage met), and either way the
    // chain breaks before the claimed length: the value is cut.
    EXPECT_EQ(loaded.shown, (Kinds{FindingKind::RecordMended, FindingKind::ReadError}));
    ASSERT_EQ(loaded.rows.size(), 1u);
    EXPECT_EQ(loaded.rows[0], (TypedRow{Int(1), Text(std::string(900, 'z')), kIncomplete}));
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
  EXPECT_EQ(loaded.shown, Kinds{FindingKind::CellAreaCorrupt});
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
    EXPECT_EQ(loaded.rows, (Rows{{Int(1), Text(long_text)}, {Int(2), Text("small")}}));
    EXPECT_TRUE(loaded.shown.empty());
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
  EXPECT_EQ(loaded.rows[0], TypedRow{Text(text)});
  EXPECT_EQ(loaded.rows[1], TypedRow{Text("n")});
}

}  // namespace
