// Schema texts into the catalog: each text read from a schema cell is kept, analysed
// (catalog/create_statement.h) and turned into the catalog's entries with the log
// lines of the objects found.
//
// A text that cannot be analysed is a finding and leaves no entry behind; the texts
// after it are analysed as usual. Every object found goes into the typed catalog in
// the order its text was read. A virtual table is a table there too (no columns,
// root page 0, marked virtual).
//
// The walk of the schema tree reads its cells in passes that name things slightly
// differently: texts under page 1 and its left children, texts under page 1's
// right-most child, and texts of UTF-16 files.
//
//   pass        table name ends at       table name kept as   log lines
//   Main        the column list's "("    the token            "Table " name "is found",
//                                                             "INDEX " name " is found"
//   RightMost   white space or "("       the token            "Table " name "is found",
//                                                             "INDEX" name " is found"
//   Wide        white space or "("       the token and " "    "Table " name " is found",
//                                                             "Index " name " is found"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/read_monitor.h"
#include "catalog/database_catalog.h"

enum class SchemaPass { Main, RightMost, Wide };

// Where a text came from, for the log line of a skipped text.
struct SchemaTextPlace {
  uint64_t page = 0;
  uint32_t cell = 0;
};

class SchemaCatalog {
 public:
  SchemaCatalog(DatabaseCatalog& catalog, ReadMonitor& monitor) : catalog_(catalog), monitor_(monitor) {}

  // Records what a UTF-8 text declares, scanning for the statement from
  // `scan_start` on. False when it was skipped.
  bool AddText(std::string_view text, uint32_t root_page, SchemaPass pass, size_t scan_start,
               SchemaTextPlace place);
  // The same for a UTF-16 text.
  bool AddText(std::u16string_view text, uint32_t root_page, size_t scan_start,
               SchemaTextPlace place);

 private:
  template <class Char>
  bool Analyse(std::basic_string_view<Char> text, uint32_t root_page, SchemaPass pass,
               size_t scan_start, SchemaTextPlace place);
  void Skip(FindingKind kind, std::u16string_view reason, SchemaTextPlace place);

  DatabaseCatalog& catalog_;
  ReadMonitor& monitor_;
};
