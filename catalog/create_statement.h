// Analysis of stored CREATE statements, for narrow (UTF-8 bytes) and wide (UTF-16
// units) schema texts.
//
// A schema text is ideally the sql value of one schema row, but in damaged files it
// may be a whole record body or a fragment. The analysis finds the CREATE statement
// in it, decides its kind, and takes tables and indexes apart. It is a forgiving
// scanner, not an SQL parser: it relies on the shape in which engines store CREATE
// statements, takes quoted texts and comments whole, and splits lists only at
// top-level commas. It reports positions in the text; the caller turns them into
// catalog entries, so a text that cannot be analysed leaves no partial entry behind.
//
// Every function is instantiated for char and char16_t.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalog/sql_scan.h"

enum class StatementKind {
  None,            // no CREATE keyword anywhere in the text
  Table,
  Index,
  UniqueIndex,
  VirtualTable,    // recorded nowhere
  AutomaticIndex,  // recorded nowhere
  View,
  Trigger,
};

struct Classification {
  StatementKind kind = StatementKind::None;
  size_t start = 0;  // where the deciding keyword begins
};

// Scans positions p = scan_start, scan_start + 1, ... up to the second-to-last
// character; at each, compares (ignoring case) with "CREATE TABLE", "CREATE INDEX",
// "CREATE UNIQUE INDEX", "CREATE VIRTUAL TABLE", "_autoindex", "autoindex",
// "CREATE VIEW", "%REATE VIEW", "CREATE TRIGGER", "&REATE TRIGGER" in that order;
// the first match decides. The "%" and "&" forms are damaged statements whose first
// letter was overwritten.
template <class Char>
Classification ClassifyStatement(sqlscan::Text<Char> text, size_t scan_start = 0);

enum class AnalysisResult {
  Ok,
  Skipped,     // a statement with nothing to record ("CREATE TABLE )")
  RanPastEnd,  // a part the statement needs is missing before the text ends
  NoAsClause,  // a view without its AS
};

// Whether a column's value is computed from the others ("AS (expr)", optionally
// "GENERATED ALWAYS AS (expr)", then VIRTUAL or STORED; VIRTUAL when neither word
// follows). A VIRTUAL column has no place in the stored record.
enum class GeneratedKind { No, Virtual, Stored };

struct ColumnDefinition {
  sqlscan::Span name;  // exactly as written, quotes and brackets included
  sqlscan::Span type;  // the declared type as written, possibly empty
  bool is_key = false; // the column is the table's row key (stored as NULL)
  GeneratedKind generated = GeneratedKind::No;
};

struct TableStatement {
  sqlscan::Span name;    // the name token, as cut (may end in a blank)
  size_t sql_end = 0;    // the ")" that closes the column list
  std::vector<ColumnDefinition> columns;
  // The table options after the column list.
  bool without_rowid = false;
  bool strict = false;
  // The primary key's columns as indexes into `columns`, in the key's order, each
  // once; empty when the table declares no primary key.
  std::vector<size_t> primary_key_columns;
};

// Where the table name token ends, which differs between the passes of the schema
// walk: at the column list's "(" or also at the first white space.
enum class TableNameEnd { AtParenthesis, AtSpaceOrParenthesis };

// The table whose "CREATE TABLE" starts at `start`. The name token begins one blank
// after the keyword. Columns are the items of the column list up to the first table
// constraint (an item that begins with the whole word CONSTRAINT, FOREIGN KEY,
// UNIQUE, CHECK or PRIMARY KEY). A column is the row key when its declared type is
// exactly INTEGER and it is the table's primary key, declared on the column (not
// DESC) or by a one-column PRIMARY KEY table constraint, and the table is not
// WITHOUT ROWID.
//
// The table options are the comma-separated words WITHOUT ROWID and STRICT after the
// column list's ")", in any order and case. The list ends at the first thing that is
// neither, so whatever follows it (the rest of a damaged record, a ";" and another
// statement) is not read as an option.
//
// The primary key is the last PRIMARY KEY table constraint, or else the columns that
// carry PRIMARY KEY themselves, in declared order. Key names are matched the way SQL
// compares names: quotes removed, ASCII case ignored; COLLATE, ASC and DESC after a
// name are skipped. A name that matches no column is left out, and a column named
// twice is a key column once, at its first place.
template <class Char>
AnalysisResult AnalyseTable(sqlscan::Text<Char> text, size_t start, TableNameEnd name_end,
                            TableStatement& table);

// The declared-column index of each value in the table's stored record. A rowid
// table stores its columns in declared order; a WITHOUT ROWID table stores its
// primary key columns first, in the key's order, then the others in declared order.
// VIRTUAL generated columns are not stored in either.
std::vector<int32_t> StoredColumnOrder(const TableStatement& table);

struct VirtualTableStatement {
  sqlscan::Span name;       // as written, quotes kept, without a schema prefix
  sqlscan::Span module;     // the module name after USING
  sqlscan::Span arguments;  // inside the module's parentheses; empty without them
  size_t sql_end = 0;       // after the arguments' ")", or after the module name
};

// The virtual table whose "CREATE VIRTUAL TABLE" starts at `start`:
// "[IF NOT EXISTS] [schema.]name USING module[(arguments)]", with any white space
// and comments between the parts. RanPastEnd when the name, USING or the module
// name is missing, or the text ends inside the arguments; the spans read by then
// are kept.
template <class Char>
AnalysisResult AnalyseVirtualTable(sqlscan::Text<Char> text, size_t start,
                                   VirtualTableStatement& table);

struct IndexStatement {
  sqlscan::Span name;
  sqlscan::Span table;  // the token after ON
  // One entry per indexed column: the statement from its start up to the end of
  // that column's item, so each entry is one column longer than the one before.
  std::vector<size_t> entry_ends;
};

// The index whose "CREATE INDEX" (or "CREATE UNIQUE INDEX" with `unique`) starts at
// `start`.
template <class Char>
AnalysisResult AnalyseIndex(sqlscan::Text<Char> text, size_t start, bool unique,
                            IndexStatement& index);

// The view whose "CREATE VIEW" starts at `start`: Ok when its AS follows (after any
// white space), NoAsClause otherwise.
template <class Char>
AnalysisResult AnalyseView(sqlscan::Text<Char> text, size_t start);

// --- item texts ----------------------------------------------------------------------
// The text an object shows in the objects tree, cut from its catalog entry: the span
// after the first occurrence (ignoring case) of the kind's word. `found` is false
// when the entry does not contain the word.
struct ItemSpan {
  bool found = false;
  sqlscan::Span span;
};

// After "TABLE" up to the first "(".
template <class Char>
ItemSpan TableItemSpan(sqlscan::Text<Char> entry);
// After "INDEX" up to the first "(".
template <class Char>
ItemSpan IndexItemSpan(sqlscan::Text<Char> entry);
// After "VIEW" up to the white space before its AS.
template <class Char>
ItemSpan ViewItemSpan(sqlscan::Text<Char> entry);
// After "TRIGGER", white space skipped, up to the next white space.
template <class Char>
ItemSpan TriggerItemSpan(sqlscan::Text<Char> entry);
