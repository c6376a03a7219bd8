// Texts from the database as the widgets show them.
//
// Every text handed to a widget came from a file that may be hostile. Widgets get it
// as plain text only (never through rich-text detection), and single-line places
// (tree items, list cells, the caption bar, the Output pane) show it on one line:
// line breaks and tabs become blanks there. The text itself is kept as stored; only
// what is drawn changes.
#pragma once

#include <QString>
#include <string_view>

#include "platform/cstring.h"

inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline CString ToCString(const QString& text) {
  return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// `text` for a one-line place: tab, line feed, vertical tab, form feed, carriage
// return, next line and the Unicode line and paragraph separators become blanks.
inline QString OneLine(std::u16string_view text) {
  QString line = ToQString(text);
  for (QChar& c : line) {
    const char16_t u = c.unicode();
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
  }
  return line;
}
