/*
 * Implements the affinity rules, engine-name normalising and name lookups that DatabaseCatalog
 * declares. ContainsIgnoreCase tries the word at every position of the text with
 * sqlscan::MatchesAt. FindByName turns the wanted name into its engine name once, then compares it
 * with each entry's stored engine name, ignoring case. Each Find method therefore returns the
 * first match in list order.
 */
#include "catalog/database_catalog.h"

#include "catalog/sql_scan.h"

namespace {

bool ContainsIgnoreCase(std::u16string_view text, std::string_view word) {
  // The bound is written as p + size <= text size so it cannot wrap: a word longer than the text
  // gives no pass and false, and "INT" in "INT" tries only p = 0.
  for (size_t p = 0; p + word.size() <= text.size(); ++p) {
    if (sqlscan::MatchesAt(text, p, word)) return true;
  }
  return false;
}

template <class List>
std::optional<size_t> FindByName(const List& list, std::u16string_view wanted) {
  // Normalising the wanted name is what lets a bare t match an entry whose engine name came from
  // "t" or [t].
  const CString name = EngineName(wanted);
  for (size_t i = 0; i < list.size(); ++i) {
    if (sqlscan::EqualIgnoreCase<char16_t>(list[i].name, name)) return i;
  }
  return std::nullopt;
}

}  // namespace

ColumnAffinity AffinityOfDeclaredType(std::u16string_view type) {
  // The tests run in order and the first hit wins: "FLOATING POINT" holds INT inside POINT and
  // gives Integer, not Real.
  if (ContainsIgnoreCase(type, "INT")) return ColumnAffinity::Integer;
  if (ContainsIgnoreCase(type, "CHAR") || ContainsIgnoreCase(type, "CLOB") ||
      ContainsIgnoreCase(type, "TEXT"))
    return ColumnAffinity::Text;
  // A type that is empty or all blanks gives Blob here, because skipping blanks from 0 reaches the
  // end.
  if (ContainsIgnoreCase(type, "BLOB") || sqlscan::SkipSpace<char16_t>(type, 0, type.size()) == type.size())
    return ColumnAffinity::Blob;
  if (ContainsIgnoreCase(type, "REAL") || ContainsIgnoreCase(type, "FLOA") ||
      ContainsIgnoreCase(type, "DOUB"))
    return ColumnAffinity::Real;
  return ColumnAffinity::Numeric;
}

ColumnAffinity AffinityOfStrictType(std::u16string_view type) {
  size_t begin = sqlscan::SkipSpace<char16_t>(type, 0, type.size());
  size_t end = type.size();
  while (end > begin && sqlscan::IsSpace(type[end - 1])) --end;
  const std::u16string_view name = type.substr(begin, end - begin);
  const auto is = [&](std::string_view word) {
    // The whole trimmed name must equal the word: " integer " gives Integer, but "INT2" and
    // "INTEGERS" fall through to Blob.
    return name.size() == word.size() && sqlscan::MatchesAt(name, 0, word);
  };
  if (is("INT") || is("INTEGER")) return ColumnAffinity::Integer;
  if (is("REAL")) return ColumnAffinity::Real;
  if (is("TEXT")) return ColumnAffinity::Text;
  return ColumnAffinity::Blob;
}

CString EngineName(std::u16string_view written) {
  const size_t begin = sqlscan::SkipSpace<char16_t>(written, 0, written.size());
  size_t end = written.size();
  while (end > begin && sqlscan::IsSpace(written[end - 1])) --end;
  // Trimming comes before unquoting, so ' "a b" ' gives a b with its inner blank kept.
  return sqlscan::Unquote<char16_t>(written.substr(begin, end - begin));
}

std::optional<size_t> DatabaseCatalog::FindTable(std::u16string_view name) const {
  return FindByName(tables, name);
}
std::optional<size_t> DatabaseCatalog::FindIndex(std::u16string_view name) const {
  return FindByName(indexes, name);
}
std::optional<size_t> DatabaseCatalog::FindView(std::u16string_view name) const {
  return FindByName(views, name);
}
std::optional<size_t> DatabaseCatalog::FindTrigger(std::u16string_view name) const {
  return FindByName(triggers, name);
}
