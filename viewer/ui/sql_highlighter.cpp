/*
 * Colours SQL one line at a time, each call to highlightBlock handling one line of the document.
 * The line is scanned left to right, and at each position the first character decides the token: a
 * line comment, a block comment, a quoted string or name, a number, or a word, which is coloured
 * only when IsKeyword finds it in the sorted table. Any other character is passed over on its own.
 * The block state set at the end of a line tells the next line whether it begins inside a block
 * comment, a single-quoted string or a double-quoted name.
 */
#include "viewer/ui/sql_highlighter.h"

#include <QColor>
#include <QFont>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

// Sorted, upper case: looked up by binary search.
constexpr std::array<std::string_view, 95> kKeywords = {
    "ABORT",     "ALL",       "ALTER",      "ALWAYS",    "AND",       "AS",        "ASC",       "ATTACH",
    "BETWEEN",   "BY",        "CASE",       "CAST",      "COLLATE",   "COLUMN",    "CREATE",    "CROSS",
    "CURRENT",   "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DEFAULT", "DELETE", "DESC", "DETACH",
    "DISTINCT",  "DROP",      "ELSE",       "END",       "ESCAPE",    "EXCEPT",    "EXCLUDE",   "EXISTS",
    "EXPLAIN",   "FILTER",    "FIRST",      "FOLLOWING", "FROM",      "FULL",      "GLOB",      "GROUP",
    "GROUPS",    "HAVING",    "IF",         "IN",        "INDEX",     "INNER",     "INSERT",    "INTERSECT",
    "INTO",      "IS",        "ISNULL",     "JOIN",      "KEY",       "LAST",      "LEFT",      "LIKE",
    "LIMIT",     "MATCH",     "MATERIALIZED", "NATURAL", "NOT",       "NOTNULL",   "NULL",      "NULLS",
    "OF",        "OFFSET",    "ON",         "OR",        "ORDER",     "OUTER",     "OVER",      "PARTITION",
    "PRAGMA",    "PRECEDING", "QUERY",      "RANGE",     "RECURSIVE", "REGEXP",    "REPLACE",   "RIGHT",
    "ROW",       "ROWS",      "SELECT",     "SET",       "TABLE",     "THEN",      "UNBOUNDED", "UNION",
    "UPDATE",    "USING",     "VALUES",     "VIEW",      "WHEN",      "WHERE",     "WINDOW",
};
// binary_search needs the table sorted, so a keyword added out of order stops the build here.
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

// What a line ends inside of, as its block state.
enum State : int { kPlain = 0, kInBlockComment = 1, kInString = 2, kInName = 3 };

// Any non-ASCII character counts as a letter, so names in other scripts read as words; $ may
// appear inside a word but cannot start one.
bool IsWordStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool IsWordPart(QChar c) { return IsWordStart(c) || c.isDigit() || c == u'$'; }

// The end of a quoted token whose text starts at `from`, closed by `close` (doubled
// inside it, it stands for itself); -1 when the line ends first.
qsizetype QuotedEnd(const QString& text, qsizetype from, QChar close) {
  for (qsizetype i = from; i < text.size(); ++i) {
    if (text[i] != close) continue;
    // A doubled closing character stands for itself and is skipped as a pair: in 'it''s' the scan
    // passes the middle two quotes and returns the index just past the last one. Brackets have no
    // such escape, so the first ] always closes.
    if (close != u']' && i + 1 < text.size() && text[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return -1;
}

// The end of a number starting at `from`: digits, a point, an exponent, or hex.
qsizetype NumberEnd(const QString& text, qsizetype from) {
  qsizetype i = from;
  // Hex is 0x followed by hex digits; otherwise digits and points are taken together, so 3.14 is
  // one number.
  if (text[i] == u'0' && i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    i += 2;
    while (i < text.size() && (text[i].isDigit() || QStringLiteral("abcdefABCDEF").contains(text[i]))) ++i;
    return i;
  }
  while (i < text.size() && (text[i].isDigit() || text[i] == u'.')) ++i;
  // An exponent is taken only when a digit follows the e or its sign: in 2e+5 all of it is the
  // number, while 2e alone ends before the e.
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) ++j;
    if (j < text.size() && text[j].isDigit()) {
      i = j;
      while (i < text.size() && text[i].isDigit()) ++i;
    }
  }
  return i;
}

}  // namespace

SqlHighlighter::SqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

QTextCharFormat SqlHighlighter::FormatOf(Kind kind) {
  QTextCharFormat format;
  switch (kind) {
    case Kind::Keyword:
      format.setForeground(QColor(0x1F, 0x4E, 0xB4));
      format.setFontWeight(QFont::Bold);
      break;
    case Kind::String: format.setForeground(QColor(0xA3, 0x15, 0x15)); break;
    case Kind::Name: format.setForeground(QColor(0x00, 0x80, 0x80)); break;
    case Kind::Comment:
      format.setForeground(QColor(0x3A, 0x8A, 0x3A));
      format.setFontItalic(true);
      break;
    case Kind::Number: format.setForeground(QColor(0x8A, 0x3F, 0xB0)); break;
  }
  return format;
}

bool SqlHighlighter::IsKeyword(QStringView word) {
  // The longest entry, CURRENT_TIMESTAMP, has 17 characters, so a longer word is refused before
  // the case conversion.
  if (word.size() > 20) return false;
  const std::string upper = word.toString().toUpper().toStdString();
  return std::binary_search(kKeywords.begin(), kKeywords.end(), std::string_view(upper));
}

void SqlHighlighter::highlightBlock(const QString& text) {
  qsizetype i = 0;
  // A token still open from the line before.
  const int carried = previousBlockState();
  // A line carrying a token from the previous one colours up to that token's close first; if the
  // close is not on this line, the whole line takes the colour and passes the same state on.
  if (carried == kInBlockComment || carried == kInString || carried == kInName) {
    const qsizetype end = carried == kInBlockComment ? text.indexOf(QStringLiteral("*/"))
                                                     : QuotedEnd(text, 0, carried == kInString ? u'\'' : u'"');
    const Kind kind = carried == kInBlockComment ? Kind::Comment : carried == kInString ? Kind::String : Kind::Name;
    if (end < 0) {
      setFormat(0, static_cast<int>(text.size()), FormatOf(kind));
      setCurrentBlockState(carried);
      return;
    }
    i = carried == kInBlockComment ? end + 2 : end;
    setFormat(0, static_cast<int>(i), FormatOf(kind));
  }
  // Any carried token is closed by now; a token opened later on this line may still set another
  // state.
  setCurrentBlockState(kPlain);

  while (i < text.size()) {
    const QChar c = text[i];
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    qsizetype end = i + 1;
    std::optional<Kind> kind;
    if (c == u'-' && next == u'-') {
      // A -- comment runs to the end of the line and carries nothing over.
      end = text.size();
      kind = Kind::Comment;
    } else if (c == u'/' && next == u'*') {
      const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
      kind = Kind::Comment;
      if (close < 0) setCurrentBlockState(kInBlockComment);
      end = close < 0 ? text.size() : close + 2;
    } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const QChar close = c == u'[' ? QChar(u']') : c;
      const qsizetype found = QuotedEnd(text, i + 1, close);
      kind = c == u'\'' ? Kind::String : Kind::Name;
      // Only ' and " carry into the next line; an unclosed ` or [ is coloured to the end of this
      // line alone.
      if (found < 0 && (c == u'\'' || c == u'"')) setCurrentBlockState(c == u'\'' ? kInString : kInName);
      // An unclosed token takes the rest of the line, so the loop ends with it and the state just
      // set is the line's final one.
      end = found < 0 ? text.size() : found;
    } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
      end = NumberEnd(text, i);
      kind = Kind::Number;
    } else if (IsWordStart(c)) {
      while (end < text.size() && IsWordPart(text[end])) ++end;
      // Words that are not keywords stay uncoloured but are still skipped whole, so a keyword
      // inside a longer name such as selected is not coloured.
      if (IsKeyword(QStringView(text).mid(i, end - i))) kind = Kind::Keyword;
    }
    if (kind) setFormat(static_cast<int>(i), static_cast<int>(end - i), FormatOf(*kind));
    // Every branch leaves end past i, so the loop always advances.
    i = end;
  }
}
