// Typed values and rows, as the readers hand them over.
//
// A row is decoded into one `RecordRow`: its row id, where it was read from, and one
// `Value` per stored column. Text and blob bytes live in the row's own byte buffer;
// a value refers to them by offset, so a decoder can reuse one row object for every
// cell of a table without allocating once the buffers have grown.
//
// A row handed to a sink is valid only during the call; a consumer that keeps it
// copies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The encoding of a database's texts.
enum class TextEncoding : uint8_t { Utf8, Utf16LittleEndian, Utf16BigEndian };

enum class ValueType : uint8_t {
  Absent,   // a column the record does not hold, or a value that could not be read
  Null,
  Integer,  // 64-bit signed
  Real,     // IEEE 754 double
  Text,     // bytes in the row's encoding
  Blob,
};

struct Value {
  ValueType type = ValueType::Absent;
  // The value's bytes ended early (an overflow chain that stopped short): what is
  // here is what could be read.
  bool cut_short = false;
  // The value was rebuilt rather than read: the bytes that said its type (or, for a
  // row-key column, the row id it stands for) were overwritten, so its type and
  // value are the likeliest ones the surviving bytes allow. Only rows recovered from
  // freed space carry such values.
  bool uncertain = false;
  int64_t integer = 0;
  double real = 0;
  size_t offset = 0;  // text and blob: where the bytes start in the row's buffer
  size_t size = 0;    // text and blob: how many
};

// Where a row was read from.
enum class RowSource : uint8_t {
  LiveTree,       // the table's b-tree, walked from its root page
  OrphanPage,     // a table page no live structure reaches
  FreelistPage,   // a page on the freelist
  FreeBlock,      // a free block or the unallocated space of a live page
  LogFrame,       // a frame of the write-ahead log
  RollbackJournal,
  FileUnderLog,   // the database file's own copy of a page a committed log frame replaces
};

// What is known of a row found outside the live tree.
enum class RowStatus : uint8_t { Live, Deleted, OlderCopy, Unknown };

// How much of a recovered row was read as the engine wrote it: the whole record
// (its header intact), a record whose header size was rebuilt from the table's
// columns, or one whose first value's type was guessed from the bytes it fills.
enum class RowCertainty : uint8_t { WholeRecord, HeaderRebuilt, ValuesGuessed };

struct RowOrigin {
  RowSource source = RowSource::LiveTree;
  RowStatus status = RowStatus::Live;
  uint64_t page = 0;         // page number (log frame number for LogFrame)
  uint32_t cell_offset = 0;  // offset of the cell within its page
  RowCertainty certainty = RowCertainty::WholeRecord;
};

class RecordRow {
 public:
  int64_t row_id = 0;
  bool has_row_id = false;
  RowOrigin origin;
  TextEncoding encoding = TextEncoding::Utf8;
  std::vector<Value> values;  // in column order; fewer than the columns when the record is short
  std::string bytes;          // text and blob bytes of the values
  // False when the record could not be read to its end; `values` holds what was read.
  bool complete = true;
  // Decoding the cell at `origin` again gives this row (catalog/row_places.h): a
  // table leaf cell that fits its place on the page, its record read whole.
  bool rereadable = false;

  // Empties the row, keeping its buffers' capacity.
  void Clear() {
    row_id = 0;
    has_row_id = false;
    origin = {};
    values.clear();
    bytes.clear();
    complete = true;
    rereadable = false;
  }

  std::string_view BytesOf(const Value& value) const {
    if (value.offset > bytes.size() || value.size > bytes.size() - value.offset) return {};
    return std::string_view(bytes).substr(value.offset, value.size);
  }

  // The value of `column`, or an Absent value for a column the row does not hold.
  const Value& At(size_t column) const {
    static const Value kAbsent;
    return column < values.size() ? values[column] : kAbsent;
  }

  void AddNull() { values.push_back(Value{ValueType::Null}); }
  void AddAbsent() { values.push_back(Value{}); }
  void AddInteger(int64_t v) {
    Value value{ValueType::Integer};
    value.integer = v;
    values.push_back(value);
  }
  void AddReal(double v) {
    Value value{ValueType::Real};
    value.real = v;
    values.push_back(value);
  }
  // Appends a text or blob whose bytes are `data`.
  void AddBytes(ValueType type, std::string_view data, bool cut_short = false) {
    Value value{type};
    value.offset = bytes.size();
    value.size = data.size();
    value.cut_short = cut_short;
    bytes.append(data);
    values.push_back(value);
  }
};
