/*
 * Reads the fields of a format 2.1 record from bytes that may stop short of its declared size, and
 * fills a row from them. The constructor picks the offset width from the declared size and counts
 * the offsets from the first one. Field turns each pair of neighbouring offsets into a byte range.
 * FillV2Row adds one value per column from those ranges.
 */
#include "format2/v2_record.h"

#include <algorithm>

V2Record::V2Record(std::string_view data, uint64_t declared_size) : data_(data) {
  // For example, a declared size of 300 gives a width of 2.
  width_ = declared_size < 256 ? 1 : declared_size < 65536 ? 2 : 3;
  // The first offset is where the table of offsets ends.
  const uint64_t table_end = std::min<uint64_t>(Offset(0), data.size());
  // For example, a first offset of 12 with width 2 gives 6 offsets, so 5 fields. When the data is
  // shorter than one offset, Offset(0) is 0 and no field can be read.
  offsets_ = table_end / width_;
}

uint64_t V2Record::Offset(uint64_t index) const {
  const uint64_t at = index * width_;
  if (at + width_ > data_.size()) return 0;
  uint64_t value = 0;
  for (uint32_t b = 0; b < width_; ++b)
    value |= static_cast<uint64_t>(static_cast<uint8_t>(data_[at + b])) << (8 * b);
  return value;
}

std::optional<std::string_view> V2Record::Field(uint32_t i) const {
  // Field i needs both offset i and offset i + 1 inside the table.
  if (i + 1ull >= offsets_) return std::nullopt;
  const uint64_t start = Offset(i);
  const uint64_t end = std::min<uint64_t>(Offset(i + 1ull), data_.size());
  if (start >= end) return std::nullopt;
  return data_.substr(start, end - start);
}

std::string_view TextOfField(std::string_view field) {
  return !field.empty() && field.back() == '\0' ? field.substr(0, field.size() - 1) : field;
}

void FillV2Row(const V2Record& record, int32_t row_number, uint32_t column_count,
               int64_t key_column, RecordRow& row) {
  const RowOrigin origin = row.origin;
  row.Clear();
  row.origin = origin;
  row.encoding = TextEncoding::Utf8;
  row.row_id = row_number;
  row.has_row_id = true;
  for (uint32_t column = 0; column < column_count; ++column) {
    if (const auto field = record.Field(column))
      row.AddBytes(ValueType::Text, TextOfField(*field));
    else if (static_cast<int64_t>(column) == key_column)
      row.AddInteger(row.row_id);
    else
      row.AddNull();
  }
}
