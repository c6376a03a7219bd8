// The objects tree made from the session's objects (session/session_objects.h).
//
// Each live object is one item under its kind's group, its text the object's name
// as stored, its data the object's entry. Groups whose objects stand for every
// entry of their name are inserted walking the parser's list backwards, each item
// as the first child of its group, and every entry is registered under the item's
// text in the kind's name map; the other groups' items are inserted as last
// children and not registered. Either way the tree shows the objects in their
// list's order.
//
// Finally the groups are expanded: tables, triggers, indexes, views.
#pragma once

#include "catalog/sqlite_base.h"
#include "viewer/host.h"
#include "viewer/session_state.h"

// The recovery scan's sets: under each table's item one item "NAME (recovered N)",
// and, after the four groups, a group "LOST AND FOUND  " with one item per
// lost-and-found set, "lost_and_found_N (C columns, R rows)", then one per dropped
// table with rows, "dropped table NAME (recovered N)". Nothing when the scan found
// nothing.
void ReportRecoveredToTree(const sqlite_base& parser, Host& host, SessionState& session,
                           TreeItem root);

void ReportSchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session);
void ReportFormat2SchemaToTree(const sqlite_base& catalog, Host& host, SessionState& session);
