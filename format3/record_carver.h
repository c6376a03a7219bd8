// Records in the bytes of one page that no cell pointer names: cells of pages no
// live tree reaches, and the freed cells of free blocks and unallocated space.
//
// An intact table leaf cell (see record_decoder.h) is
//
//   field               form
//   payload length P    varint
//   row id              varint
//   record header       header size H (varint, counting itself), serial types
//   record body         the values, as the serial types say
//   first overflow      4 bytes, only when P exceeds what stays on the page
//
// and is accepted only when H bytes hold whole serial types exactly and H plus the
// body's length is P.
//
// A freed cell starts a free block, whose header overwrites its first 4 bytes:
//
//   offset  width  field
//   0       2      offset of the next free block, 0 after the last
//   2       2      size of this free block, its header included
//
// Those 4 bytes held the payload length and row id varints (at least one byte
// each) and, when both were short, the start of the record header. The record
// header therefore starts g bytes into the freed cell, and a rebuild tries:
//   g >= 4  the header survives whole; the record ends where it says, inside the
//           block; the row id varint's last g - 4 bytes survive and must read as
//           the end of a varint;
//   g = 3   the header-size byte is gone: the table's column count of serial
//           types follow from byte 4 (a row older than an ADD COLUMN, with
//           fewer, is not told from the start of a record whose tail a newer cell
//           overwrote, and is left), and the body must end exactly at the block's
//           end;
//   g = 2   the header size and the first serial type are gone: the rest follow
//           from byte 4, the body must end exactly at the block's end, and the first
//           value's length is what is left; its type is the one the column's
//           affinity gives that length, and the value is marked uncertain.
// The row id is gone in every case: a row-key column's value is then absent and
// uncertain. With a whole header or a lost header size, a record longer than its
// block spilled when the block ends exactly after its local part (as the usable
// size's rule gives it for the payload length) and a 4-byte overflow page number.
//
// No false rows: a candidate is shown only when its values fit the table's declared
// types (`FitOf`): no reserved serial type; a row-key column NULL (the row id
// stands there); no text or blob in an INTEGER, REAL or NUMERIC column (the engine
// turns numeric text into numbers; other text there is taken as noise), no number
// in a TEXT column (the engine stores it as text), no integral real in an INTEGER
// or NUMERIC column (the engine stores it as an integer); STRICT columns only their
// type; texts valid in the database's encoding without control characters other
// than tab and line ends; no NaN; at least one value whose bytes are not all
// zero (zeroed bytes read as NULLs, empty texts, zero-filled blobs and zeros).
//
// Every read is checked against the page's usable size (`PageBytes::size`); every
// loop is bounded by the page or the table's column count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"

// The usable bytes of one page, all readable: a PageView's data() and size(), a
// side file's page image, or a gathered record. The carver checks every offset
// against `size` before it reads there.
struct PageBytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

enum class StrictType : uint8_t { None, Integer, Real, Text, Blob, Any };

struct SlotRule {
  ColumnAffinity affinity = ColumnAffinity::Blob;
  StrictType strict = StrictType::None;
  bool key = false;  // the row-key column, stored as NULL
};

// What the carver knows of a table: one rule per value a record of it stores.
struct TableShape {
  int32_t table = -1;  // catalog index; -1 for the lost-and-found shape
  std::vector<SlotRule> slots;
};

TableShape ShapeOfTable(const CatalogTable& table, int32_t index);
// Any value anywhere: the shape a record that fits no table is checked against.
TableShape AnyShape(size_t columns);

struct RecordCandidate {
  uint32_t offset = 0;  // where the cell (or freed cell) begins on the page
  uint32_t end = 0;     // one past its last byte on the page
  uint32_t body = 0;    // where the values begin
  bool has_row_id = false;
  int64_t row_id = 0;
  bool first_type_rebuilt = false;
  RowCertainty certainty = RowCertainty::WholeRecord;
  bool spills = false;  // intact cells only: the payload continues on overflow pages
  uint64_t payload_length = 0;
  std::vector<uint64_t> types;
};

enum class Fit : uint8_t { Contradicts, Fewer, Exact };

class RecordCarver {
 public:
  RecordCarver(uint64_t usable_size, TextEncoding encoding)
      : usable_size_(usable_size), encoding_(encoding) {}

  // An intact cell at `at` whose bytes end by `limit`, with at most `max_types`
  // serial types. `allow_spill` false: only cells whose payload is all local.
  bool ReadIntactCell(const PageBytes& page, uint32_t at, uint32_t limit, size_t max_types,
                      bool allow_spill, RecordCandidate& out) const;

  // Where a freed cell's record may end: exactly at the end it is given (Fill),
  // or before it (Inside; only a whole header tells where, and the caller checks
  // what follows).
  enum class Ending : uint8_t { Fill, Inside };

  // A freed cell of `shape`'s table at `at`, ending as `ending` says with `end`,
  // rebuilt as the header comment says; the first rebuild whose values fit
  // `shape`, a whole header before a lost header size before a lost first type.
  bool RebuildFreedCell(const PageBytes& page, uint32_t at, uint32_t end, const TableShape& shape,
                        Ending ending, RecordCandidate& out) const;

  Fit FitOf(const PageBytes& page, const RecordCandidate& candidate, const TableShape& shape) const;

  // The candidate's values (local bytes only: not for spilling cells), with REAL
  // affinity applied and uncertain values marked. `value_places` (optional): per
  // value, `page_place` plus the page offset of its bytes for a text or blob,
  // kNoPlace for the others (the place of the page's bytes wherever they are kept).
  static constexpr uint64_t kNoPlace = UINT64_MAX;
  void BuildRow(const PageBytes& page, const RecordCandidate& candidate, const TableShape& shape,
                RecordRow& row, std::vector<uint64_t>* value_places = nullptr, uint64_t page_place = 0) const;

  // True when the 4 bytes at `at` read as a free block header whose block lies
  // inside [at, limit); `size` then holds the block's size.
  bool LooksLikeFreeblock(const PageBytes& page, uint32_t at, uint32_t limit, uint32_t& size) const;

 private:
  bool ReadHeader(const PageBytes& page, uint32_t at, uint32_t limit, size_t max_types,
                  std::vector<uint64_t>& types, uint32_t& header_size) const;
  bool TextIsPlausible(const uint8_t* bytes, size_t count, bool may_be_cut) const;
  bool ValueFits(const PageBytes& page, uint64_t type, uint32_t at, uint32_t local_end,
                 const SlotRule& rule) const;
  // A whole header `gap` bytes in, for each gap the varints before it may take.
  bool RebuildWholeHeader(const PageBytes& page, uint32_t at, uint32_t end, const TableShape& shape,
                          bool fill, RecordCandidate& out) const;
  // The header's start lost to the free block header: its size (`lost` 1), or its
  // size and the first serial type (`lost` 2).
  bool RebuildLostStart(const PageBytes& page, uint32_t at, uint32_t end, const TableShape& shape,
                        uint32_t lost, RecordCandidate& out) const;
  // What every rebuild ends with once `out.types` holds the serial types: the
  // header (`header_size` bytes) starts `gap` bytes into the freed cell at `at`,
  // the record ends at `end` (`fill`; or spills from there) or before it; the
  // varints before the header must fit the gap, and the values `shape`. Fills in
  // `out`'s place, certainty and spill.
  bool SettleRebuilt(const PageBytes& page, const TableShape& shape, uint32_t at, uint32_t end, uint32_t gap,
                     uint64_t header_size, bool fill, RowCertainty certainty, RecordCandidate& out,
                     bool first_type_rebuilt = false) const;

  uint64_t usable_size_;
  TextEncoding encoding_;
};
