#include "format3/schema_catalog.h"

#include "catalog/create_statement.h"
#include "catalog/catalog_entries.h"
#include "catalog/table_key.h"
#include "catalog/text_decoding.h"

namespace {

constexpr std::string_view kVirtualTableKeywords = "CREATE VIRTUAL TABLE";

CString ToWide(std::string_view text, sqlscan::Span span) {
  return platform::Utf8ToUtf16(text.substr(span.begin, span.size()));
}
CString ToWide(std::u16string_view text, sqlscan::Span span) {
  return CString(text.substr(span.begin, span.size()));
}

// The catalog lists of one text width.
struct NarrowLists {
  std::vector<std::string>& table_sql;
  std::vector<std::string>& index_sql;
  std::vector<std::string>& view_sql;
  std::vector<std::string>& trigger_sql;
};
struct WideLists {
  std::vector<CString>& table_sql;
  std::vector<CString>& index_sql;
  std::vector<CString>& view_sql;
  std::vector<CString>& trigger_sql;
};

NarrowLists ListsFor(sqlite_base& c, char) { return {c.table_sql, c.index_sql, c.view_sql, c.trigger_sql}; }
WideLists ListsFor(sqlite_base& c, char16_t) {
  return {c.table_sql_w, c.index_sql_w, c.view_sql_w, c.trigger_sql_w};
}

CString TableLogLine(const CString& name, SchemaPass pass) {
  return u"Table " + name + (pass == SchemaPass::Wide ? u" is found" : u"is found");
}

CString IndexLogLine(const CString& name, SchemaPass pass) {
  switch (pass) {
    case SchemaPass::Main: return u"INDEX " + name + u" is found";
    case SchemaPass::RightMost: return u"INDEX" + name + u" is found";
    case SchemaPass::Wide: break;
  }
  return u"Index " + name + u" is found";
}

}  // namespace

bool SchemaCatalog::AddText(std::string text, uint32_t root_page, SchemaPass pass,
                            size_t scan_start, SchemaTextPlace place) {
  catalog_.owned_texts.push_back(std::move(text));
  return Analyse<char>(catalog_.owned_texts.back(), root_page, pass, scan_start, place);
}

bool SchemaCatalog::AddText(CString text, uint32_t root_page, size_t scan_start,
                            SchemaTextPlace place) {
  catalog_.owned_texts_w.push_back(std::move(text));
  return Analyse<char16_t>(catalog_.owned_texts_w.back(), root_page, SchemaPass::Wide, scan_start,
                           place);
}

void SchemaCatalog::Skip(FindingKind kind, std::u16string_view reason, SchemaTextPlace place) {
  monitor_.Report({kind, place.page, 0,
                   u"Schema text of cell " + platform::ToDecimalU(place.cell) + u" on page " +
                       platform::ToDecimalU(place.page) + u" is skipped: " + CString(reason)});
}

template <class Char>
bool SchemaCatalog::Analyse(std::basic_string_view<Char> text, uint32_t root_page,
                            SchemaPass pass, size_t scan_start, SchemaTextPlace place) {
  using String = std::basic_string<Char>;
  const Classification found = ClassifyStatement<Char>(text, scan_start);
  auto lists = ListsFor(catalog_, Char{});
  switch (found.kind) {
    case StatementKind::None:
      Skip(FindingKind::SchemaTextWithoutStatement, u"no CREATE statement in it", place);
      return false;

    case StatementKind::Table: {
      TableStatement table;
      const TableNameEnd name_end = pass == SchemaPass::Main ? TableNameEnd::AtParenthesis
                                                             : TableNameEnd::AtSpaceOrParenthesis;
      const AnalysisResult result = AnalyseTable<Char>(text, found.start, name_end, table);
      if (result == AnalysisResult::Skipped) return true;
      if (result != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its table statement is cut short", place);
        return false;
      }
      CString name = ToWide(text, table.name);
      if (pass == SchemaPass::Wide) name += u' ';
      monitor_.Note(TableLogLine(name, pass));
      TableKeyBuilder key(name);
      for (const ColumnDefinition& column : table.columns)
        key.AddColumn(ToWide(text, column.name), column.is_key ? 1 : 0);
      catalog_.table_keys.push_back(key.Finish(root_page));
      lists.table_sql.push_back(String(text.substr(found.start, table.sql_end - found.start)));
      catalog_.catalog.tables.push_back(
          MakeCatalogTable<Char>(text, found.start, table, name, root_page));
      return true;
    }

    case StatementKind::Index:
    case StatementKind::UniqueIndex: {
      const bool unique = found.kind == StatementKind::UniqueIndex;
      IndexStatement index;
      if (AnalyseIndex<Char>(text, found.start, unique, index) != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its index statement is cut short", place);
        return false;
      }
      if (!unique) monitor_.Note(IndexLogLine(ToWide(text, index.name), pass));
      catalog_.catalog.indexes.push_back(MakeCatalogIndex<Char>(text, found.start, index, unique));
      for (size_t end : index.entry_ends) {
        lists.index_sql.push_back(String(text.substr(found.start, end - found.start)));
        catalog_.catalog.index_entry_owner.push_back(
            static_cast<int32_t>(catalog_.catalog.indexes.size() - 1));
      }
      return true;
    }

    case StatementKind::View:
      if (AnalyseView<Char>(text, found.start) != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its view has no AS", place);
        return false;
      }
      lists.view_sql.push_back(String(text.substr(found.start)));
      catalog_.catalog.views.push_back(MakeCatalogView<Char>(text.substr(found.start)));
      return true;

    case StatementKind::Trigger:
      lists.trigger_sql.push_back(String(text.substr(found.start)));
      catalog_.catalog.triggers.push_back(MakeCatalogTrigger<Char>(text.substr(found.start)));
      return true;

    case StatementKind::VirtualTable: {
      VirtualTableStatement table;
      if (AnalyseVirtualTable<Char>(text, found.start, table) != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its virtual table statement is cut short", place);
        return false;
      }
      // The statement list gets the keywords and the name only, so that the item
      // text cut from it (after TABLE up to "(") is the name as for other tables;
      // the SQL box shows the catalog entry's whole statement.
      const CString name = ToWide(text, table.name);
      monitor_.Note(TableLogLine(pass == SchemaPass::Wide ? name + u' ' : name, pass));
      TableKeyBuilder key(name);
      catalog_.table_keys.push_back(key.Finish(0));
      String entry(text.substr(found.start, kVirtualTableKeywords.size()));
      entry += Char{' '};
      entry += text.substr(table.name.begin, table.name.size());
      lists.table_sql.push_back(std::move(entry));
      catalog_.catalog.tables.push_back(MakeVirtualCatalogTable<Char>(text, found.start, table));
      return true;
    }

    case StatementKind::AutomaticIndex:
      return true;
  }
  return true;
}
