/*
 * Collects the tables, indexes, views and triggers found in schema records that the live catalog
 * does not list. Add checks the record's shape and its type word, reads the root page, and passes
 * the sql text to AddStatement, as raw UTF-8 bytes or as decoded UTF-16. AddStatement classifies
 * and analyses the statement, insists that its kind agrees with the type word, and drops any name
 * already known in either the live catalog or the dropped one. SchemaTable describes the schema
 * table's five columns for the code that checks records against it.
 */
#include "format3/dropped_schema.h"

#include <string>
#include <utility>

#include "catalog/catalog_entries.h"
#include "catalog/create_statement.h"
#include "platform/cstring.h"

namespace {

// Value positions within a schema record, as the record layout orders them.
constexpr size_t kSchemaColumns = 5;
constexpr size_t kType = 0;
constexpr size_t kRootPage = 3;
constexpr size_t kSql = 4;

// A text value of `row` in the program's strings; UTF-16 decoded by the row's byte
// order.
CString WideText(const RecordRow& row, const Value& value) {
  // UTF-8 goes through the platform converter; UTF-16 is assembled by pairs: big-endian 0x00 0x41
  // and little-endian 0x41 0x00 both give u'A'.
  const std::string_view bytes = row.BytesOf(value);
  if (row.encoding == TextEncoding::Utf8) return platform::Utf8ToUtf16(std::string(bytes));
  const bool big = row.encoding == TextEncoding::Utf16BigEndian;
  CString text;
  text.reserve(bytes.size() / 2);
  // The test i + 1 < size leaves out a final odd byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto high = static_cast<uint8_t>(bytes[big ? i : i + 1]);
    const auto low = static_cast<uint8_t>(bytes[big ? i + 1 : i]);
    text.push_back(static_cast<char16_t>((high << 8) | low));
  }
  return text;
}

template <class Char>
CString NameOf(std::basic_string_view<Char> text, sqlscan::Span span) {
  // Chosen at compile time: narrow text is UTF-8 and is converted, wide text is copied as it
  // stands.
  if constexpr (sizeof(Char) == 1)
    return platform::Utf8ToUtf16(std::string(text.substr(span.begin, span.size())));
  else
    return CString(text.substr(span.begin, span.size()));
}

}  // namespace

CatalogTable DroppedSchema::SchemaTable() {
  CatalogTable table;
  table.name = table.name_as_written = u"sqlite_schema";
  // The schema table always has root page 1.
  table.root_page = 1;
  const std::pair<const char16_t*, const char16_t*> columns[kSchemaColumns] = {
      {u"type", u"text"}, {u"name", u"text"}, {u"tbl_name", u"text"}, {u"rootpage", u"int"}, {u"sql", u"text"}};
  for (const auto& [name, type] : columns) {
    CatalogColumn column;
    column.name = column.name_as_written = name;
    column.declared_type = type;
    column.affinity = AffinityOfDeclaredType(type);
    table.columns.push_back(std::move(column));
  }
  return table;
}

bool DroppedSchema::Known(std::u16string_view kind, std::u16string_view name) const {
  // Searching the dropped catalog too is what keeps an object found again, from a page and from an
  // image of it, to a single entry.
  for (const DatabaseCatalog* catalog : {&live_, &dropped_}) {
    if (kind == u"table" && catalog->FindTable(name)) return true;
    if (kind == u"index" && catalog->FindIndex(name)) return true;
    if (kind == u"view" && catalog->FindView(name)) return true;
    if (kind == u"trigger" && catalog->FindTrigger(name)) return true;
  }
  return false;
}

void DroppedSchema::Add(const RecordRow& record) {
  // Any record without exactly five values is not a schema record.
  if (record.values.size() != kSchemaColumns) return;
  const Value& type = record.values[kType];
  const Value& root = record.values[kRootPage];
  const Value& sql = record.values[kSql];
  // The type's serial type is the one a freed record loses first; its text, one of
  // four words, confirms the guess.
  if (type.type != ValueType::Text || sql.type != ValueType::Text || sql.uncertain) return;
  const CString kind = WideText(record, type);
  if (kind != u"table" && kind != u"index" && kind != u"view" && kind != u"trigger") return;
  uint32_t root_page = 0;
  // A missing, non-positive or oversized root page becomes 0; views and triggers accept it, while
  // tables are then refused.
  if (root.type == ValueType::Integer && root.integer > 0 && root.integer <= UINT32_MAX)
    root_page = static_cast<uint32_t>(root.integer);
  // UTF-8 statements are analysed in place; UTF-16 ones are decoded into one CString first.
  if (record.encoding == TextEncoding::Utf8) {
    AddStatement<char>(record.BytesOf(sql), kind, root_page);
  } else {
    const CString text = WideText(record, sql);
    AddStatement<char16_t>(text, kind, root_page);
  }
}

template <class Char>
void DroppedSchema::AddStatement(std::basic_string_view<Char> sql, std::u16string_view kind, uint32_t root_page) {
  const Classification found = ClassifyStatement<Char>(sql);
  switch (found.kind) {
    case StatementKind::Table: {
      TableStatement table;
      if (kind != u"table" || root_page == 0) return;
      if (AnalyseTable<Char>(sql, found.start, TableNameEnd::AtParenthesis, table) != AnalysisResult::Ok) return;
      const CString name = NameOf(sql, table.name);
      // Table names are compared in their EngineName form; the other kinds use the entry's name as
      // built.
      if (Known(kind, EngineName(name))) return;
      dropped_.tables.push_back(MakeCatalogTable<Char>(sql, found.start, table, name, root_page));
      return;
    }
    case StatementKind::Index:
    case StatementKind::UniqueIndex: {
      IndexStatement index;
      const bool unique = found.kind == StatementKind::UniqueIndex;
      if (kind != u"index" || AnalyseIndex<Char>(sql, found.start, unique, index) != AnalysisResult::Ok) return;
      CatalogIndex entry = MakeCatalogIndex<Char>(sql, found.start, index, unique);
      if (Known(kind, entry.name)) return;
      dropped_.indexes.push_back(std::move(entry));
      return;
    }
    case StatementKind::View: {
      if (kind != u"view" || AnalyseView<Char>(sql, found.start) != AnalysisResult::Ok) return;
      CatalogView entry = MakeCatalogView<Char>(sql.substr(found.start));
      if (Known(kind, entry.name)) return;
      dropped_.views.push_back(std::move(entry));
      return;
    }
    case StatementKind::Trigger: {
      if (kind != u"trigger") return;
      CatalogTrigger entry = MakeCatalogTrigger<Char>(sql.substr(found.start));
      // Triggers get no analysis step, so an empty name is the only sign that the statement gave
      // none.
      if (entry.name.empty() || Known(kind, entry.name)) return;
      dropped_.triggers.push_back(std::move(entry));
      return;
    }
    // Other statement kinds add nothing.
    default:
      return;
  }
}
