/*
 * Fills the window's schema tree from a parsed database: live tables, indexes, views and triggers
 * go under their group items, and recovered row sets go under their table's item or under a
 * lost-and-found item made on demand. Each item gets an integer as its data: a catalog entry, a
 * lost-and-found index, or a value counted down from kRecoveredItemDataBase. Inserting a group
 * records one-per-name objects' entries in the session's name maps and each table entry's item in
 * session.TableItems. ReportRecoveredToTree looks up those items, so the schema must be reported
 * first for recovered rows to find their table.
 */
#include "viewer/schema_tree.h"

#include <vector>

#include "catalog/recovered_data.h"
#include "session/session_objects.h"

namespace {

// Triggers, and any group value not listed, use the trigger map.
NameMap& NameMapOf(SessionState& session, GroupIndex group) {
  switch (group) {
    case kTablesGroup: return session.TableNameMap;
    case kIndexesGroup: return session.IndexNameMap;
    case kViewsGroup: return session.ViewNameMap;
    case kTriggersGroup: break;
  }
  return session.TriggerNameMap;
}

// As in NameMapOf, any group not named above counts as triggers.
ObjectKind KindOf(GroupIndex group) {
  switch (group) {
    case kTablesGroup: return ObjectKind::Table;
    case kIndexesGroup: return ObjectKind::Index;
    case kViewsGroup: return ObjectKind::View;
    case kTriggersGroup: break;
  }
  return ObjectKind::Trigger;
}

TreeItem InsertObject(Host& host, TreeItem group, const SessionObject& object,
                      InsertPosition where) {
  const TreeItem item = host.InsertTreeItem(object.name, group, where);
  host.SetTreeItemData(item, object.entry);
  return item;
}

// Inserts the items of `objects` (one kind, in list order) under `group`, registers
// their entries and, for tables, remembers every entry's item for the items of its
// recovered rows.
void InsertGroup(Host& host, SessionState& session, GroupIndex group,
                 const std::vector<SessionObject>& objects) {
  NameMap& names = NameMapOf(session, group);
  auto remember = [&](const SessionObject& object, TreeItem item) {
    // Only one-per-name objects get a name map entry, but every table object's entries get its
    // item.
    if (object.one_per_name) names[object.name] = object.entries;
    if (group == kTablesGroup)
      for (int32_t entry : object.entries) session.TableItems[entry] = item;
  };
  // Walking backwards and inserting each at First keeps the one-per-name objects at the top in
  // list order: for A, B, C, C goes in first, then B above it, then A. The others then follow at
  // the end, also in list order.
  for (size_t i = objects.size(); i-- > 0;) {
    if (!objects[i].one_per_name) continue;
    remember(objects[i], InsertObject(host, session.GroupItems[group], objects[i],
                                      InsertPosition::First));
  }
  for (const SessionObject& object : objects) {
    if (object.one_per_name) continue;
    remember(object, InsertObject(host, session.GroupItems[group], object, InsertPosition::Last));
  }
}

// A format 3 tree leaves out a group the window has no item for; a format 2.1
// tree puts its objects at the top level then.
void ReportObjectsToTree(const sqlite_base& parser, bool format2, Host& host,
                         SessionState& session) {
  const auto& groups = session.GroupItems;
  for (GroupIndex group : {kTablesGroup, kIndexesGroup, kViewsGroup, kTriggersGroup}) {
    // Without format2 a group with no item is skipped. With format2 its objects are inserted under
    // kNoTreeItem.
    if (groups[group] == kNoTreeItem && !format2) continue;
    InsertGroup(host, session, group, LiveObjectsOf(parser.catalog, format2, KindOf(group)));
  }
  for (GroupIndex group : {kTablesGroup, kTriggersGroup, kIndexesGroup, kViewsGroup}) {
    if (groups[group] != kNoTreeItem || format2) host.ExpandTreeItem(groups[group]);
  }
}

}  // namespace

void ReportFormat2SchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  ReportObjectsToTree(catalog, true, host, session);
}

void ReportSchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session) {
  ReportObjectsToTree(catalog, false, host, session);
}

void ReportRecoveredToTree(const sqlite_base& parser, Host& host, SessionState& session,
                           TreeItem root) {
  const RecoveredData* data = parser.recovered();
  if (data == nullptr) return;
  const std::vector<SessionObject> sets = RecoveredObjects(*data);
  TreeItem lost_and_found = kNoTreeItem;
  // Made only on first need, so it exists only if something goes under it. It goes last under root
  // and is recorded in the session.
  const auto open_group = [&] {
    if (lost_and_found != kNoTreeItem) return;
    lost_and_found = host.InsertTreeItem(u"LOST AND FOUND  ", root, InsertPosition::Last);
    host.SetTreeItemData(lost_and_found, kLostAndFoundItemData);
    session.LostAndFoundItem = lost_and_found;
  };
  for (const SessionObject& set : sets) {
    const RecoveredSet& rows = set.kind == ObjectKind::RecoveredRows
                                   ? data->tables[static_cast<size_t>(set.entry)]
                                   : data->lost_and_found[static_cast<size_t>(set.entry)];
    if (set.kind == ObjectKind::RecoveredRows) {
      const auto item = session.TableItems.find(set.catalog);
      // A set whose table got no item while the schema was reported is left out of the tree.
      if (item == session.TableItems.end()) continue;
      const TreeItem child = host.InsertTreeItem(
          set.name + u" (recovered " + platform::ToDecimalU(rows.rows.size()) + u")",
          item->second, InsertPosition::Last);
      // Data counts down from kRecoveredItemDataBase by entry, so entry 2 gets
      // kRecoveredItemDataBase - 2.
      host.SetTreeItemData(child, kRecoveredItemDataBase - set.entry);
      continue;
    }
    if (root == kNoTreeItem) break;
    open_group();
    const TreeItem item = host.InsertTreeItem(
        set.name + u" (" + platform::ToDecimalU(rows.columns.size()) + u" columns, " +
            platform::ToDecimalU(rows.rows.size()) + u" rows)",
        lost_and_found, InsertPosition::Last);
    // Lost-and-found sets carry their index into data->lost_and_found as data.
    host.SetTreeItemData(item, set.entry);
  }
  // Dropped tables follow, numbered on after the lost-and-found sets.
  for (size_t i = 0; root != kNoTreeItem && i < data->dropped_tables.size(); ++i) {
    const RecoveredSet& set = data->dropped_tables[i];
    open_group();
    const TreeItem item = host.InsertTreeItem(
        u"dropped table " + set.name + u" (recovered " + platform::ToDecimalU(set.rows.size()) + u")",
        lost_and_found, InsertPosition::Last);
    // Dropped tables continue that numbering: with 3 lost-and-found sets, dropped table 0 gets 3
    // and dropped table 1 gets 4.
    host.SetTreeItemData(item, static_cast<int32_t>(data->lost_and_found.size() + i));
  }
  // Expanded only when some set or dropped table made the item.
  if (lost_and_found != kNoTreeItem) host.ExpandTreeItem(lost_and_found);
}
