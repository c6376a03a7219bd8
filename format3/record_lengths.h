// The check of a live record's header against its cell, and the choice of a
// reading when they disagree.
//
// A record of header size H and serial types t1..tn is H + len(t1) + .. + len(tn)
// bytes long; the cell's payload length P says how long it is. A healthy record
// always agrees. When they differ, one of the two was altered: P itself, or one
// serial type (a text or blob length, a number's width). The readings tried:
//
//   reading           serial types              record length
//   header as read    t1..tn                    H + sum (P is the damaged field)
//   slot i mended     t1..t'i..tn, t'i of the   P
//                     same kind (text, blob,
//                     integer) and len + P - sum
//
// A reading must fit the bytes the cell has. Each is scored by how plausible its
// values are: a text of valid characters in the database's encoding (no control
// characters but tab and line ends; UTF-16 of even length), an integer in the
// smallest width that holds it (the engine writes no other), a value whose kind
// suits its column's affinity (a TEXT column never holds a number, the row-key
// column always holds NULL), and a record that ends where the cell's room does.
// The best reading wins; where several share the best score, the first is taken
// and every value between the first and last of the slots they mend is uncertain.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"

// What the reading needs to know of the record and its table.
struct RecordLengths {
  uint64_t header_size = 0;                 // H
  uint64_t payload_length = 0;              // P
  const std::vector<uint64_t>* serial_types = nullptr;
  std::string_view values;                  // the cell's bytes after the header, up to its room
  bool payload_is_local = false;            // P's record lies whole in `values`
  TextEncoding encoding = TextEncoding::Utf8;
  // Per stored slot: the column's affinity, and whether it is the row-key column.
  std::vector<ColumnAffinity> affinity;
  std::vector<uint8_t> row_key;
};

struct LengthReading {
  enum class Kind { Agrees, HeaderAsRead, SlotMended, NoReading };
  Kind kind = Kind::Agrees;
  int32_t slot = -1;            // SlotMended: the slot whose serial type changes
  uint64_t serial_type = 0;     // SlotMended: its new serial type
  uint64_t record_length = 0;   // the chosen reading's H + sum
  // Slots [uncertain_begin, uncertain_end) hold guessed values.
  int32_t uncertain_begin = 0;
  int32_t uncertain_end = 0;
};

// 1 when `bytes` are whole characters of text in `encoding`: valid UTF-8, or UTF-16
// of even length with its surrogates paired, and no control characters but tab and
// line ends; below 0 otherwise.
int TextScore(std::string_view bytes, TextEncoding encoding);

// The sum H + len(t1) + .. + len(tn), saturating.
uint64_t RecordLengthOf(uint64_t header_size, const std::vector<uint64_t>& serial_types);

// The reading of a record whose header and payload length disagree.
LengthReading ChooseLengthReading(const RecordLengths& record);
