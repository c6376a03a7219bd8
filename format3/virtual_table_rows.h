// The rows of a virtual table whose module keeps them in shadow tables of the file
// (catalog/virtual_table_shape.h), read through those tables' own trees and shown
// under the virtual table's columns.
//
// FTS3/4/5: each row of the content table (NAME_content; the content= option's
// table for an external-content table) is one row; virtual column i is the content
// table's column named "c<i>..." (FTS3/4: c0title, FTS5: c0), or, for an external
// content table, the column of the same name. A contentless table (content='')
// keeps no text: its rows are the ids of NAME_docsize, every column NULL.
//
// R*Tree: the entries of the leaf nodes reached from the root node (node 1), whose
// blobs are the `data` column of NAME_node, keyed by node number:
//
//   offset          width         field
//   0               2             depth of the tree (root node only; 0: the root is a leaf)
//   2               2             cell count n
//   4 + i * C       8             cell i: entry id (leaf) or child node number, signed
//   12 + i * C      4 * 2 * dims  min/max per dimension: 32-bit real (rtree) or
//                                 32-bit signed integer (rtree_i32)
//
// C = 8 + 8 * dims; all big-endian. A node whose cells do not fit its blob gives
// those that do; a child that is missing, already visited or deeper than the root
// says is not followed. Each of these is a finding. Auxiliary columns come from
// NAME_rowid (rowid, nodeno, a0, a1..), NULL for an entry it does not list.
#pragma once

#include <functional>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"

// Reads the rows of one (shadow) table of the catalog into a sink, in tree order.
using ShadowTableLoader = std::function<void(const CatalogTable& table, RowSink& sink)>;

// Hands `sink` the rows of virtual `table`, reading the shadow tables of `catalog`
// it needs through `load`. Nothing for a module without shadow rows.
void LoadVirtualTableRows(const DatabaseCatalog& catalog, const CatalogTable& table,
                          ReadMonitor& monitor, RowSink& sink, const ShadowTableLoader& load);
