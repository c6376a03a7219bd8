// Character-level scanning of stored SQL texts, for narrow (UTF-8 bytes) and wide
// (UTF-16 units) texts alike.
//
// These are the pieces the CREATE-statement analysis is built from, shared by both
// formats: quoted texts and comments taken whole, balanced parentheses, splitting a
// list at its top-level commas, whole-word keyword tests. Nothing here allocates
// beyond the result vectors, and every scan stops at the end it is given, so a
// damaged text (an unclosed quote, a missing parenthesis) ends a scan, never
// overruns it.
//
// Quoted texts: '...', "...", `...` (a doubled quote character continues the text)
// and [...]. Comments: "--" to the end of the line, "/*" to "*/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace sqlscan {

inline constexpr size_t npos = static_cast<size_t>(-1);

template <class Char>
using Text = std::basic_string_view<Char>;

// A half-open range [begin, end) of positions in a text.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool empty() const { return begin >= end; }
  size_t size() const { return end > begin ? end - begin : 0; }
};

template <class Char>
constexpr uint32_t Unit(Char c) {
  return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
}

// The blank and the control characters 8 to 13.
template <class Char>
constexpr bool IsSpace(Char c) {
  const uint32_t u = Unit(c);
  return u == ' ' || (u >= 8 && u <= 13);
}

// Characters that continue an unquoted name or keyword: ASCII letters and digits,
// "_", "$", and everything outside ASCII.
template <class Char>
constexpr bool IsWordChar(Char c) {
  const uint32_t u = Unit(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
         u == '_' || u == '$' || u >= 0x80;
}

template <class Char>
constexpr uint32_t UpperUnit(Char c) {
  const uint32_t u = Unit(c);
  return (u >= 'a' && u <= 'z') ? u - 32 : u;
}

// Whether `keyword` (ASCII) stands at `pos`, ignoring ASCII case, wholly before `end`.
template <class Char>
bool MatchesAt(Text<Char> text, size_t pos, std::string_view keyword, size_t end = npos) {
  if (end > text.size()) end = text.size();
  if (pos > end || end - pos < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i) {
    if (UpperUnit(text[pos + i]) != UpperUnit(keyword[i])) return false;
  }
  return true;
}

// The closing character of a quoted text opened by `c`, or 0 when `c` opens none.
template <class Char>
constexpr uint32_t ClosingQuote(Char c) {
  switch (Unit(c)) {
    case '\'': return '\'';
    case '"': return '"';
    case '`': return '`';
    case '[': return ']';
    default: return 0;
  }
}

// If a quoted text or a comment starts at `pos`, the position after it (`end` when
// it is not closed before `end`); otherwise `pos`.
template <class Char>
size_t SkipOpaque(Text<Char> text, size_t pos, size_t end) {
  if (end > text.size()) end = text.size();
  if (pos >= end) return pos;
  if (const uint32_t close = ClosingQuote(text[pos]); close != 0) {
    for (size_t i = pos + 1; i < end; ++i) {
      if (Unit(text[i]) != close) continue;
      // A doubled quote continues the text; "]]" does not occur in names.
      if (close != ']' && i + 1 < end && Unit(text[i + 1]) == close) {
        ++i;
        continue;
      }
      return i + 1;
    }
    return end;
  }
  if (MatchesAt(text, pos, "--", end)) {
    for (size_t i = pos + 2; i < end; ++i) {
      if (Unit(text[i]) == '\n') return i + 1;
    }
    return end;
  }
  if (MatchesAt(text, pos, "/*", end)) {
    for (size_t i = pos + 2; i + 1 < end; ++i) {
      if (Unit(text[i]) == '*' && Unit(text[i + 1]) == '/') return i + 2;
    }
    return end;
  }
  return pos;
}

// Skips white space and comments.
template <class Char>
size_t SkipSpace(Text<Char> text, size_t pos, size_t end) {
  if (end > text.size()) end = text.size();
  while (pos < end) {
    if (IsSpace(text[pos])) {
      ++pos;
      continue;
    }
    if (MatchesAt(text, pos, "--", end) || MatchesAt(text, pos, "/*", end)) {
      pos = SkipOpaque(text, pos, end);
      continue;
    }
    break;
  }
  return pos;
}

// Whether the ASCII words of `words` (separated by single blanks in the argument)
// stand at `pos` as whole words, with any white space between them in the text.
// Returns the position after the last word, or npos.
template <class Char>
size_t WordsAt(Text<Char> text, size_t pos, std::string_view words, size_t end = npos) {
  if (end > text.size()) end = text.size();
  while (!words.empty()) {
    const size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    if (pos > 0 && pos < text.size() && IsWordChar(text[pos - 1]) && IsWordChar(text[pos]))
      return npos;  // the word would begin inside another
    if (!MatchesAt(text, pos, word, end)) return npos;
    pos += word.size();
    if (pos < end && IsWordChar(text[pos])) return npos;
    if (blank == std::string_view::npos) break;
    words.remove_prefix(blank + 1);
    const size_t next = SkipSpace(text, pos, end);
    if (next == pos) return npos;
    pos = next;
  }
  return pos;
}

// The end of the name or word that starts at `pos`: a quoted name whole, or a run of
// characters up to white space, "(", ")" or ",".
template <class Char>
size_t TokenEnd(Text<Char> text, size_t pos, size_t end) {
  if (end > text.size()) end = text.size();
  if (pos >= end) return pos;
  if (ClosingQuote(text[pos]) != 0) return SkipOpaque(text, pos, end);
  while (pos < end) {
    const uint32_t u = Unit(text[pos]);
    if (IsSpace(text[pos]) || u == '(' || u == ')' || u == ',') break;
    ++pos;
  }
  return pos;
}

// The first position in [pos, end) outside quoted texts and comments (and, with
// `top_level`, outside parentheses opened after `pos`) where `predicate` holds; npos
// when there is none.
template <class Char, class Predicate>
size_t FindOutsideQuotes(Text<Char> text, size_t pos, size_t end, bool top_level,
                         Predicate predicate) {
  if (end > text.size()) end = text.size();
  int64_t depth = 0;
  while (pos < end) {
    const size_t skipped = SkipOpaque(text, pos, end);
    if (skipped != pos) {
      pos = skipped;
      continue;
    }
    if (depth == 0 && predicate(pos)) return pos;
    if (top_level) {
      if (Unit(text[pos]) == '(') ++depth;
      if (Unit(text[pos]) == ')' && depth > 0) --depth;
    }
    ++pos;
  }
  return npos;
}

// The position of the ")" that closes the "(" at `open`, quoted texts and comments
// skipped; npos when the text ends first.
template <class Char>
size_t MatchingParenthesis(Text<Char> text, size_t open, size_t end = npos) {
  if (end > text.size()) end = text.size();
  int64_t depth = 0;
  for (size_t pos = open; pos < end;) {
    const size_t skipped = SkipOpaque(text, pos, end);
    if (skipped != pos) {
      pos = skipped;
      continue;
    }
    const uint32_t u = Unit(text[pos]);
    if (u == '(') ++depth;
    if (u == ')' && --depth == 0) return pos;
    ++pos;
  }
  return npos;
}

// The items of a list in [begin, end), split at commas outside parentheses, quoted
// texts and comments. Each item keeps its surrounding white space; an empty range
// gives one empty item.
template <class Char>
std::vector<Span> SplitTopLevel(Text<Char> text, size_t begin, size_t end) {
  if (end > text.size()) end = text.size();
  std::vector<Span> items;
  size_t item_start = begin;
  for (size_t pos = begin;;) {
    const size_t comma = FindOutsideQuotes(text, pos, end, true,
                                           [&](size_t p) { return Unit(text[p]) == ','; });
    if (comma == npos) break;
    items.push_back({item_start, comma});
    item_start = pos = comma + 1;
  }
  items.push_back({item_start, end < item_start ? item_start : end});
  return items;
}

// The span without white space at its end.
template <class Char>
Span TrimEnd(Text<Char> text, Span span) {
  while (span.end > span.begin && IsSpace(text[span.end - 1])) --span.end;
  return span;
}

// A name without its quotes (a doubled quote inside becomes one), for comparing
// names written in different ways. Unquoted names are returned as they are.
template <class Char>
std::basic_string<Char> Unquote(Text<Char> name) {
  std::basic_string<Char> out;
  if (name.size() >= 2 && ClosingQuote(name.front()) != 0 &&
      Unit(name.back()) == ClosingQuote(name.front())) {
    const uint32_t close = Unit(name.back());
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      out.push_back(name[i]);
      if (close != ']' && Unit(name[i]) == close && i + 2 < name.size() &&
          Unit(name[i + 1]) == close)
        ++i;
    }
    return out;
  }
  return std::basic_string<Char>(name);
}

// Equal ignoring ASCII case.
template <class Char>
bool EqualIgnoreCase(Text<Char> a, Text<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  }
  return true;
}

// `text` with its ASCII letters in upper case: a key under which texts equal
// ignoring ASCII case (EqualIgnoreCase) meet.
template <class Char>
std::basic_string<Char> UpperCased(Text<Char> text) {
  std::basic_string<Char> upper(text);
  for (Char& c : upper) c = static_cast<Char>(UpperUnit(c));
  return upper;
}

}  // namespace sqlscan
