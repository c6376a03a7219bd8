#include "format2/v2_statements.h"

#include "catalog/sql_scan.h"
#include "catalog/catalog_entries.h"
#include "catalog/text_decoding.h"

using sqlscan::npos;
using Text = std::string_view;

namespace {

constexpr size_t kCreateTableLength = 12;        // "CREATE TABLE"
constexpr size_t kMarkedDefinitionMinimum = 19;  // "INTEGER PRIMARY KEY"
constexpr std::string_view kPrimaryKey = "primary key";

size_t FindByte(Text text, size_t from, size_t end, char wanted) {
  return sqlscan::FindOutsideQuotes(text, from, end, false,
                                    [&](size_t p) { return text[p] == wanted; });
}

// An item of the column list that is a table constraint rather than a column.
bool IsTableConstraint(Text text, size_t at, size_t end) {
  for (std::string_view word : {"UNIQUE", "CHECK", "CONSTRAINT"})
    if (sqlscan::WordsAt(text, at, word, end) != npos) return true;
  for (std::string_view words : {"PRIMARY KEY", "FOREIGN KEY"}) {
    const size_t after = sqlscan::WordsAt(text, at, words, end);
    if (after == npos) continue;
    const size_t open = sqlscan::SkipSpace(text, after, end);
    if (open < end && text[open] == '(') return true;
  }
  return false;
}

// The end of the column list that opens after `begin`: its closing ")", or where
// the text of another table's statement begins (a statement cut short), or the end.
size_t ColumnListEnd(Text text, size_t begin) {
  const size_t end = sqlscan::FindOutsideQuotes(text, begin, text.size(), true, [&](size_t p) {
    return text[p] == ')' || sqlscan::MatchesAt(text, p, "CREATE TABLE");
  });
  return end == npos ? text.size() : end;
}

// Where the kept statement of a table ends when a constraint item starts at `at`:
// before the ")" that closes the constraint's first group.
size_t ConstraintGroupEnd(Text text, size_t at, size_t list_end) {
  const size_t open = FindByte(text, at, list_end, '(');
  if (open == npos) return list_end;
  const size_t close = sqlscan::MatchingParenthesis(text, open, list_end);
  return close == npos ? list_end : close;
}

}  // namespace

uint32_t RootPageBefore(std::string_view record, size_t at) {
  if (at < 2 || at > record.size()) return 0;
  const size_t end = at - 1;  // the zero that ends the root-page field
  size_t begin = end;
  while (begin > 0 && record[begin - 1] >= '0' && record[begin - 1] <= '9') --begin;
  uint64_t page = 0;
  for (size_t i = begin; i < end; ++i) {
    page = page * 10 + static_cast<uint64_t>(record[i] - '0');
    if (page > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(page);
}

std::string_view StatementAt(std::string_view record, size_t at) {
  if (at >= record.size()) return {};
  const std::string_view rest = record.substr(at);
  return rest.substr(0, rest.find('\0'));
}

int KeyMarks(std::string_view definition) {
  int marks = 0;
  size_t at = 0;
  while (definition.size() - at >= kMarkedDefinitionMinimum) {
    if (sqlscan::MatchesAt(definition, at, "INTEGER")) {
      for (at += 8; definition.size() - at >= kPrimaryKey.size(); ++at)
        if (sqlscan::MatchesAt(definition, at, kPrimaryKey)) ++marks;
      break;
    }
    if (sqlscan::MatchesAt(definition, at, kPrimaryKey)) {
      ++marks;
      at += kPrimaryKey.size();
    } else {
      ++at;
    }
  }
  return marks;
}

std::optional<CString> DisplayedName(std::string_view entry, ItemSpan (*cut)(std::u16string_view)) {
  const CString shown = Utf8ToDisplayText(entry);
  return StoredName<char16_t>(shown, cut);
}

std::optional<V2Table> AnalyseV2Table(std::string_view text, uint32_t root_page) {
  const size_t name_begin = sqlscan::SkipSpace(text, kCreateTableLength, text.size());
  if (name_begin >= text.size() || text[name_begin] == ')') return std::nullopt;
  const size_t name_end = sqlscan::TokenEnd(text, name_begin, text.size());
  const size_t open = FindByte(text, name_end, text.size(), '(');
  if (open == npos) return std::nullopt;

  V2Table table;
  table.name = Utf8ToDisplayText(text.substr(name_begin, name_end - name_begin));
  table.entry.name_as_written = table.name;
  table.entry.name = EngineName(table.name);
  table.entry.root_page = root_page;
  table.entry.statement = Utf8ToDisplayText(text);
  const size_t list_end = ColumnListEnd(text, open + 1);
  size_t sql_end = list_end;
  for (const sqlscan::Span item : sqlscan::SplitTopLevel(text, open + 1, list_end)) {
    const size_t begin = sqlscan::SkipSpace(text, item.begin, item.end);
    if (begin >= item.end) continue;  // an empty item of a damaged list
    if (IsTableConstraint(text, begin, item.end)) {
      sql_end = ConstraintGroupEnd(text, begin, list_end);
      break;
    }
    size_t name_stop = sqlscan::TokenEnd(text, begin, item.end);
    if (name_stop < item.end && sqlscan::IsSpace(text[name_stop])) ++name_stop;
    const CString column_name = Utf8ToDisplayText(text.substr(begin, name_stop - begin));
    const int marks = KeyMarks(text.substr(name_stop, item.end - name_stop));
    CatalogColumn column;
    column.name_as_written = column_name;
    column.name = EngineName(column_name);
    // Every value of a format 2.1 file is text; the declaration is kept as written.
    column.declared_type = Utf8ToDisplayText(text.substr(name_stop, item.end - name_stop));
    column.affinity = ColumnAffinity::Text;
    column.is_row_key = marks > 0;
    if (column.is_row_key) table.entry.key_column = static_cast<int32_t>(table.entry.columns.size());
    table.entry.columns.push_back(std::move(column));
  }
  table.entry.stored_name = DisplayedName(text.substr(0, sql_end), &TableItemSpan<char16_t>);
  return table;
}
