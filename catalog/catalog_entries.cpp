#include "catalog/catalog_entries.h"

#include "catalog/text_decoding.h"

namespace {

CString Piece(std::string_view text, sqlscan::Span span) {
  if (span.begin >= text.size()) return {};
  return platform::Utf8ToUtf16(text.substr(span.begin, span.size()));
}
CString Piece(std::u16string_view text, sqlscan::Span span) {
  if (span.begin >= text.size()) return {};
  return CString(text.substr(span.begin, span.size()));
}

}  // namespace

CString StatementText(std::string_view text) { return Utf8ToDisplayText(text); }
CString StatementText(std::u16string_view text) { return CString(text.substr(0, text.find(u'\0'))); }

template <class Char>
CatalogTable MakeCatalogTable(sqlscan::Text<Char> text, size_t start, const TableStatement& table,
                              const CString& name_as_written, uint32_t root_page) {
  CatalogTable entry;
  entry.name_as_written = name_as_written;
  entry.name = EngineName(name_as_written);
  entry.root_page = root_page;
  entry.statement = StatementText(text.substr(start));
  entry.columns.reserve(table.columns.size());
  for (const ColumnDefinition& definition : table.columns) {
    CatalogColumn column;
    column.name_as_written = Piece(text, definition.name);
    column.name = EngineName(column.name_as_written);
    column.declared_type = Piece(text, definition.type);
    column.affinity = AffinityOfDeclaredType(column.declared_type);
    column.is_row_key = definition.is_key;
    if (definition.is_key) entry.key_column = static_cast<int32_t>(entry.columns.size());
    entry.columns.push_back(std::move(column));
  }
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
  return entry;
}

template <class Char>
CatalogView MakeCatalogView(sqlscan::Text<Char> statement) {
  CatalogView entry;
  const ItemSpan item = ViewItemSpan<Char>(statement);
  if (item.found) entry.name = EngineName(Piece(statement, item.span));
  entry.statement = StatementText(statement);
  return entry;
}

template <class Char>
CatalogTrigger MakeCatalogTrigger(sqlscan::Text<Char> statement) {
  CatalogTrigger entry;
  const ItemSpan item = TriggerItemSpan<Char>(statement);
  if (item.found) entry.name = EngineName(Piece(statement, item.span));
  entry.statement = StatementText(statement);
  return entry;
}

#define QUORLEX_INSTANTIATE_CATALOG_ENTRIES(Char)                                              \
  template CatalogTable MakeCatalogTable<Char>(sqlscan::Text<Char>, size_t, const TableStatement&, \
                                               const CString&, uint32_t);                       \
  template CatalogIndex MakeCatalogIndex<Char>(sqlscan::Text<Char>, size_t, const IndexStatement&, \
                                               bool);                                           \
  template CatalogView MakeCatalogView<Char>(sqlscan::Text<Char>);                              \
  template CatalogTrigger MakeCatalogTrigger<Char>(sqlscan::Text<Char>);

QUORLEX_INSTANTIATE_CATALOG_ENTRIES(char)
QUORLEX_INSTANTIATE_CATALOG_ENTRIES(char16_t)
