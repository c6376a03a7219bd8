// Typed values as short texts that keep their type, for comparing rows a reader
// handed over with what a test expects:
//
//   "A"          a column the record does not hold (or a value that could not be read)
//   "N"          NULL
//   "I<decimal>" an integer
//   "R<%.17g>"   a real (reads back as the same double)
//   "T<text>"    a text, its stored bytes as UTF-8 (UTF-16 units converted, zero units
//                kept; an odd last byte written as "<odd XX>")
//   "B<HEX>"     a blob, upper-case hex
//
// A row is its values in column order, with one more field "(incomplete)" when the
// record could not be read to its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/typed_value.h"

namespace testing_support {

using TypedRow = std::vector<std::string>;

std::string TypedCell(const RecordRow& row, const Value& value);
TypedRow TypedCells(const RecordRow& row);
std::vector<TypedRow> TypedCells(const std::vector<RecordRow>& rows);

// Expected cells.
std::string Int(int64_t value);
std::string Real(double value);
std::string Text(std::string_view utf8);
std::string Blob(std::string_view bytes);
std::string UpperHex(std::string_view bytes);
inline const std::string kNull = "N";
inline const std::string kAbsent = "A";
inline const std::string kIncomplete = "(incomplete)";

}  // namespace testing_support
