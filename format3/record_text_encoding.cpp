/*
 * Guesses a database's text encoding from sampled table leaves. CountRecordTextVotes steps through
 * the pages at a stride and hands each table leaf to CountLeafTextVotes, which passes each cell to
 * VoteRecordTexts. That checks the record header against the payload length, then lets each whole
 * local text vote through Vote. One RecordTextVotes is shared throughout, and its examined count
 * stops every loop once full. Winner maps the counts to an encoding number.
 */
#include "format3/record_text_encoding.h"

#include <algorithm>
#include <string_view>

#include "file_access/page_view.h"
#include "format3/page_cells.h"
#include "format3/record_decoder.h"
#include "format3/record_lengths.h"
#include "format3/varint.h"

namespace {

constexpr uint8_t kTableLeaf = 13;
// Type byte, first freeblock, cell count, content start, fragmented bytes.
constexpr uint64_t kLeafHeaderLength = 8;

// `examined` counts texts that cast no vote too, so noise also uses up the budget.
bool Full(const RecordTextVotes& votes) { return votes.examined >= kEncodingTextsExamined; }

void Vote(std::string_view text, RecordTextVotes& votes) {
  ++votes.examined;
  if (TextScore(text, TextEncoding::Utf8) > 0) {
    ++votes.utf8;
    return;
  }
  // Past failed UTF-8, only even lengths can be UTF-16; equal zero counts, no zeros included, give
  // no vote.
  if (text.size() % 2 != 0) return;
  uint64_t zeros_even = 0, zeros_odd = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\0') ++(i % 2 == 0 ? zeros_even : zeros_odd);
  if (zeros_odd > zeros_even && TextScore(text, TextEncoding::Utf16LittleEndian) > 0)
    ++votes.utf16_little_endian;
  else if (zeros_even > zeros_odd && TextScore(text, TextEncoding::Utf16BigEndian) > 0)
    ++votes.utf16_big_endian;
}

// The texts of the record whose cell starts at `cell` of a table leaf page's
// `size` bytes, when its header agrees with the cell's payload length.
void VoteRecordTexts(const uint8_t* data, uint32_t size, uint64_t usable_size, uint32_t cell,
                     RecordTextVotes& votes) {
  TableLeafCellStart start;
  if (!ReadTableLeafCellStart(data, size, cell, start)) return;
  // The payload's part on this page, clipped to the bytes the view holds after the record's start.
  const uint64_t local = std::min<uint64_t>(LocalPayloadSize(start.payload, usable_size), size - start.record);
  const uint8_t* record = data + start.record;
  uint64_t header_size = 0;
  const size_t header_varint = DecodeVarint(record, static_cast<size_t>(local), header_size);
  // A header size shorter than its own varint, or beyond the local bytes, rules the cell out.
  if (header_varint == 0 || header_size < header_varint || header_size > local) return;

  // First pass: the header must account for the payload exactly.
  uint64_t length = header_size;
  for (uint64_t at = header_varint; at < header_size;) {
    uint64_t type = 0;
    const size_t used = DecodeVarint(record + at, static_cast<size_t>(header_size - at), type);
    if (used == 0) return;
    at += used;
    const uint64_t value_length = SerialTypeLength(type);
    // The min keeps the subtraction from wrapping; a value that would pass P ends the check.
    if (value_length > start.payload - std::min(length, start.payload)) return;
    length += value_length;
  }
  if (length != start.payload) return;

  // Second pass: the texts that lie whole on the page.
  uint64_t body = header_size;
  for (uint64_t at = header_varint; at < header_size && !Full(votes);) {
    uint64_t type = 0;
    // Unchecked: the first pass already decoded these varints.
    at += DecodeVarint(record + at, static_cast<size_t>(header_size - at), type);
    const uint64_t value_length = SerialTypeLength(type);
    if (type >= 13 && type % 2 == 1 && value_length > 0) {
      if (body > local || value_length > local - body) return;  // the rest lies on overflow pages
      Vote(std::string_view(reinterpret_cast<const char*>(record + body), static_cast<size_t>(value_length)),
           votes);
    }
    // Every value's length advances body, not only the texts', so body stays at the current value.
    body += value_length;
  }
}

}  // namespace

uint8_t RecordTextVotes::Winner() const {
  const uint64_t counts[3] = {utf8, utf16_little_endian, utf16_big_endian};
  const uint64_t* best = std::max_element(std::begin(counts), std::end(counts));
  // Example: {5, 5, 0} is a tie and gives 0; otherwise index + 1 gives 1, 2 or 3.
  if (*best == 0 || std::count(std::begin(counts), std::end(counts), *best) > 1) return 0;
  return static_cast<uint8_t>(best - std::begin(counts) + 1);
}

void CountLeafTextVotes(Reader& source, const PageGeometry& geometry, uint64_t page, RecordTextVotes& votes) {
  if (!geometry.IsPage(page) || Full(votes)) return;
  const uint64_t header = geometry.HeaderStart(page) - geometry.PageStart(page);
  PageView view(source, page, geometry.PageStart(page), geometry.usable_size);
  uint8_t type = 0;
  uint32_t cells = 0;
  // Offset 3 of the b-tree header holds the cell count; larger views are refused, as sizes go on
  // as 32-bit.
  if (view.data() == nullptr || view.size() > UINT32_MAX || !view.U8(header, type) || type != kTableLeaf ||
      !view.BigEndian16(header + 3, cells))
    return;
  const auto size = static_cast<uint32_t>(view.size());
  for (uint32_t i = 0; i < cells && !Full(votes); ++i) {
    uint32_t cell = 0;
    if (!view.BigEndian16(header + kLeafHeaderLength + 2 * uint64_t{i}, cell)) break;
    // A pointer before the end of the leaf header cannot lead to a cell.
    if (cell < header + kLeafHeaderLength) continue;
    VoteRecordTexts(view.data(), size, geometry.usable_size, cell, votes);
  }
}

RecordTextVotes CountRecordTextVotes(Reader& source, const PageGeometry& geometry) {
  RecordTextVotes votes;
  // With no more usable bytes than a leaf header, no cell fits.
  if (geometry.page_count == 0 || geometry.usable_size <= kLeafHeaderLength) return votes;
  // Every page of a small file; an even spread over a large one.
  const uint64_t stride = (geometry.page_count + kEncodingPagesVisited - 1) / kEncodingPagesVisited;
  uint64_t leaves = 0;
  for (uint64_t page = 1; page <= geometry.page_count && leaves < kEncodingLeavesExamined && !Full(votes);
       page += stride) {
    // Only the 8-byte header is viewed first, so other pages cost little; a leaf counts toward the
    // cap only after passing the type check.
    PageView header(source, page, geometry.HeaderStart(page), kLeafHeaderLength);
    uint8_t type = 0;
    if (!header.U8(0, type) || type != kTableLeaf) continue;
    ++leaves;
    CountLeafTextVotes(source, geometry, page, votes);
  }
  return votes;
}

uint8_t EncodingOfRecordTexts(Reader& source, const PageGeometry& geometry) {
  return CountRecordTextVotes(source, geometry).Winner();
}
