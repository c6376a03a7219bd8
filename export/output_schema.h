// Creating a table, index, view or trigger of a read file in an output database.
//
// A stored CREATE statement is data read from a file, possibly damaged, possibly
// written to harm. It is run only when the engine prepares it as exactly one
// statement that creates exactly the object expected: an authorizer denies every
// other action while it is prepared (a second object, a temporary one, a table
// filled by AS SELECT, ATTACH, PRAGMA, ...), and anything after the statement but
// white space, comments and semicolons refuses it. Names go into SQL only quoted.
//
// A table whose stored statement is refused is created from a plain statement
// instead: `CREATE TABLE "name"("a" INTEGER PRIMARY KEY, "b" TEXT, "c")`, the
// columns the catalog found, a declared type kept only when it is plain words
// (VARCHAR(20), UNSIGNED BIG INT), the row key kept as INTEGER PRIMARY KEY.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "platform/cstring.h"

struct sqlite3;

namespace outputschema {

// `name` between double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// Equal ignoring ASCII case, as the engine compares names.
bool SameName(std::string_view a, std::string_view b);

// Why a table name from a file cannot name an output table as it is: empty,
// holding a NUL character, or in the engine's reserved "sqlite_" space. Empty when
// it can.
std::string_view UnusableTableName(std::u16string_view name);

// A declared type safe to write into a plain statement: words of letters, digits
// and "_", optionally one "(n)" or "(n, m)" at the end, and none of the words that
// begin a column constraint.
bool IsPlainDeclaredType(std::u16string_view type);

// The stored statement with its table name replaced by `quoted_name`; empty when
// the statement does not begin CREATE TABLE <name> (a temporary or virtual table,
// no name).
std::string WithTableName(std::string_view statement, std::string_view quoted_name);

struct OutputColumn {
  std::string name;        // UTF-8, as the output table has it
  bool generated = false;  // computed by the engine: never inserted into
};

struct CreatedTable {
  bool ok = false;
  bool from_stored_statement = false;
  std::string name;       // UTF-8, as created
  std::string statement;  // UTF-8, as run
  // The output table's columns in declared order; catalog column i goes to
  // column i.
  std::vector<OutputColumn> columns;
  bool has_rowid = true;
  // The name through which an INSERT sets the row id: rowid, _rowid_ or oid,
  // whichever no column takes; empty when all three are column names (or the
  // table has no row id).
  std::string rowid_alias;
  // Why the stored statement was not used; the error when even the plain one failed.
  std::string note;
};

// The plain statement for `table` under `name` (see above).
std::string PlainCreateStatement(const CatalogTable& table, std::string_view name);

// Creates `table` in `db` under `name`: from its stored statement when the engine
// takes it as one CREATE TABLE of that name, else from the plain statement. A
// virtual table's stored statement is never run (its module may be unknown, and it
// would create shadow tables of its own).
CreatedTable CreateOutputTable(sqlite3* db, const CatalogTable& table, std::string_view name);

enum class ObjectKind { Table, Index, View, Trigger };

// Runs the stored statement of an index, view or trigger when it creates exactly
// one object of `kind` named `name` (ignoring case), on a table `table_allowed`
// accepts (index and trigger). On failure, false and `error` says why.
bool CreateOutputObject(sqlite3* db, ObjectKind kind, std::string_view statement,
                        std::string_view name,
                        const std::function<bool(std::string_view table)>& table_allowed,
                        std::string& error);

}  // namespace outputschema
