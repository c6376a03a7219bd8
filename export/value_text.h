// Texts of typed values shared by the writers: reals that read back as the same
// double, decimal integers, hexadecimal bytes, and texts as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/typed_value.h"
#include "platform/cstring.h"

namespace exporttext {

// Upper bounds of the texts below.
inline constexpr size_t kMaxRealText = 32;
inline constexpr size_t kMaxIntegerText = 20;

// A finite double as the shortest decimal text that reads back as the same
// double, always with a "." (and a digit after it) or an exponent, so it reads
// as a real, never as an integer:
//   1.0   2.5   100.0   0.30000000000000004   -0.0   1.0e-07   1.0e+20   1.5e+300
// The layout follows the "%!.15g" style: plain digits for decimal exponents -4 to
// 14, otherwise one digit, the point, and an exponent of at least two digits.
// Infinities and NaN are each writer's choice and never reach here.
char* WriteRealText(double value, char* out);

char* WriteIntegerText(int64_t value, char* out);

// Two lower-case hexadecimal digits per byte.
char* WriteHex(std::string_view bytes, char* out);

// Shortest-form UTF-8 without surrogates and nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

enum class InvalidUtf8 {
  Keep,     // UTF-8 texts go out byte for byte, whatever they hold
  Replace,  // every byte that is not part of valid UTF-8 becomes U+FFFD
};

// A text value's bytes (in `encoding`) as UTF-8. UTF-16 is decoded: an unpaired
// surrogate or an odd last byte becomes U+FFFD. The result is either a view of
// `bytes` itself or of `scratch`, which is overwritten.
std::string_view TextAsUtf8(std::string_view bytes, TextEncoding encoding, InvalidUtf8 invalid,
                            std::string& scratch);

// The text of `value` in `row` as UTF-8 (see TextAsUtf8).
inline std::string_view TextAsUtf8(const RecordRow& row, const Value& value, InvalidUtf8 invalid,
                                   std::string& scratch) {
  return TextAsUtf8(row.BytesOf(value), row.encoding, invalid, scratch);
}

std::string ToUtf8(std::u16string_view text);

}  // namespace exporttext
