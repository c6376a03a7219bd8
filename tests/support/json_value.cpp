#include "tests/support/json_value.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "platform/cstring.h"

namespace testing_support {

namespace {

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  JsonValue Document() {
    JsonValue value = Value();
    SkipSpace();
    if (pos_ != text_.size()) Fail("trailing text");
    // Once any step has failed, even a partly built value is dropped.
    return failed_ ? JsonValue{} : value;
  }

 private:
  void Fail(const char* what) {
    // Only the first error is reported; later ones are knock-on effects of pos_ having been moved
    // to the end.
    if (!failed_) ADD_FAILURE() << "JSON: " << what << " at offset " << pos_;
    failed_ = true;
    pos_ = text_.size();
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }

  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    // substr clamps at the end of the text, so a cut-off word such as "nul" at the very end simply
    // fails to match.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue Value() {
    SkipSpace();
    JsonValue value;
    if (pos_ >= text_.size()) {
      Fail("unexpected end");
      return value;
    }
    const char c = text_[pos_];
    if (c == '{') {
      value.kind = JsonValue::Kind::Object;
      ++pos_;
      // An empty object. Take skips whitespace first, so "{ }" also ends here.
      if (Take('}')) return value;
      do {
        SkipSpace();
        // Member names must start with a quote, since String demands one. Duplicate names are all
        // kept, and operator[] returns the first.
        std::string name = String();
        if (!Take(':')) Fail("expected ':'");
        value.members.push_back({std::move(name), Value()});
      } while (Take(','));
      if (!Take('}')) Fail("expected '}'");
    } else if (c == '[') {
      value.kind = JsonValue::Kind::Array;
      ++pos_;
      if (Take(']')) return value;
      do value.items.push_back(Value());
      while (Take(','));
      if (!Take(']')) Fail("expected ']'");
    } else if (c == '"') {
      value.kind = JsonValue::Kind::String;
      value.text = String();
    } else if (TakeWord("null")) {
    } else if (TakeWord("true")) {
      value.kind = JsonValue::Kind::Bool;
      value.boolean = true;
    } else if (TakeWord("false")) {
      value.kind = JsonValue::Kind::Bool;
    } else {
      value.kind = JsonValue::Kind::Number;
      const size_t start = pos_;
      // A number is any run of these characters, kept as written without checking its form, so
      // "1-2e" is stored as that text.
      while (pos_ < text_.size() && std::string_view("+-0123456789.eE").find(text_[pos_]) !=
                                        std::string_view::npos)
        ++pos_;
      if (pos_ == start) Fail("unexpected character");
      value.text = std::string(text_.substr(start, pos_ - start));
    }
    return value;
  }

  unsigned Hex4() {
    // pos_ is at most the text size when Hex4 is called from String, so this subtraction does not
    // wrap.
    if (text_.size() - pos_ < 4) {
      Fail("short \\u escape");
      return 0;
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      value <<= 4;
      // Nibbles accumulate high first: "00e9" builds 0, 0, 0xe and then 0xe9.
      if (h >= '0' && h <= '9') value |= h - '0';
      else if (h >= 'a' && h <= 'f') value |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') value |= h - 'A' + 10;
      else Fail("bad hex digit");
    }
    return value;
  }

  std::string String() {
    std::string out;
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      Fail("expected string");
      return out;
    }
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const char c = text_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          std::u16string units(1, static_cast<char16_t>(Hex4()));
          if (units[0] >= 0xD800 && units[0] < 0xDC00 && TakeWord("\\u"))
            units.push_back(static_cast<char16_t>(Hex4()));
          out += platform::Utf16ToUtf8(units);
          break;
        }
        // Any other escaped character stands for itself.
        default: out += e;  // \" \\ \/
      }
    }
    // Also reached when the text ends right after a backslash, through the break above.
    if (pos_ >= text_.size()) Fail("unterminated string");
    // Steps over the closing quote.
    ++pos_;
    return out;
  }

  std::string_view text_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

const JsonValue& JsonValue::operator[](std::string_view name) const {
  // A reference return needs an object that outlives the call, so one shared static null answers
  // every missing name.
  static const JsonValue kNull;
  for (const auto& [member, value] : members)
    if (member == name) return value;
  return kNull;
}

JsonValue ParseJson(std::string_view text) { return JsonParser(text).Document(); }

JsonValue ReadJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::ostringstream content;
  // The whole file is read in binary mode, so its bytes reach the parser unchanged.
  content << in.rdbuf();
  return ParseJson(content.str());
}

}  // namespace testing_support
