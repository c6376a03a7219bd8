/*
 * Turns analysed CREATE statements into typed catalog entries (tables, virtual tables, indexes,
 * views, triggers) for both UTF-8 and UTF-16 schema texts. Each maker slices names, types and
 * modules out of the text by the spans the analysis found, passes names through EngineName for the
 * engine's form, and keeps the statement from its start to the end of the text. Stored names go
 * through StoredName with one of the item-span cutters, each given only the stretch of text its
 * kind is cut from. The templates are written once over the character type and instantiated for
 * char and char16_t at the end.
 */
#include "catalog/catalog_entries.h"

#include <string>

#include "catalog/text_decoding.h"
#include "catalog/virtual_table_shape.h"

namespace {

CString Piece(std::string_view text, sqlscan::Span span) {
  // A span starting at or past the text's end gives an empty name instead of reading beyond it;
  // substr clamps a span that only runs over the end.
  if (span.begin >= text.size()) return {};
  return platform::Utf8ToUtf16(text.substr(span.begin, span.size()));
}
CString Piece(std::u16string_view text, sqlscan::Span span) {
  if (span.begin >= text.size()) return {};
  return CString(text.substr(span.begin, span.size()));
}

GeneratedColumn GeneratedOf(GeneratedKind kind) {
  switch (kind) {
    // No breaks to the final return, so any value outside the three cases also yields No.
    case GeneratedKind::No: break;
    case GeneratedKind::Virtual: return GeneratedColumn::Virtual;
    case GeneratedKind::Stored: return GeneratedColumn::Stored;
  }
  return GeneratedColumn::No;
}

// Whether `order` stores every one of `count` columns at its declared place.
bool IsDeclaredOrder(const std::vector<int32_t>& order, size_t count) {
  if (order.size() != count) return false;
  for (size_t slot = 0; slot < order.size(); ++slot) {
    if (order[slot] != static_cast<int32_t>(slot)) return false;
  }
  return true;
}

}  // namespace

CString StatementText(std::string_view text) { return Utf8ToDisplayText(text); }
// With no zero unit, find returns npos and substr(0, npos) keeps the whole text.
CString StatementText(std::u16string_view text) { return CString(text.substr(0, text.find(u'\0'))); }

template <class Char>
std::optional<CString> StoredName(sqlscan::Text<Char> entry, ItemSpan (*cut)(sqlscan::Text<Char>)) {
  const ItemSpan item = cut(entry);
  // Returning nullopt rather than an empty name lets callers tell a missing kind word from an
  // empty name.
  if (!item.found) return std::nullopt;
  return Piece(entry, item.span);
}

template <class Char>
CatalogTable MakeCatalogTable(sqlscan::Text<Char> text, size_t start, const TableStatement& table,
                              const CString& name_as_written, uint32_t root_page) {
  CatalogTable entry;
  entry.name_as_written = name_as_written;
  entry.name = EngineName(name_as_written);
  entry.root_page = root_page;
  entry.statement = StatementText(text.substr(start));
  // The cutter sees only the text from start to sql_end, so nothing after the column list can
  // shape the stored name, while the statement keeps the rest.
  entry.stored_name = StoredName<Char>(text.substr(start, table.sql_end - start), &TableItemSpan<Char>);
  entry.columns.reserve(table.columns.size());
  for (const ColumnDefinition& definition : table.columns) {
    CatalogColumn column;
    column.name_as_written = Piece(text, definition.name);
    column.name = EngineName(column.name_as_written);
    column.declared_type = Piece(text, definition.type);
    column.affinity = table.strict ? AffinityOfStrictType(column.declared_type)
                                   : AffinityOfDeclaredType(column.declared_type);
    column.generated = GeneratedOf(definition.generated);
    column.is_row_key = definition.is_key;
    // The index is taken before push_back, so it is the column's declared position; if several
    // columns are marked as key, the last one wins.
    if (definition.is_key) entry.key_column = static_cast<int32_t>(entry.columns.size());
    entry.columns.push_back(std::move(column));
  }
  entry.without_rowid = table.without_rowid;
  entry.strict = table.strict;
  entry.stored_order = StoredColumnOrder(table);
  // For three columns, order {0,1,2} is cleared to empty while {0,2,1} is kept, so an empty
  // stored_order stands for declared order.
  if (IsDeclaredOrder(entry.stored_order, entry.columns.size())) entry.stored_order.clear();
  return entry;
}

template <class Char>
CatalogTable MakeVirtualCatalogTable(sqlscan::Text<Char> text, size_t start,
                                     const VirtualTableStatement& table) {
  CatalogTable entry;
  entry.name_as_written = Piece(text, table.name);
  entry.name = EngineName(entry.name_as_written);
  entry.statement = StatementText(text.substr(start));
  constexpr size_t kKeywords = std::string_view("CREATE VIRTUAL TABLE").size();
  // The cut text is the first 20 units as written, one space, then the name span; anything between
  // the keywords and the name is left out of the cut.
  std::basic_string<Char> cut_from(text.substr(start, kKeywords));
  cut_from += Char{' '};
  cut_from += text.substr(table.name.begin, table.name.size());
  entry.stored_name = StoredName<Char>(cut_from, &TableItemSpan<Char>);
  entry.is_virtual = true;
  entry.module = Piece(text, table.module);
  // The columns come from the module and its argument text alone; the statement has no column list
  // of its own.
  entry.columns = VirtualTableShapeOf(entry.module, Piece(text, table.arguments)).columns;
  return entry;
}

template <class Char>
CatalogIndex MakeCatalogIndex(sqlscan::Text<Char> text, size_t start, const IndexStatement& index,
                              bool unique) {
  CatalogIndex entry;
  entry.name = EngineName(Piece(text, index.name));
  entry.table = EngineName(Piece(text, index.table));
  entry.statement = StatementText(text.substr(start));
  entry.unique = unique;
  // Every indexed column's prefix holds the same name; none means no column.
  if (!index.entry_ends.empty())
    entry.stored_name =
        StoredName<Char>(text.substr(start, index.entry_ends.front() - start), &IndexItemSpan<Char>);
  return entry;
}

template <class Char>
CatalogView MakeCatalogView(sqlscan::Text<Char> statement) {
  CatalogView entry;
  entry.stored_name = StoredName<Char>(statement, &ViewItemSpan<Char>);
  // The engine name is set only when a stored name was found; otherwise it stays at its default.
  if (entry.stored_name) entry.name = EngineName(*entry.stored_name);
  entry.statement = StatementText(statement);
  return entry;
}

template <class Char>
CatalogTrigger MakeCatalogTrigger(sqlscan::Text<Char> statement) {
  CatalogTrigger entry;
  entry.stored_name = StoredName<Char>(statement, &TriggerItemSpan<Char>);
  if (entry.stored_name) entry.name = EngineName(*entry.stored_name);
  entry.statement = StatementText(statement);
  return entry;
}

#define QUORLEX_INSTANTIATE_CATALOG_ENTRIES(Char)                                              \
  template std::optional<CString> StoredName<Char>(sqlscan::Text<Char>,                         \
                                                   ItemSpan (*)(sqlscan::Text<Char>));          \
  template CatalogTable MakeCatalogTable<Char>(sqlscan::Text<Char>, size_t, const TableStatement&, \
                                               const CString&, uint32_t);                       \
  template CatalogTable MakeVirtualCatalogTable<Char>(sqlscan::Text<Char>, size_t,              \
                                                      const VirtualTableStatement&);            \
  template CatalogIndex MakeCatalogIndex<Char>(sqlscan::Text<Char>, size_t, const IndexStatement&, \
                                               bool);                                           \
  template CatalogView MakeCatalogView<Char>(sqlscan::Text<Char>);                              \
  template CatalogTrigger MakeCatalogTrigger<Char>(sqlscan::Text<Char>);

// Both character types are instantiated here so the header's declarations link for narrow and wide
// schema texts.
QUORLEX_INSTANTIATE_CATALOG_ENTRIES(char)
QUORLEX_INSTANTIATE_CATALOG_ENTRIES(char16_t)
