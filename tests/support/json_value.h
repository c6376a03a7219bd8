// A small JSON reader for the expected-value files of the test fixtures.
//
// Reads objects (member order kept), arrays, strings (with \uXXXX escapes and
// surrogate pairs, returned as UTF-8), numbers (kept as their text), true, false
// and null. Malformed input fails the calling test and yields null.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's UTF-8 text, or a number as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written

  bool is_null() const { return kind == Kind::Null; }
  // The member named `name`; a null value when there is none.
  const JsonValue& operator[](std::string_view name) const;
};

// Not a std::pair: the pair of a type still being defined cannot be checked for
// default construction (libstdc++ under clang).
struct JsonMember {
  std::string name;
  JsonValue value;
};

JsonValue ParseJson(std::string_view text);
JsonValue ReadJsonFile(const std::filesystem::path& file);

}  // namespace testing_support
