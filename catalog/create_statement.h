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

struct ColumnDefinition {
  sqlscan::Span name;  // exactly as written, quotes and brackets included
  sqlscan::Span type;  // the declared type as written, possibly empty
  bool is_key = false; // the column is the table's row key (stored as NULL)
};

struct TableStatement {
  sqlscan::Span name;    // the name token, as cut (may end in a blank)
  size_t sql_end = 0;    // the ")" that closes the column list
  std::vector<ColumnDefinition> columns;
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
template <class Char>
AnalysisResult AnalyseTable(sqlscan::Text<Char> text, size_t start, TableNameEnd name_end,
                            TableStatement& table);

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
