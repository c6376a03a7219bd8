// Texts the window shows of the catalog, apart from any window, so that the command
// line shows the same: the record list's column headings and the SQL box's text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "catalog/database_catalog.h"
#include "catalog/sqlite_base.h"
#include "platform/cstring.h"

// The record list's heading of `table`'s column `column`: the name the engine knows,
// the row-key column marked "< P.K >".
CString ColumnHeading(const CatalogTable& table, size_t column);

// The SQL the SQL box shows for index, view or trigger entry `index` of the list
// its group (`parent_data`: kIndexesItemData ...) names, from the lists the parser
// filled for the file's encoding; empty for an entry outside the list.
CString StoredObjectSql(const sqlite_base& parser, int32_t parent_data, int32_t index);
