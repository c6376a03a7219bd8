/*
 * Encodes format 2.1 database pieces into bytes: row keys, records, and b-tree pages whose cells
 * spill onto chained overflow pages. V2Image holds the whole file as pages of kPageSize bytes
 * numbered from 1. Page integers follow the byte order chosen at construction, while record
 * offsets and row keys use fixed orders. WriteBTreePage appends overflow pages as it needs them,
 * so page numbers from later AddPage calls depend on what earlier cells spilled.
 */
#include "tests/support/format2_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace testing_support {

namespace {

constexpr char kSignature[] = "** This file contains an SQLite 2.1 database **";
constexpr uint32_t kMagic = 0xdae37528;
constexpr uint32_t kLocalBytes = 236;
// An overflow page begins with a 4-byte next-page number, which leaves 1020 bytes of data.
constexpr uint32_t kOverflowBytes = V2Image::kPageSize - 4;

}  // namespace

V2Bytes RowKey(int32_t row_number) {
  // Flipping the sign bit makes unsigned byte order follow signed order: -1 becomes 7F FF FF FF,
  // and 1 becomes 80 00 00 01.
  const uint32_t stored = static_cast<uint32_t>(row_number) ^ 0x80000000u;
  return {static_cast<uint8_t>(stored >> 24), static_cast<uint8_t>(stored >> 16),
          static_cast<uint8_t>(stored >> 8), static_cast<uint8_t>(stored)};
}

V2Bytes V2RowRecord(const std::vector<std::optional<std::string>>& fields) {
  size_t body = 0;
  for (const auto& field : fields) body += field ? field->size() + 1 : 0;
  const size_t offsets = fields.size() + 1;
  uint32_t width = 1;
  while (width < 3 && offsets * width + body >= (1ull << (8 * width))) ++width;

  V2Bytes record;
  size_t at = offsets * width;
  auto put_offset = [&](size_t value) {
    for (uint32_t b = 0; b < width; ++b) record.push_back(static_cast<uint8_t>(value >> (8 * b)));
  };
  // The first offset is where field text starts, and each later one adds a field's text and zero
  // byte, so a NULL repeats its predecessor's offset.
  put_offset(at);
  for (const auto& field : fields) {
    at += field ? field->size() + 1 : 0;
    put_offset(at);
  }
  for (const auto& field : fields) {
    if (!field) continue;
    record.insert(record.end(), field->begin(), field->end());
    record.push_back(0);
  }
  return record;
}

V2Bytes V2SchemaRecord(const std::string& type, const std::string& name,
                       const std::string& table, uint32_t root_page, const std::string& sql) {
  return V2RowRecord({type, name, table, std::to_string(root_page), sql});
}

V2Image::V2Image(bool big_endian) : big_endian_(big_endian), bytes_(2 * kPageSize, 0) {
  std::memcpy(bytes_.data(), kSignature, sizeof kSignature);
  // The magic is written at offset 48 of page 1 in the chosen byte order, which is how that order
  // is recorded in the image.
  Put32(1, 48, kMagic);
}

uint32_t V2Image::AddPage() {
  bytes_.resize(bytes_.size() + kPageSize, 0);
  return page_count();
}

void V2Image::Put16(uint32_t page, uint32_t offset, uint16_t value) {
  uint8_t* p = PageBytes(page) + offset;
  p[big_endian_ ? 1 : 0] = static_cast<uint8_t>(value);
  p[big_endian_ ? 0 : 1] = static_cast<uint8_t>(value >> 8);
}

void V2Image::Put32(uint32_t page, uint32_t offset, uint32_t value) {
  uint8_t* p = PageBytes(page) + offset;
  for (int i = 0; i < 4; ++i)
    p[big_endian_ ? 3 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t V2Image::WriteOverflow(const uint8_t* data, size_t size) {
  uint32_t first = 0;
  uint32_t previous = 0;
  for (size_t done = 0; done < size; done += kOverflowBytes) {
    const uint32_t page = AddPage();
    const size_t take = std::min<size_t>(kOverflowBytes, size - done);
    std::memcpy(PageBytes(page) + 4, data + done, take);
    // Each new page's number goes into the previous page's first 4 bytes; the last page keeps the
    // zeros AddPage gave it.
    if (previous != 0) Put32(previous, 0, page);
    if (first == 0) first = page;
    previous = page;
  }
  return first;
}

std::vector<uint16_t> V2Image::WriteBTreePage(uint32_t page, const std::vector<Cell>& cells,
                                              uint32_t right_child) {
  std::vector<uint16_t> offsets;
  uint32_t at = 8;
  for (const Cell& cell : cells) {
    V2Bytes payload = cell.key;
    payload.insert(payload.end(), cell.data.begin(), cell.data.end());
    // Only kLocalBytes of key plus data stay in the cell. A 300-byte payload keeps 236 bytes
    // locally and sends 64 to one overflow page, so the cell is 12 + 236 + 4 = 252 bytes.
    const bool overflows = payload.size() > kLocalBytes;
    const uint32_t local = overflows ? kLocalBytes : static_cast<uint32_t>(payload.size());
    const uint32_t size = 12 + local + (overflows ? 4 : 0);
    if (at + size > kPageSize) {
      ADD_FAILURE() << "cells do not fit on page " << page;
      break;
    }
    // Overflow pages are added only after the fit check, so a cell that does not fit adds none.
    const uint32_t overflow =
        overflows ? WriteOverflow(payload.data() + kLocalBytes, payload.size() - kLocalBytes) : 0;
    Put32(page, at, cell.left_child);
    // Each size is stored as a 16-bit part in page byte order plus a separate high byte: the key's
    // at offset 8 and the data's at offset 9.
    Put16(page, at + 4, static_cast<uint16_t>(cell.key.size()));
    PageBytes(page)[at + 8] = static_cast<uint8_t>(cell.key.size() >> 16);
    PageBytes(page)[at + 9] = static_cast<uint8_t>(cell.data.size() >> 16);
    Put16(page, at + 10, static_cast<uint16_t>(cell.data.size()));
    std::memcpy(PageBytes(page) + at + 12, payload.data(), local);
    if (overflows) Put32(page, at + 12 + kLocalBytes, overflow);
    // Links the previous cell to this one through the previous cell's field at offset 6; the last
    // cell's field is not written here.
    if (!offsets.empty()) Put16(page, offsets.back() + 6, static_cast<uint16_t>(at));
    offsets.push_back(static_cast<uint16_t>(at));
    at += size;
  }
  Put32(page, 0, right_child);
  Put16(page, 4, offsets.empty() ? 0 : offsets.front());
  Put16(page, 6, 0);
  return offsets;
}

V2Bytes V2Image::Image(size_t prefix) const {
  V2Bytes image(prefix);
  // The prefix repeats 'other data;' so tests can place the database at an offset inside a larger
  // file.
  for (size_t i = 0; i < prefix; ++i) image[i] = static_cast<uint8_t>("other data;"[i % 11]);
  image.insert(image.end(), bytes_.begin(), bytes_.end());
  return image;
}

}  // namespace testing_support
