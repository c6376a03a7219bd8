// The rules by which a format 2.1 schema record becomes catalog entries, where
// they differ from those of format 3 (catalog/create_statement.h, which also
// classifies the records and cuts indexes and item texts for this format).
//
// A schema record holds the fields type, name, table name, root page (decimal
// digits) and SQL, each ended by a zero byte. The statement is found by scanning
// the record rather than by trusting its field offsets, so a record with damaged
// offsets, or a statement whose first letter was overwritten, is still recognised.
// The root page is read backwards from the statement: the zero that ends the
// root-page field stands right before it, the digits right before that zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/create_statement.h"
#include "catalog/database_catalog.h"
#include "platform/cstring.h"

// The root page written before the statement that begins at `at`: the decimal
// digits that end two bytes before it. 0 when there are none or when they exceed
// 32 bits.
uint32_t RootPageBefore(std::string_view record, size_t at);

// The statement text from `at`: up to the record's next zero byte, or its end.
std::string_view StatementAt(std::string_view record, size_t at);

// A table: its name token and its catalog entry, whose statement is the whole text.
struct V2Table {
  CString name;
  CatalogTable entry;
};

// The stored name `cut` finds in `entry` as the program shows stored texts: the
// whole entry decoded first (catalog/text_decoding.h), then cut.
std::optional<CString> DisplayedName(std::string_view entry, ItemSpan (*cut)(std::u16string_view));

// `statement` begins with "CREATE TABLE". Nothing for a statement without a name or
// without a column list.
//
// The name is the token after "CREATE TABLE" (a quoted name whole). The column
// list is split at commas outside parentheses, quoted texts and comments. An item
// that begins with the whole word UNIQUE, CHECK or CONSTRAINT, or with PRIMARY KEY
// or FOREIGN KEY and "(", is a table constraint and ends the columns; the stored
// name is cut from the statement up to the ")" that closes the constraint's first
// group, otherwise up to the ")" that closes the column list. Every other item is a
// column: its name is the item's first token (a quoted name whole) and the blank
// after it; KeyMarks of the rest of the item make it the row key.
std::optional<V2Table> AnalyseV2Table(std::string_view statement, uint32_t root_page);

// How often "< P.K >" follows a column name, given the definition after the name.
// Only definitions of 19 bytes or more are marked: after "INTEGER", every later
// "primary key"; without "INTEGER" first, every "primary key". So "INTEGER PRIMARY
// KEY" is marked once and "TEXT PRIMARY KEY" not at all.
int KeyMarks(std::string_view definition);
