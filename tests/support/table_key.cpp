/*
 * Escapes names so that the separators "+", "~" and "#" cannot appear inside them, builds keys
 * from an escaped table name, escaped column names and a decimal root page, and parses such keys
 * back. ParseTableKey relies on that escaping: the first raw "+" ends the table name, each raw "~"
 * ends a heading, and a "#" where a heading would start begins the root page.
 */
#include "tests/support/table_key.h"

namespace {

constexpr char16_t kEscape = 0xE000;

// Zero means the character is written as it is; only these four, the escape character included,
// become the escape character followed by a letter.
char16_t EscapeLetter(char16_t c) {
  switch (c) {
    case u'+': return u'p';
    case u'~': return u't';
    case u'#': return u'h';
    case kEscape: return u'e';
    default: return 0;
  }
}

char16_t UnescapeLetter(char16_t c) {
  switch (c) {
    case u'p': return u'+';
    case u't': return u'~';
    case u'h': return u'#';
    case u'e': return kEscape;
    default: return 0;
  }
}

}  // namespace

CString EscapeKeyName(std::u16string_view name) {
  CString out;
  out.reserve(name.size());
  for (char16_t c : name) {
    if (const char16_t letter = EscapeLetter(c); letter != 0) {
      // For example "a+b" becomes "a", U+E000, "p", "b", so the key holds no raw "+" from the
      // name.
      out.push_back(kEscape);
      out.push_back(letter);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

CString UnescapeKeyName(std::u16string_view escaped) {
  CString out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    // An escape character that is last, or that is followed by a letter not in the table, is
    // copied literally rather than dropped.
    if (escaped[i] == kEscape && i + 1 < escaped.size()) {
      if (const char16_t c = UnescapeLetter(escaped[i + 1]); c != 0) {
        out.push_back(c);
        ++i;
        continue;
      }
    }
    out.push_back(escaped[i]);
  }
  return out;
}

// The "+" after the escaped name is the only raw "+" before the headings, which is what lets the
// parser split at the first one.
TableKeyBuilder::TableKeyBuilder(std::u16string_view table_name)
    : key_(EscapeKeyName(table_name) + u"+") {}

void TableKeyBuilder::AddColumn(std::u16string_view column_name, int marks) {
  key_ += EscapeKeyName(column_name);
  // The mark goes after the escaped name and before the "~", so with marks 2 it appears twice,
  // back to back.
  for (int i = 0; i < marks; ++i) key_ += kKeyColumnMark;
  key_ += u'~';
  ++columns_;
}

CString TableKeyBuilder::Finish(uint64_t root_page) const {
  return key_ + u"#" + platform::ToDecimalU(root_page);
}

TableKey ParseTableKey(std::u16string_view key) {
  TableKey result;
  const size_t plus = key.find(u'+');
  // With no "+", the whole key is the name: no headings, key_column stays -1 and root_page stays
  // 0.
  if (plus == std::u16string_view::npos) {
    result.table_name = UnescapeKeyName(key);
    return result;
  }
  result.table_name = UnescapeKeyName(key.substr(0, plus));
  size_t pos = plus + 1;
  // Headings up to "~" until the character at the cursor is "#" (or the key ends).
  while (pos < key.size() && key[pos] != u'#') {
    size_t tilde = key.find(u'~', pos);
    if (tilde == std::u16string_view::npos) {
      // A key cut short: the rest up to "#" is the last heading.
      tilde = key.find(u'#', pos);
      if (tilde == std::u16string_view::npos) tilde = key.size();
    }
    const std::u16string_view heading = key.substr(pos, tilde - pos);
    // The test is made on the raw heading, and each match overwrites the last, so "t+a< P.K >~b<
    // P.K >~#9" ends with key_column 1.
    if (!heading.empty() && heading.back() == u'>')
      result.key_column = static_cast<int32_t>(result.headings.size());
    result.headings.push_back(UnescapeKeyName(heading));
    // The cursor steps past a "~" but stays on a "#" or at the end, so the loop condition stops
    // there.
    pos = tilde < key.size() && key[tilde] == u'~' ? tilde + 1 : tilde;
  }
  if (pos < key.size() && key[pos] == u'#') {
    uint64_t root = 0;
    for (size_t i = pos + 1; i < key.size() && key[i] >= u'0' && key[i] <= u'9'; ++i) {
      root = root * 10 + (key[i] - u'0');
      // Digits are read up to the first non-digit; a value above 32 bits, such as "#99999999999",
      // gives 0.
      if (root > UINT32_MAX) {
        root = 0;  // no page of a file can have such a number
        break;
      }
    }
    result.root_page = static_cast<uint32_t>(root);
  }
  return result;
}
