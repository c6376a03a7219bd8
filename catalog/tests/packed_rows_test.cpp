// The compact store of recovered rows: every row comes back as it was added, with
// its origin, flags and values, whatever the sizes of its numbers and texts, and
// however many rows the set holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "catalog/recovered_data.h"
#include "file_access/reader.h"

namespace {

void ExpectSameRow(const RecordRow& actual, const RecordRow& expected, size_t index) {
  SCOPED_TRACE("row " + std::to_string(index));
  EXPECT_EQ(actual.has_row_id, expected.has_row_id);
  EXPECT_EQ(actual.row_id, expected.has_row_id ? expected.row_id : 0);
  EXPECT_EQ(actual.complete, expected.complete);
  EXPECT_EQ(actual.encoding, expected.encoding);
  EXPECT_EQ(actual.origin.source, expected.origin.source);
  EXPECT_EQ(actual.origin.status, expected.origin.status);
  EXPECT_EQ(actual.origin.page, expected.origin.page);
  EXPECT_EQ(actual.origin.cell_offset, expected.origin.cell_offset);
  EXPECT_EQ(actual.origin.certainty, expected.origin.certainty);
  ASSERT_EQ(actual.values.size(), expected.values.size());
  for (size_t i = 0; i < expected.values.size(); ++i) {
    const Value& a = actual.values[i];
    const Value& e = expected.values[i];
    SCOPED_TRACE("value " + std::to_string(i));
    EXPECT_EQ(a.type, e.type);
    EXPECT_EQ(a.cut_short, e.cut_short);
    EXPECT_EQ(a.uncertain, e.uncertain);
    if (e.type == ValueType::Integer) {
      EXPECT_EQ(a.integer, e.integer);
    } else if (e.type == ValueType::Real) {
      EXPECT_EQ(std::bit_cast<uint64_t>(a.real), std::bit_cast<uint64_t>(e.real));
    } else if (e.type == ValueType::Text || e.type == ValueType::Blob) {
      EXPECT_EQ(actual.BytesOf(a), expected.BytesOf(e));
    }
  }
}

// Rows at the edges of every field: extreme and negative integers and row ids,
// reals of every kind, empty and large texts and blobs (one larger than a chunk),
// flags and origins of every kind.
std::vector<RecordRow> EdgeRows() {
  std::vector<RecordRow> rows;
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t integers[] = {0, 1, -1, 63, -64, 64, -65, 127, 128, -129, 1 << 20, kMin, kMax, kMin + 1};
  const double reals[] = {0.0, -0.0, 1.5, -2.25e300, std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity()};
  const RowSource sources[] = {RowSource::OrphanPage, RowSource::FreelistPage, RowSource::FreeBlock,
                               RowSource::LogFrame, RowSource::RollbackJournal, RowSource::FileUnderLog};
  const RowStatus statuses[] = {RowStatus::Deleted, RowStatus::OlderCopy, RowStatus::Unknown};
  const RowCertainty certainties[] = {RowCertainty::WholeRecord, RowCertainty::HeaderRebuilt,
                                      RowCertainty::ValuesGuessed, RowCertainty::HeaderRebuilt};
  const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LittleEndian,
                                    TextEncoding::Utf16BigEndian};
  for (size_t i = 0; i < 15; ++i) {
    RecordRow row;
    row.has_row_id = i % 4 != 3;
    row.row_id = integers[i % std::size(integers)];
    row.complete = i % 3 != 2;
    row.encoding = encodings[i % std::size(encodings)];
    row.origin = {sources[i % std::size(sources)], statuses[i % std::size(statuses)],
                  i == 0 ? uint64_t{0} : (uint64_t{1} << (i * 4)) - 1, i == 1 ? UINT32_MAX : uint32_t(i * 300),
                  certainties[i % std::size(certainties)]};
    for (int64_t integer : integers) row.AddInteger(i % 2 == 0 || integer == kMin ? integer : -integer);
    for (double real : reals) row.AddReal(real);
    row.AddNull();
    row.AddAbsent();
    row.AddBytes(ValueType::Text, "");
    row.AddBytes(ValueType::Blob, std::string(i * 37, static_cast<char>(0x80 + i)));
    row.AddBytes(ValueType::Text, std::string(200 + i, 'x'), i % 2 == 1);
    row.values[i % row.values.size()].uncertain = true;
    rows.push_back(row);
  }
  RecordRow large;
  large.AddBytes(ValueType::Blob, std::string((size_t{1} << 20) + 17, '\x5a'));
  rows.insert(rows.begin() + 7, large);
  RecordRow empty;
  rows.push_back(empty);
  return rows;
}

TEST(PackedRows, GiveBackEveryRowAsAdded) {
  const std::vector<RecordRow> rows = EdgeRows();
  PackedRows packed;
  for (const RecordRow& row : rows) packed.Add(row);
  ASSERT_EQ(packed.size(), rows.size());
  RecordRow out;  // reused, as consumers reuse it
  for (size_t i = 0; i < rows.size(); ++i) {
    packed.Get(i, out);
    ExpectSameRow(out, rows[i], i);
  }
  const std::vector<RecordRow> all = packed.All();
  ASSERT_EQ(all.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) ExpectSameRow(all[i], rows[i], i);
}

// Enough rows to fill several blocks of starts and chunks of bytes: each comes
// back from its own place.
TEST(PackedRows, KeepEveryRowOfALargeSet) {
  constexpr size_t kCount = 600'000;
  PackedRows packed;
  RecordRow row;
  for (size_t i = 0; i < kCount; ++i) {
    row.Clear();
    row.has_row_id = true;
    row.row_id = static_cast<int64_t>(i) - 1000;
    row.origin = {RowSource::FreeBlock, RowStatus::Deleted, i / 7, static_cast<uint32_t>(i % 4096)};
    row.AddBytes(ValueType::Text, "row " + std::to_string(i));
    row.AddInteger(static_cast<int64_t>(i * i));
    packed.Add(row);
  }
  ASSERT_EQ(packed.size(), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    packed.Get(i, row);
    const bool same = row.row_id == static_cast<int64_t>(i) - 1000 && row.origin.page == i / 7 &&
                      row.origin.cell_offset == i % 4096 && row.values.size() == 2 &&
                      row.BytesOf(row.values[0]) == "row " + std::to_string(i) &&
                      row.values[1].integer == static_cast<int64_t>(i * i);
    ASSERT_TRUE(same) << "row " << i;
  }
  packed.Get(kCount, row);  // past the end: an empty row
  EXPECT_TRUE(row.values.empty());
}

// Texts and blobs kept as places in a file come back as the file's bytes, mixed
// with values copied into the set; a row naming another file than the set's keeps
// copies, so it never reads the first file's bytes at its offsets.
TEST(PackedRows, GiveBackValuesKeptAsPlacesInTheFile) {
  const std::vector<RecordRow> rows = EdgeRows();
  // Every other text or blob lies in `bytes` (the file); the other file holds
  // different bytes at the same offsets.
  std::string bytes(64, '\x01');
  std::vector<PackedRows::Places> places(rows.size());
  size_t kind = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const Value& value : rows[r].values) {
      const bool in_file = (value.type == ValueType::Text || value.type == ValueType::Blob) && kind++ % 2 == 0;
      places[r].offsets.push_back(in_file ? bytes.size() : PackedRows::Places::kCopied);
      if (in_file) bytes += rows[r].BytesOf(value);
    }
  }
  const std::string other_bytes(bytes.size(), '\x7f');
  auto file = std::make_shared<Reader_Memory>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  auto other = std::make_shared<Reader_Memory>(reinterpret_cast<const uint8_t*>(other_bytes.data()),
                                               other_bytes.size());
  PackedRows packed;
  for (size_t r = 0; r < rows.size(); ++r) {
    places[r].file = r % 3 == 2 ? other : file;
    packed.Add(rows[r], &places[r]);
  }
  RecordRow out;
  for (size_t i = 0; i < rows.size(); ++i) {
    packed.Get(i, out);
    ExpectSameRow(out, rows[i], i);
  }
}

// Rows taken out leave the others in order; rows added afterwards follow them.
TEST(PackedRows, EraseKeepsTheOthersInOrder) {
  struct Case {
    size_t count;
    std::vector<size_t> erased;
  };
  const Case cases[] = {{5, {}}, {5, {0}}, {5, {4}}, {5, {0, 1, 2, 3, 4}}, {2000, {1, 511, 512, 513, 1999}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " rows, " + std::to_string(c.erased.size()) + " erased");
    PackedRows packed;
    RecordRow row;
    for (size_t i = 0; i < c.count; ++i) {
      row.Clear();
      row.AddInteger(static_cast<int64_t>(i));
      packed.Add(row);
    }
    packed.Erase(c.erased);
    std::vector<int64_t> expected;
    for (size_t i = 0; i < c.count; ++i)
      if (std::find(c.erased.begin(), c.erased.end(), i) == c.erased.end()) expected.push_back(static_cast<int64_t>(i));
    for (int64_t added = -1; added >= -600; --added) {
      row.Clear();
      row.AddInteger(added);
      packed.Add(row);
      expected.push_back(added);
    }
    ASSERT_EQ(packed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      packed.Get(i, row);
      ASSERT_EQ(row.values.at(0).integer, expected[i]) << "row " << i;
    }
  }
}

}  // namespace
