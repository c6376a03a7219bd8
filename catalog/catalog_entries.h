// Typed catalog entries made from analysed CREATE statements (create_statement.h),
// for narrow (UTF-8) and wide (UTF-16) schema texts.
//
// Names are kept as written and as the engine knows them; statements are kept
// whole, from their CREATE keyword to the end of the text (up to a zero byte or
// unit), as the SQL box shows them. The stored name (database_catalog.h) is cut from
// the statement as object lists have always cut it: a table's from the statement up
// to its column list's end, an index's from the statement up to its first indexed
// column, a view's and a trigger's from the whole statement.
#pragma once

#include <cstdint>
#include <optional>

#include "catalog/create_statement.h"
#include "catalog/database_catalog.h"

// The name `cut` finds in `entry` (one of the item spans of create_statement.h), or
// none when `entry` lacks the kind's word.
template <class Char>
std::optional<CString> StoredName(sqlscan::Text<Char> entry, ItemSpan (*cut)(sqlscan::Text<Char>));

// `name_as_written` is the name as the table key carries it. A STRICT table's
// affinities follow its type names (AffinityOfStrictType); `stored_order` is left
// empty when the record stores the columns as declared.
template <class Char>
CatalogTable MakeCatalogTable(sqlscan::Text<Char> text, size_t start, const TableStatement& table,
                              const CString& name_as_written, uint32_t root_page);

// A virtual table: its name (without a schema prefix), module, and the columns it
// shows when its module keeps its rows in shadow tables (catalog/virtual_table_shape.h);
// no root page, as it holds no rows of its own. Its stored name is cut from
// "CREATE VIRTUAL TABLE" and its name alone, so that it reads like any table's.
template <class Char>
CatalogTable MakeVirtualCatalogTable(sqlscan::Text<Char> text, size_t start,
                                     const VirtualTableStatement& table);

template <class Char>
CatalogIndex MakeCatalogIndex(sqlscan::Text<Char> text, size_t start, const IndexStatement& index,
                              bool unique);

// `statement` begins with the view's or trigger's CREATE keyword.
template <class Char>
CatalogView MakeCatalogView(sqlscan::Text<Char> statement);
template <class Char>
CatalogTrigger MakeCatalogTrigger(sqlscan::Text<Char> statement);

// A stored text as the program shows it: UTF-8 through the display-text rule, UTF-16
// up to its first zero unit.
CString StatementText(std::string_view text);
CString StatementText(std::u16string_view text);
