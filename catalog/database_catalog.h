// The typed catalog: what a reader recovered of a file's schema, for every consumer
// (the window's tree and list, the command line, the writers).
//
// Both formats fill it. Every kind keeps the order in which its statements were
// read; an object list's entries refer to an entry by its index in its kind's list.
//
// `stored_name` is the name as object lists show it: cut from the statement after its
// kind's word (catalog/create_statement.h, the item spans), blanks and quotes kept
// (" t ", " i ON t", "tr"). It is none when the statement lacks that word; such an
// entry is in the catalog but in no object list.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/typed_value.h"
#include "platform/cstring.h"

// A column's type affinity, by the engine's rules on the declared type.
enum class ColumnAffinity : uint8_t { Blob, Text, Numeric, Integer, Real };

// Generated columns: a VIRTUAL one is not stored in the record.
enum class GeneratedColumn : uint8_t { No, Virtual, Stored };

struct CatalogColumn {
  CString name_as_written;  // quotes and brackets included, as the statement has it
  CString name;             // the name the engine knows
  CString declared_type;    // as written, possibly empty
  ColumnAffinity affinity = ColumnAffinity::Blob;
  GeneratedColumn generated = GeneratedColumn::No;
  bool is_row_key = false;  // INTEGER PRIMARY KEY of a rowid table: stored as NULL
};

struct CatalogTable {
  CString name_as_written;  // the name token as cut from the statement (may end in a blank)
  CString name;             // the name the engine knows
  std::vector<CatalogColumn> columns;
  int32_t key_column = -1;  // the row-key column, or -1
  uint32_t root_page = 0;
  CString statement;        // the CREATE statement as stored, whole
  bool without_rowid = false;
  bool strict = false;
  // CREATE VIRTUAL TABLE: holds no rows of its own; its columns are known only for
  // modules whose rows live in shadow tables (catalog/virtual_table_shape.h).
  bool is_virtual = false;
  CString module;           // of a virtual table: rtree, fts5, ...
  std::optional<CString> stored_name;
  // Columns in the order the record stores them (a WITHOUT ROWID table's key
  // columns first; VIRTUAL generated columns have no slot). Empty: declared order.
  std::vector<int32_t> stored_order;
};

struct CatalogIndex {
  CString name;
  CString table;      // the table it indexes, as written after ON
  CString statement;  // whole, WHERE clause and all
  bool unique = false;
  std::optional<CString> stored_name;
};

struct CatalogView {
  CString name;
  CString statement;
  std::optional<CString> stored_name;
};

struct CatalogTrigger {
  CString name;
  CString statement;
  std::optional<CString> stored_name;
};

struct DatabaseCatalog {
  TextEncoding encoding = TextEncoding::Utf8;
  std::vector<CatalogTable> tables;
  std::vector<CatalogIndex> indexes;
  std::vector<CatalogView> views;
  std::vector<CatalogTrigger> triggers;

  // Lookups by the engine's name, ignoring ASCII case; a bare name also matches a
  // quoted one. The first match in catalog order; nullopt when there is none.
  std::optional<size_t> FindTable(std::u16string_view name) const;
  std::optional<size_t> FindIndex(std::u16string_view name) const;
  std::optional<size_t> FindView(std::u16string_view name) const;
  std::optional<size_t> FindTrigger(std::u16string_view name) const;
};

// The engine's affinity of a declared type: INT anywhere gives Integer; CHAR, CLOB
// or TEXT gives Text; BLOB or no type gives Blob; REAL, FLOA or DOUB gives Real;
// anything else Numeric.
ColumnAffinity AffinityOfDeclaredType(std::u16string_view declared_type);

// The affinity of a STRICT table's column, whose type is one of a fixed set of
// names (any case, blanks around it ignored): INT and INTEGER give Integer, REAL
// Real, TEXT Text; BLOB, ANY (values kept as given) and anything else Blob.
ColumnAffinity AffinityOfStrictType(std::u16string_view declared_type);

// The name the engine knows: white space trimmed, one pair of enclosing quotes,
// brackets or backticks removed, doubled quote characters inside undone.
CString EngineName(std::u16string_view written);
