// The text encoding of a database whose header and schema are lost, told from the
// texts its rows store.
//
// Texts examined: the text values (serial type odd, >= 13, not empty) of records in
// the cells of table leaf pages (type 13), local part only, and only of records
// whose header agrees with their cell (header size + the values' lengths = payload
// length): a page of noise rarely holds such a record. Each text votes:
//
//   vote        when the text's bytes are
//   UTF-8       valid UTF-8 without control characters but tab and line ends
//               (such a text holds no zero byte)
//   UTF-16le    of even length, more zero bytes at odd offsets than at even ones
//               (the high bytes of Latin characters), valid UTF-16 little-endian
//   UTF-16be    the same with zero bytes at even offsets, valid big-endian
//   none        anything else: UTF-16 without a zero byte (East Asian scripts
//               read either way), binary noise
//
// The encoding with the most votes wins; no vote, or a tie for the most, decides
// nothing.
//
// Work is bounded whatever the file holds: at most kEncodingPagesVisited pages are
// looked at, spread evenly over the file when it has more, each through one 8-byte
// view of its b-tree header; at most kEncodingLeavesExamined of them, the table
// leaves, are read whole, and the count stops at kEncodingTextsExamined texts.
#pragma once

#include <cstdint>

#include "file_access/reader.h"
#include "format3/page_geometry.h"

inline constexpr uint64_t kEncodingPagesVisited = 16384;
inline constexpr uint64_t kEncodingLeavesExamined = 256;
inline constexpr uint64_t kEncodingTextsExamined = 4096;

// The votes of the texts examined, per encoding.
struct RecordTextVotes {
  uint64_t utf8 = 0;
  uint64_t utf16_little_endian = 0;
  uint64_t utf16_big_endian = 0;
  // Texts looked at, those that did not vote included.
  uint64_t examined = 0;

  uint64_t total() const { return utf8 + utf16_little_endian + utf16_big_endian; }
  // 1 UTF-8, 2 UTF-16 little-endian, 3 big-endian (as the header's field numbers
  // them): the encoding with the most votes; 0 when none has more than the others.
  uint8_t Winner() const;
};

// Adds the votes of the texts on page `page`, when it is a table leaf and fewer than
// kEncodingTextsExamined texts were looked at so far; one view of the page.
void CountLeafTextVotes(Reader& source, const PageGeometry& geometry, uint64_t page, RecordTextVotes& votes);

// The votes of the texts of the table leaves among the pages looked at.
RecordTextVotes CountRecordTextVotes(Reader& source, const PageGeometry& geometry);

// CountRecordTextVotes(...).Winner(): the encoding the rows' texts are stored in,
// 0 when they do not say.
uint8_t EncodingOfRecordTexts(Reader& source, const PageGeometry& geometry);
