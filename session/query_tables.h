// The names under which a statement sees a catalog's tables: the names the engine
// knows, as recover writes them. Virtual tables and the engine's own tables
// (sqlite_...) are left out, as recover leaves them out; a name that cannot name a
// table (empty, holding NUL, or repeated ignoring case) becomes table_N, N the
// table's position in the catalog counted from 1.
#pragma once

#include <vector>

#include "catalog/database_catalog.h"
#include "session/query_database.h"

// One entry per table a statement can name; `catalog_index` gets, per entry, the
// table's index in `catalog.tables`.
std::vector<QueryTable> QueryTablesOf(const DatabaseCatalog& catalog, std::vector<size_t>& catalog_index);
