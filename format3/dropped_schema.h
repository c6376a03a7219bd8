// Objects the live schema no longer lists, from schema records found outside the
// live schema tree: the free space and unallocated area of its leaves (page 1, and
// those below it in a schema that outgrew page 1), freelist pages, and page images
// of the side files. DROP TABLE frees the schema row (it stays in its leaf's free
// space unless secure delete is on) and the table's pages (they go to
// the freelist with their cells).
//
// A schema record stores
//
//   value  column     form
//   0      type       text: "table", "index", "view" or "trigger"
//   1      name       text
//   2      tbl_name   text
//   3      rootpage   integer; 0 for views and triggers
//   4      sql        text: the CREATE statement
//
// Its statement is analysed as a live one is (catalog/create_statement.h); a record
// whose statement cannot be analysed, or whose kind and statement disagree, adds
// nothing. An object counts as dropped when the live catalog has none of its kind by
// its name; one found again (a page and an image of it) is kept once.
#pragma once

#include <string_view>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"

class DroppedSchema {
 public:
  explicit DroppedSchema(const DatabaseCatalog& live) : live_(live) {}

  // The schema table's columns, as the carver and the decoder check a schema
  // record against them.
  static CatalogTable SchemaTable();

  void Add(const RecordRow& record);

  const DatabaseCatalog& dropped() const { return dropped_; }
  DatabaseCatalog Take() { return std::move(dropped_); }

 private:
  template <class Char>
  void AddStatement(std::basic_string_view<Char> sql, std::u16string_view kind, uint32_t root_page);
  bool Known(std::u16string_view kind, std::u16string_view name) const;

  const DatabaseCatalog& live_;
  DatabaseCatalog dropped_;
};
