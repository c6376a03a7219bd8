// The texts the record list shows, made from typed values. The one place where a
// value becomes display text; the window and `quorlex-cli rows --display` use it.
//
//   value                      display text
//   Null                       "NULL"
//   Integer                    decimal
//   Real                       see AppendRealText
//   Text, UTF-8                up to the first zero byte; pure ASCII as is, anything
//                              else by Utf8ToDisplayText
//   Text, UTF-16               up to the first zero unit; an odd last byte is
//                              completed with a zero byte
//   Blob                       "< Blob Data >"
//   Absent                     empty: a column the record does not hold
//
// A key column's NULL is shown as the row id; the readers already hand over the row
// id as the value there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/typed_value.h"
#include "platform/cstring.h"

inline constexpr std::u16string_view kBlobDisplayText = u"< Blob Data >";
inline constexpr std::u16string_view kNullDisplayText = u"NULL";

// Decimal text of a signed integer.
void AppendIntegerText(int64_t value, CString& out);

// Six digits after the point ("%lf": 3.5 -> 3.500000, 1e20 ->
// 100000000000000000000.000000) when that text reads back as the same double;
// otherwise the shortest text that does (1e-07, 52.52000659). Infinities and NaN
// show as inf, -inf and nan.
void AppendRealText(double value, CString& out);

// UTF-16 text bytes: up to the first unit 0 or the end; an odd last byte is
// completed with a zero byte.
void AppendUtf16Text(const uint8_t* bytes, size_t count, bool big_endian, CString& out);

// UTF-8 text bytes as the list shows them.
void AppendUtf8Value(const uint8_t* bytes, size_t count, CString& out);

// The display text of one value, appended to `out`; `bytes` are a text's or blob's
// bytes, `encoding` the encoding of a text's.
void AppendValueText(ValueType type, int64_t integer, double real, std::string_view bytes,
                     TextEncoding encoding, CString& out);

// The display text of `row`'s value in `column`, appended to `out`.
void AppendDisplayText(const RecordRow& row, size_t column, CString& out);
