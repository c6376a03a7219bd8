#include "viewer/schema_tree.h"

#include <deque>

#include "catalog/create_statement.h"
#include "catalog/recovered_data.h"
#include "catalog/text_decoding.h"

namespace {

template <class Char>
ItemSpan ItemSpanOf(GroupIndex group, std::basic_string_view<Char> entry) {
  switch (group) {
    case kTablesGroup: return TableItemSpan<Char>(entry);
    case kIndexesGroup: return IndexItemSpan<Char>(entry);
    case kViewsGroup: return ViewItemSpan<Char>(entry);
    case kTriggersGroup: break;
  }
  return TriggerItemSpan<Char>(entry);
}

CString ItemText(std::string_view entry, sqlscan::Span span) {
  return platform::Utf8ToUtf16(entry.substr(span.begin, span.size()));
}
CString ItemText(std::u16string_view entry, sqlscan::Span span) {
  return CString(entry.substr(span.begin, span.size()));
}

// Adds the item of entry `data` whose text is `text`: registered entries share
// one item per text, the first one met (walking backwards) making it.
void AddItem(std::vector<SchemaItem>& items, CString text, int32_t data, NameMap* names) {
  if (names == nullptr) {
    items.push_back({std::move(text), data, InsertPosition::Last});
    return;
  }
  std::vector<int32_t>& entries = (*names)[text];
  if (entries.empty()) items.push_back({std::move(text), data, InsertPosition::First});
  entries.push_back(data);
}

template <class String>
std::vector<SchemaItem> ListItems(GroupIndex group, const std::vector<String>& list,
                                  NameMap* names) {
  std::vector<SchemaItem> items;
  for (size_t j = list.size(); j-- > 0;) {
    using Char = typename String::value_type;
    const std::basic_string_view<Char> entry = list[j];
    const ItemSpan item = ItemSpanOf<Char>(group, entry);
    if (!item.found) continue;
    AddItem(items, ItemText(entry, item.span), static_cast<int32_t>(j), names);
  }
  return items;
}

// Format 2.1: every list narrow, each entry decoded for display before its item
// text is cut.
std::vector<SchemaItem> Format2ListItems(GroupIndex group, const std::vector<std::string>& list,
                                         NameMap& names) {
  std::vector<SchemaItem> items;
  for (size_t i = list.size(); i-- > 0;) {
    const CString text = Utf8ToDisplayText(list[i]);
    const ItemSpan span = ItemSpanOf<char16_t>(group, text);
    if (!span.found) continue;
    AddItem(items, text.substr(span.span.begin, span.span.size()), static_cast<int32_t>(i), &names);
  }
  return items;
}

template <class String>
const std::vector<String>& ListOf(const std::vector<String>& tables,
                                  const std::vector<String>& indexes,
                                  const std::vector<String>& views,
                                  const std::vector<String>& triggers, GroupIndex group) {
  switch (group) {
    case kTablesGroup: return tables;
    case kIndexesGroup: return indexes;
    case kViewsGroup: return views;
    case kTriggersGroup: break;
  }
  return triggers;
}

NameMap& NameMapOf(SessionState& session, GroupIndex group) {
  switch (group) {
    case kTablesGroup: return session.TableNameMap;
    case kIndexesGroup: return session.IndexNameMap;
    case kViewsGroup: return session.ViewNameMap;
    case kTriggersGroup: break;
  }
  return session.TriggerNameMap;
}

// Inserts `items` in their order; returns the tree item of each.
std::vector<TreeItem> InsertItems(Host& host, TreeItem group, const std::vector<SchemaItem>& items) {
  std::vector<TreeItem> inserted;
  inserted.reserve(items.size());
  for (const SchemaItem& item : items) {
    const TreeItem tree_item = host.InsertTreeItem(item.text, group, item.where);
    host.SetTreeItemData(tree_item, item.data);
    inserted.push_back(tree_item);
  }
  return inserted;
}

// Every table entry's item, for the items of its recovered rows.
void RememberTableItems(SessionState& session, const NameMap& names, const std::vector<SchemaItem>& items,
                        const std::vector<TreeItem>& inserted) {
  for (size_t i = 0; i < items.size(); ++i) {
    session.TableItems[items[i].data] = inserted[i];
    if (const auto shared = names.find(items[i].text); shared != names.end())
      for (int32_t entry : shared->second) session.TableItems[entry] = inserted[i];
  }
}

constexpr GroupIndex kGroupOrder[] = {kTablesGroup, kIndexesGroup, kViewsGroup, kTriggersGroup};

}  // namespace

std::vector<SchemaItem> SchemaGroupItems(const sqlite_base& parser, bool format2, GroupIndex group,
                                         NameMap& names) {
  if (format2)
    return Format2ListItems(
        group, ListOf(parser.table_sql, parser.index_sql, parser.view_sql, parser.trigger_sql, group),
        names);
  if (parser.UsesWideLists()) {
    // Only indexes are registered in UTF-16 files.
    NameMap* registered = group == kIndexesGroup ? &names : nullptr;
    return ListItems(group,
                     ListOf(parser.table_sql_w, parser.index_sql_w, parser.view_sql_w,
                            parser.trigger_sql_w, group),
                     registered);
  }
  return ListItems(
      group, ListOf(parser.table_sql, parser.index_sql, parser.view_sql, parser.trigger_sql, group),
      &names);
}

std::vector<SchemaItem> InTreeOrder(const std::vector<SchemaItem>& inserted) {
  std::deque<const SchemaItem*> order;
  for (const SchemaItem& item : inserted) {
    if (item.where == InsertPosition::First)
      order.push_front(&item);
    else
      order.push_back(&item);
  }
  std::vector<SchemaItem> items;
  items.reserve(order.size());
  for (const SchemaItem* item : order) items.push_back(*item);
  return items;
}

void ReportFormat2SchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  const auto& groups = session.GroupItems;
  for (GroupIndex group : kGroupOrder) {
    NameMap& names = NameMapOf(session, group);
    const std::vector<SchemaItem> items = SchemaGroupItems(catalog, true, group, names);
    const std::vector<TreeItem> inserted = InsertItems(host, groups[group], items);
    if (group == kTablesGroup) RememberTableItems(session, names, items, inserted);
  }
  for (GroupIndex group : {kTablesGroup, kTriggersGroup, kIndexesGroup, kViewsGroup})
    host.ExpandTreeItem(groups[group]);
}

void ReportSchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  const auto& groups = session.GroupItems;
  for (GroupIndex group : kGroupOrder) {
    if (groups[group] == kNoTreeItem) continue;
    NameMap& names = NameMapOf(session, group);
    const std::vector<SchemaItem> items = SchemaGroupItems(catalog, false, group, names);
    const std::vector<TreeItem> inserted = InsertItems(host, groups[group], items);
    if (group == kTablesGroup) RememberTableItems(session, names, items, inserted);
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
  if ((data->lost_and_found.empty() && data->dropped_tables.empty()) || root == kNoTreeItem) return;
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
  // Dropped tables follow, numbered on after the lost-and-found sets.
  for (size_t i = 0; i < data->dropped_tables.size(); ++i) {
    const RecoveredSet& set = data->dropped_tables[i];
    const TreeItem item = host.InsertTreeItem(
        u"dropped table " + set.name + u" (recovered " + platform::ToDecimalU(set.rows.size()) + u")", group,
        InsertPosition::Last);
    host.SetTreeItemData(item, static_cast<int32_t>(data->lost_and_found.size() + i));
  }
  host.ExpandTreeItem(group);
}
