#include "viewer/schema_tree.h"

#include "catalog/create_statement.h"
#include "catalog/text_decoding.h"

namespace {

enum class Kind { Table, Index, View, Trigger };

template <class Char>
ItemSpan ItemSpanOf(Kind kind, std::basic_string_view<Char> entry) {
  switch (kind) {
    case Kind::Table: return TableItemSpan<Char>(entry);
    case Kind::Index: return IndexItemSpan<Char>(entry);
    case Kind::View: return ViewItemSpan<Char>(entry);
    case Kind::Trigger: break;
  }
  return TriggerItemSpan<Char>(entry);
}

CString ItemText(std::string_view entry, sqlscan::Span span) {
  return platform::Utf8ToUtf16(entry.substr(span.begin, span.size()));
}
CString ItemText(std::u16string_view entry, sqlscan::Span span) {
  return CString(entry.substr(span.begin, span.size()));
}

template <class String>
void ReportList(Host& host, Kind kind, const std::vector<String>& list, TreeItem group,
                NameMap* names) {
  if (group == kNoTreeItem) return;
  for (size_t j = list.size(); j-- > 0;) {
    using Char = typename String::value_type;
    const std::basic_string_view<Char> entry = list[j];
    const ItemSpan item = ItemSpanOf<Char>(kind, entry);
    if (!item.found) continue;
    const CString text = ItemText(entry, item.span);
    const int32_t data = static_cast<int32_t>(j);
    if (names == nullptr) {
      host.SetTreeItemData(host.InsertTreeItem(text, group, InsertPosition::Last), data);
      continue;
    }
    std::vector<int32_t>& entries = (*names)[text];
    if (entries.empty())
      host.SetTreeItemData(host.InsertTreeItem(text, group, InsertPosition::First), data);
    entries.push_back(data);
  }
}



// Format 2.1: every list narrow, each entry decoded for display before its item
// text is cut.
void ReportFormat2List(Host& host, const std::vector<std::string>& statements,
                       ItemSpan (*item_span)(sqlscan::Text<char16_t>), TreeItem group,
                       NameMap& names) {
  for (size_t i = statements.size(); i-- > 0;) {
    const CString text = Utf8ToDisplayText(statements[i]);
    const ItemSpan span = item_span(text);
    if (!span.found) continue;
    const CString name = text.substr(span.span.begin, span.span.size());
    std::vector<int32_t>& indices = names[name];
    if (indices.empty())
      host.SetTreeItemData(host.InsertTreeItem(name, group, InsertPosition::First),
                           static_cast<int32_t>(i));
    indices.push_back(static_cast<int32_t>(i));
  }
}

}  // namespace

void ReportFormat2SchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  const auto& groups = session.GroupItems;
  ReportFormat2List(host, catalog.table_sql, &TableItemSpan<char16_t>, groups[kTablesGroup],
                    session.TableNameMap);
  ReportFormat2List(host, catalog.index_sql, &IndexItemSpan<char16_t>, groups[kIndexesGroup],
                    session.IndexNameMap);
  ReportFormat2List(host, catalog.view_sql, &ViewItemSpan<char16_t>, groups[kViewsGroup],
                    session.ViewNameMap);
  ReportFormat2List(host, catalog.trigger_sql, &TriggerItemSpan<char16_t>, groups[kTriggersGroup],
                    session.TriggerNameMap);
  for (GroupIndex group : {kTablesGroup, kTriggersGroup, kIndexesGroup, kViewsGroup})
    host.ExpandTreeItem(groups[group]);
}

void ReportSchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  const auto& groups = session.GroupItems;
  if (catalog.UsesWideLists()) {
    ReportList(host, Kind::Table, catalog.table_sql_w, groups[kTablesGroup], nullptr);
    ReportList(host, Kind::Index, catalog.index_sql_w, groups[kIndexesGroup], &session.IndexNameMap);
    ReportList(host, Kind::View, catalog.view_sql_w, groups[kViewsGroup], nullptr);
    ReportList(host, Kind::Trigger, catalog.trigger_sql_w, groups[kTriggersGroup], nullptr);
  } else {
    ReportList(host, Kind::Table, catalog.table_sql, groups[kTablesGroup], &session.TableNameMap);
    ReportList(host, Kind::Index, catalog.index_sql, groups[kIndexesGroup], &session.IndexNameMap);
    ReportList(host, Kind::View, catalog.view_sql, groups[kViewsGroup], &session.ViewNameMap);
    ReportList(host, Kind::Trigger, catalog.trigger_sql, groups[kTriggersGroup], &session.TriggerNameMap);
  }
  for (GroupIndex group : {kTablesGroup, kTriggersGroup, kIndexesGroup, kViewsGroup}) {
    if (groups[group] != kNoTreeItem) host.ExpandTreeItem(groups[group]);
  }
}
