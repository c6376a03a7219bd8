// The names a statement sees a catalog's tables under, as recover writes them.
#include "session/query_tables.h"

#include <gtest/gtest.h>

namespace {

// Every table gets one column, "a". The flag marks a table virtual.
CatalogTable Table(const CString& name, bool is_virtual = false) {
  CatalogTable table;
  table.name = name;
  table.is_virtual = is_virtual;
  CatalogColumn column;
  column.name = u"a";
  table.columns.push_back(column);
  return table;
}

TEST(QueryTablesOf, NamesAsRecoverWritesThem) {
  DatabaseCatalog catalog;
  // Expected: "items" keeps its name. sqlite_sequence (entry 1) and virtual fts (entry 4) are left
  // out. "ITEMS" clashes with "items" ignoring case, and the empty name and the name with an
  // embedded NUL get a generated name too: table_ plus their entry plus one, so entry 2 becomes
  // table_3, 3 becomes table_4 and 5 becomes table_6.
  catalog.tables = {Table(u"items"),           Table(u"sqlite_sequence"), Table(u"ITEMS"),
                    Table(u""),                Table(u"fts", true),       Table(CString(u"a\0b", 3)),
                    Table(u"items__recovered")};
  std::vector<size_t> index;
  const std::vector<QueryTable> tables = QueryTablesOf(catalog, index);
  std::vector<std::string> names;
  for (const QueryTable& table : tables) names.push_back(table.name);
  EXPECT_EQ(names, (std::vector<std::string>{"items", "table_3", "table_4", "table_6", "items__recovered"}));
  // The index maps each listed table to its catalog entry, so the left-out entries 1 and 4 leave
  // gaps.
  EXPECT_EQ(index, (std::vector<size_t>{0, 2, 3, 5, 6}));
  EXPECT_EQ(tables[0].columns, std::vector<std::string>{"a"});
}

}  // namespace
