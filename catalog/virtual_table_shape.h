// What a virtual table's CREATE VIRTUAL TABLE statement says of its rows, for the
// modules whose rows the file keeps in shadow tables of its own:
//
//   module      columns (arguments)                      rows are kept in
//   fts3, fts4  names, each maybe followed by a type;     NAME_content: docid, c0NAME, c1NAME..
//               options are NAME=VALUE                    (or the content= table)
//   fts5        names, maybe followed by UNINDEXED;       NAME_content: id, c0, c1..
//               options are NAME=VALUE                    (none when content= is given)
//   rtree       id, then min/max pairs; a leading "+"    NAME_node blobs (32-bit reals);
//               marks an auxiliary column                 auxiliary columns in NAME_rowid
//   rtree_i32   as rtree                                  as rtree, 32-bit integers
//
// Other modules keep their rows outside the file (or in ways not known here): no
// columns are known of them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "platform/cstring.h"

enum class VirtualModule : uint8_t { Other, Fts3, Fts4, Fts5, Rtree, RtreeI32 };

// The module named `module` (any case, quotes removed).
VirtualModule VirtualModuleOf(std::u16string_view module);

struct VirtualTableShape {
  VirtualModule module = VirtualModule::Other;
  // The columns the virtual table shows, in declared order. An R*Tree's auxiliary
  // columns come last, as the module stores them.
  std::vector<CatalogColumn> columns;
  int32_t auxiliary_columns = 0;  // R*Tree: how many of `columns` are auxiliary
  // FTS: the content= option's table name (engine form); engaged and empty for a
  // contentless table (content='').
  std::optional<CString> content_table;
};

// The shape of the virtual table whose module is `module` and whose arguments (the
// text inside the module's parentheses) are `arguments`.
VirtualTableShape VirtualTableShapeOf(std::u16string_view module, std::u16string_view arguments);

// The shape of a catalog entry made of a CREATE VIRTUAL TABLE statement; a table
// that is not virtual has no shape (module Other, no columns).
VirtualTableShape VirtualTableShapeOf(const CatalogTable& table);
