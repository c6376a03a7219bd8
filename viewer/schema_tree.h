// The objects tree made from what a parse found.
//
// Each statement list is walked from its last entry to its first. An entry's item
// text is cut from it (catalog/create_statement.h: after TABLE / INDEX up to "(",
// after VIEW up to its AS, after TRIGGER its name); entries without their kind's
// word are not shown. The item's data is the entry's index in its list.
//
// Format 3, UTF-8 files: one item per distinct text, inserted as the first child of
// its group (so walking backwards leaves the items in list order) and referring to
// the last entry with that text; every entry's index is registered under its text
// in the kind's name map. UTF-16 files: tables, views and triggers get one item per
// entry, inserted as the last child and not registered; indexes as in UTF-8 files.
// Format 2.1: as format 3's UTF-8 files, each entry decoded for display first.
//
// Finally the groups are expanded: tables, triggers, indexes, views.
//
// The items are computed apart from any window (SchemaGroupItems), so that the
// command line lists exactly the objects the tree shows.
#pragma once

#include <vector>

#include "catalog/sqlite_base.h"
#include "viewer/host.h"
#include "viewer/session_state.h"

// One item of a group, as it is inserted.
struct SchemaItem {
  CString text;
  int32_t data = 0;  // the entry's index in its kind's statement list
  InsertPosition where = InsertPosition::Last;
};

// The items of `group` in the order they are inserted. Registers every entry
// under its item text in `names` when the group registers its entries (see above);
// a caller that keeps no name maps passes a scratch map.
std::vector<SchemaItem> SchemaGroupItems(const sqlite_base& parser, bool format2, GroupIndex group,
                                         NameMap& names);

// The same items in the order the tree shows them, first child first.
std::vector<SchemaItem> InTreeOrder(const std::vector<SchemaItem>& inserted);
// The recovery scan's sets: under each table's item one item "NAME (recovered N)",
// and, after the four groups, a group "LOST AND FOUND  " with one item per
// lost-and-found set, "lost_and_found_N (C columns, R rows)", then one per dropped
// table with rows, "dropped table NAME (recovered N)". Nothing when the scan found
// nothing.
void ReportRecoveredToTree(const sqlite_base& parser, Host& host, SessionState& session,
                           TreeItem root);

void ReportSchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session);
void ReportFormat2SchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session);
