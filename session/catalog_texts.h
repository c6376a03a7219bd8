// Texts the window shows of the catalog, apart from any window, so that the command
// line shows the same: the record list's column headings and the SQL box's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/database_catalog.h"
#include "platform/cstring.h"
#include "session/session_objects.h"

// What a key column's heading ends in.
inline constexpr std::u16string_view kKeyColumnMark = u"< P.K >";

// The record list's heading of `table`'s column `column`: the name the engine knows,
// the row-key column marked "< P.K >".
CString ColumnHeading(const CatalogTable& table, size_t column);

// The SQL the SQL box shows for entry `index` of the catalog's list of `kind` (an
// index, view or trigger): its statement as stored; empty for an entry outside the
// list and for other kinds.
CString StoredObjectSql(const DatabaseCatalog& catalog, ObjectKind kind, int32_t index);
