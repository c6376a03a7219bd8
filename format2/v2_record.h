// The fields of a format 2.1 record (the data of a table row).
//
// A record of n fields begins with n + 1 field offsets, then the fields:
//
//   offset      width  meaning
//   0           w      offset of field 0 within the record, (n + 1) * w
//   w * i       w      offset of field i (i = 1 .. n - 1): where field i - 1 ends
//   w * n       w      end of field n - 1, the record's length
//   (n + 1)*w   ...    the fields: each a text and its zero byte; a field of length
//                      0 is NULL
//
// The offset width w follows from the record's length D: 1 byte when D < 256,
// 2 bytes when D < 65,536, else 3 bytes; wider offsets are stored least significant
// byte first, whatever the byte order of the file's b-tree integers.
//
// The offsets come from the file: the table of offsets ends where field 0 begins,
// a field is cut at the end of the record, and a field that starts beyond the end
// of the record, or ends before it starts, reads as NULL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "catalog/typed_value.h"

class V2Record {
 public:
  // `data` holds the bytes that could be read of a record of `declared_size` bytes
  // (fewer when its overflow chain broke off); it must outlive the record.
  V2Record(std::string_view data, uint64_t declared_size);

  // Width of the field offsets: 1, 2 or 3.
  uint32_t offset_width() const { return width_; }

  // The bytes of field i; nullopt for NULL or a field the record does not hold.
  std::optional<std::string_view> Field(uint32_t i) const;

 private:
  uint64_t Offset(uint64_t index) const;  // 0 when the offset lies outside the data

  std::string_view data_;
  uint32_t width_ = 1;
  uint64_t offsets_ = 0;  // how many offsets the table holds
};

// The text a field stores: its bytes without the zero byte that closes them (a
// field cut short by the end of its record has none to drop).
std::string_view TextOfField(std::string_view field);

// The values of a table row as a walk of the live tree delivers them, into `row`
// (emptied first, its origin kept): field i of `record` as text (TextOfField) for
// each of `column_count` columns; a field the record does not hold is NULL, except in
// `key_column` (-1: none), whose value then is the row number.
void FillV2Row(const V2Record& record, int32_t row_number, uint32_t column_count,
               int64_t key_column, RecordRow& row);
