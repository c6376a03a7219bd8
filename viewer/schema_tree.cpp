#include "viewer/schema_tree.h"

#include "catalog/create_statement.h"
#include "catalog/recovered_data.h"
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
                NameMap* names, std::map<int32_t, TreeItem>* items = nullptr) {
  if (group == kNoTreeItem) return;
  std::map<CString, TreeItem> item_of_text;
  for (size_t j = list.size(); j-- > 0;) {
    using Char = typename String::value_type;
    const std::basic_string_view<Char> entry = list[j];
    const ItemSpan item = ItemSpanOf<Char>(kind, entry);
    if (!item.found) continue;
    const CString text = ItemText(entry, item.span);
    const int32_t data = static_cast<int32_t>(j);
    if (names == nullptr) {
      const TreeItem inserted = host.InsertTreeItem(text, group, InsertPosition::Last);
      host.SetTreeItemData(inserted, data);
      if (items != nullptr) (*items)[data] = inserted;
      continue;
    }
    std::vector<int32_t>& entries = (*names)[text];
    if (entries.empty()) {
      const TreeItem inserted = host.InsertTreeItem(text, group, InsertPosition::First);
      host.SetTreeItemData(inserted, data);
      item_of_text[text] = inserted;
    }
    entries.push_back(data);
    if (items != nullptr) (*items)[data] = item_of_text[text];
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
    ReportList(host, Kind::Table, catalog.table_sql_w, groups[kTablesGroup], nullptr,
               &session.TableItems);
    ReportList(host, Kind::Index, catalog.index_sql_w, groups[kIndexesGroup], &session.IndexNameMap);
    ReportList(host, Kind::View, catalog.view_sql_w, groups[kViewsGroup], nullptr);
    ReportList(host, Kind::Trigger, catalog.trigger_sql_w, groups[kTriggersGroup], nullptr);
  } else {
    ReportList(host, Kind::Table, catalog.table_sql, groups[kTablesGroup], &session.TableNameMap,
               &session.TableItems);
    ReportList(host, Kind::Index, catalog.index_sql, groups[kIndexesGroup], &session.IndexNameMap);
    ReportList(host, Kind::View, catalog.view_sql, groups[kViewsGroup], &session.ViewNameMap);
    ReportList(host, Kind::Trigger, catalog.trigger_sql, groups[kTriggersGroup], &session.TriggerNameMap);
  }
  for (GroupIndex group : {kTablesGroup, kTriggersGroup, kIndexesGroup, kViewsGroup}) {
    if (groups[group] != kNoTreeItem) host.ExpandTreeItem(groups[group]);
  }
}

void ReportRecoveredToTree(const sqlite_base& parser, Host& host, SessionState& session,
                           TreeItem root) {
  const RecoveredData* data = parser.recovered();
  if (data == nullptr) return;
  for (size_t i = 0; i < data->tables.size(); ++i) {
    const RecoveredSet& set = data->tables[i];
    const auto item = session.TableItems.find(set.table);
    if (item == session.TableItems.end()) continue;
    const TreeItem child = host.InsertTreeItem(
        set.name + u" (recovered " + platform::ToDecimalU(set.rows.size()) + u")", item->second,
        InsertPosition::Last);
    host.SetTreeItemData(child, kRecoveredItemDataBase - static_cast<int32_t>(i));
  }
  if (data->lost_and_found.empty() || root == kNoTreeItem) return;
  const TreeItem group = host.InsertTreeItem(u"LOST AND FOUND  ", root, InsertPosition::Last);
  host.SetTreeItemData(group, kLostAndFoundItemData);
  session.LostAndFoundItem = group;
  for (size_t i = 0; i < data->lost_and_found.size(); ++i) {
    const RecoveredSet& set = data->lost_and_found[i];
    const TreeItem item = host.InsertTreeItem(
        set.name + u" (" + platform::ToDecimalU(set.columns.size()) + u" columns, " +
            platform::ToDecimalU(set.rows.size()) + u" rows)",
        group, InsertPosition::Last);
    host.SetTreeItemData(item, static_cast<int32_t>(i));
  }
  host.ExpandTreeItem(group);
}
