/*
 * Turns one schema text into catalog entries. Analyse classifies the statement from the scan start
 * and hands it to the matching analyser. On success it appends a table, index, view or trigger and
 * notes a log line. On failure it reports a finding through Skip and returns false. Both AddText
 * overloads feed the same template, and the UTF-16 one always runs under the Wide pass.
 */
#include "format3/schema_catalog.h"

#include "catalog/create_statement.h"
#include "catalog/catalog_entries.h"
#include "catalog/text_decoding.h"

namespace {

// A UTF-8 span is converted to UTF-16; the overload below copies a UTF-16 span as it stands.
CString ToWide(std::string_view text, sqlscan::Span span) {
  return platform::Utf8ToUtf16(text.substr(span.begin, span.size()));
}
CString ToWide(std::u16string_view text, sqlscan::Span span) {
  return CString(text.substr(span.begin, span.size()));
}

// Only the Wide pass puts a space before "is found": a table "t" logs "Table tis found" in the
// Main and RightMost passes.
CString TableLogLine(const CString& name, SchemaPass pass) {
  return u"Table " + name + (pass == SchemaPass::Wide ? u" is found" : u"is found");
}

CString IndexLogLine(const CString& name, SchemaPass pass) {
  switch (pass) {
    case SchemaPass::Main: return u"INDEX " + name + u" is found";
    // The RightMost pass writes no space after "INDEX"; the Wide pass breaks out to the spelling
    // after the switch.
    case SchemaPass::RightMost: return u"INDEX" + name + u" is found";
    case SchemaPass::Wide: break;
  }
  return u"Index " + name + u" is found";
}

}  // namespace

bool SchemaCatalog::AddText(std::string_view text, uint32_t root_page, SchemaPass pass,
                            size_t scan_start, SchemaTextPlace place) {
  return Analyse<char>(text, root_page, pass, scan_start, place);
}

bool SchemaCatalog::AddText(std::u16string_view text, uint32_t root_page, size_t scan_start,
                            SchemaTextPlace place) {
  return Analyse<char16_t>(text, root_page, SchemaPass::Wide, scan_start, place);
}

void SchemaCatalog::Skip(FindingKind kind, std::u16string_view reason, SchemaTextPlace place) {
  monitor_.Report({kind, place.page, 0,
                   u"Schema text of cell " + platform::ToDecimalU(place.cell) + u" on page " +
                       platform::ToDecimalU(place.page) + u" is skipped: " + CString(reason)});
}

// Returns true for every text that leaves an entry, and also for a table the analyser marks
// Skipped and for an automatic index, which leave none and report nothing.
template <class Char>
bool SchemaCatalog::Analyse(std::basic_string_view<Char> text, uint32_t root_page,
                            SchemaPass pass, size_t scan_start, SchemaTextPlace place) {
  const Classification found = ClassifyStatement<Char>(text, scan_start);
  DatabaseCatalog& catalog = catalog_;
  switch (found.kind) {
    case StatementKind::None:
      Skip(FindingKind::SchemaTextWithoutStatement, u"no CREATE statement in it", place);
      return false;

    case StatementKind::Table: {
      TableStatement table;
      // In the Main pass the name runs up to the column list's "(", so white space before it stays
      // in the name; the other passes stop at white space too.
      const TableNameEnd name_end = pass == SchemaPass::Main ? TableNameEnd::AtParenthesis
                                                             : TableNameEnd::AtSpaceOrParenthesis;
      const AnalysisResult result = AnalyseTable<Char>(text, found.start, name_end, table);
      if (result == AnalysisResult::Skipped) return true;
      if (result != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its table statement is cut short", place);
        return false;
      }
      CString name = ToWide(text, table.name);
      // The Wide pass keeps this trailing space in the catalog entry's name, not only in the log
      // line.
      if (pass == SchemaPass::Wide) name += u' ';
      monitor_.Note(TableLogLine(name, pass));
      catalog.tables.push_back(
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
      // Unique indexes are catalogued without a log line.
      if (!unique) monitor_.Note(IndexLogLine(ToWide(text, index.name), pass));
      catalog.indexes.push_back(MakeCatalogIndex<Char>(text, found.start, index, unique));
      return true;
    }

    case StatementKind::View:
      if (AnalyseView<Char>(text, found.start) != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its view has no AS", place);
        return false;
      }
      catalog.views.push_back(MakeCatalogView<Char>(text.substr(found.start)));
      return true;

    // Trigger text is not analysed: any text classified as a trigger becomes an entry.
    case StatementKind::Trigger:
      catalog.triggers.push_back(MakeCatalogTrigger<Char>(text.substr(found.start)));
      return true;

    case StatementKind::VirtualTable: {
      VirtualTableStatement table;
      if (AnalyseVirtualTable<Char>(text, found.start, table) != AnalysisResult::Ok) {
        Skip(FindingKind::SchemaTextDamaged, u"its virtual table statement is cut short", place);
        return false;
      }
      const CString name = ToWide(text, table.name);
      // Here the Wide pass's trailing space goes only into the log line; the entry takes its name
      // from the statement.
      monitor_.Note(TableLogLine(pass == SchemaPass::Wide ? name + u' ' : name, pass));
      catalog.tables.push_back(MakeVirtualCatalogTable<Char>(text, found.start, table));
      return true;
    }

    case StatementKind::AutomaticIndex:
      return true;
  }
  return true;
}
