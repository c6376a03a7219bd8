// The database's objects as both faces list them: the window's tree and the
// command line's `objects`, `sql`, `rows` and `dump`.
//
// Live objects come from the catalog's lists of the four kinds, each walked from its
// last entry to its first. An object's name is its entry's stored name
// (catalog/database_catalog.h); entries without one are no object.
//
// Format 3, UTF-8 files: one object per distinct name, standing for every entry with
// that name, the last of them first; the objects in the order of those last entries.
// UTF-16 files: one table, view or trigger per entry, from the last entry to the
// first; indexes as in UTF-8 files. Format 2.1: as format 3's UTF-8 files.
//
// The recovery scan's sets follow: a table's recovered rows as a child of the table
// object whose entries include the set's table, and the lost-and-found sets after
// the four kinds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "catalog/recovered_data.h"
#include "catalog/database_catalog.h"
#include "platform/cstring.h"

enum class ObjectKind : uint8_t { Table, Index, View, Trigger, RecoveredRows, LostAndFound };

struct SessionObject {
  ObjectKind kind = ObjectKind::Table;
  // As stored: the text cut from the statement, blanks and quotes kept (" t ",
  // " i ON t"); a recovered set's name ("t", "lost_and_found_1").
  CString name;
  // The name the engine knows, from the catalog; empty when the catalog has no
  // entry for the object.
  CString engine_name;
  // Live objects: the first of `entries`. Recovered and lost-and-found sets: the
  // set's index in its list of RecoveredData.
  int32_t entry = -1;
  // Live objects: every entry of the catalog's list of its kind the object stands
  // for, `entry` first.
  std::vector<int32_t> entries;
  // Live objects: true when entries of the same name are one object (see above).
  bool one_per_name = false;
  // The object's entry in the catalog's list of its kind (tables, indexes, views,
  // triggers), which is `entry` for live objects; a table's recovered rows: the
  // table's.
  int32_t catalog = -1;
};

// The live objects of one kind (Table, Index, View or Trigger) in list order.
std::vector<SessionObject> LiveObjectsOf(const DatabaseCatalog& catalog, bool format2,
                                         ObjectKind kind);

// The live objects of the four kinds: tables, indexes, views, triggers.
std::vector<SessionObject> LiveObjects(const DatabaseCatalog& catalog, bool format2);

// The recovered sets of `data`: the tables' (in set order), then lost and found.
std::vector<SessionObject> RecoveredObjects(const RecoveredData& data);

// The table object among `live` whose entries include `table`, or null.
const SessionObject* TableObjectOf(const std::vector<SessionObject>& live, int32_t table);

// Every object in list order: `live`, each table followed by its recovered sets,
// then the lost-and-found sets of `recovered`.
std::vector<SessionObject> AllObjects(std::vector<SessionObject> live,
                                      const std::vector<SessionObject>& recovered);

// An object's name without the white space around it (table names keep blanks).
std::u16string_view TrimmedName(std::u16string_view name);

// The first object of `kind` whose name, trimmed, is `name`; failing that, the first
// whose trimmed name is `name` in one pair of quotes ([...], "...", `...`).
const SessionObject* FindObject(const std::vector<SessionObject>& objects, ObjectKind kind,
                                std::u16string_view name);
// The object found points into `objects`: a temporary list would leave it dangling.
const SessionObject* FindObject(std::vector<SessionObject>&& objects, ObjectKind kind,
                                std::u16string_view name) = delete;
