// Header fields checked against the pages, for headers whose fields were damaged:
// a field the pages contradict gives way to the value they agree on, and the parse
// logs what it assumed.
//
//   field (offset)          implausible when                      value used
//   reserved bytes (20)     cells of table pages run past          the end of the furthest
//                           page size - reserved                  cell: page size - that end
//   text encoding (56)      not 1, 2 or 3                          the encoding in which the
//                                                                  schema tree's texts read
//   page count (28)         declared valid (92 = 24) and not the   the file's whole pages
//                           file's whole pages                     (always used)
//
// Cells measured for the reserved bytes: those of table interior pages (4-byte
// child, key varint) and those table leaf cells whose payload stays local on any
// usable size (at most 445 bytes: payload-length varint, row id varint, payload).
// At most kPagesMeasured pages are read, one view each.
#pragma once

#include <cstdint>
#include <vector>

#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"

inline constexpr uint64_t kPagesMeasured = 1024;
// Pages of the schema tree (from page 1) searched for the encoding of its texts.
inline constexpr uint64_t kSchemaPagesSearched = 64;

// One past the last byte of the furthest cell on the measured table pages; 0 when
// none was measured.
uint64_t FurthestCellEnd(Reader& source, const PageGeometry& geometry,
                         const std::vector<PageHeader>& headers);

// 1 UTF-8, 2 UTF-16 little-endian, 3 big-endian: the encoding the texts of the
// schema records on the schema tree's first kSchemaPagesSearched pages read as
// (record_text_encoding.h); when they do not say, the one in which most "CREATE "
// and "table" texts are found on those pages; 0 when none is found.
uint8_t EncodingOfSchemaTexts(Reader& source, const PageGeometry& geometry);
