// Typed values to and from the database engine's statements: a value is always
// bound with its own type (an integer as an integer, a text as a text, a blob as
// a blob), never written into SQL, and a result column comes back as the type the
// engine holds.
#pragma once

#include <string>

#include "catalog/typed_value.h"

struct sqlite3_stmt;

// Binds `value` of `row` to `parameter`. Absent binds NULL. Texts go in as UTF-8
// (UTF-16 decoded; UTF-8 bytes kept as stored); a text converted lands in
// `scratch` and is copied by the engine. Returns the engine's result code.
int BindRowValue(sqlite3_stmt* statement, int parameter, const RecordRow& row, const Value& value,
                 std::string& scratch);

// Appends result column `column` of the current row of `statement` to `row`
// (whose encoding is UTF-8), in the type the engine gives it.
void AddResultValue(sqlite3_stmt* statement, int column, RecordRow& row);
