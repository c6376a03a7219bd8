// An SQL script that `sqlite3 NEW.db < script.sql` loads: per table
//
//   BEGIN;
//   CREATE TABLE "t"(a INTEGER PRIMARY KEY, b TEXT);
//   INSERT INTO "t"(rowid, "a", "b") VALUES(1, 1, 'it''s');
//   COMMIT;
//
// The table is created by its stored statement when the engine takes it as exactly
// one CREATE TABLE of that name (see output_schema.h), else by a plain statement
// with the columns found, and a comment line says why. A name the engine cannot
// use (empty, NUL, "sqlite_...") becomes "recovered_table".
//
// Row ids are kept: rowid tables get them through rowid, _rowid_ or oid, whichever
// no column is named; a row without a row id gets a new one. Literals are exact:
//   NULL, Absent   NULL
//   integer        decimal
//   real           shortest round-trip text with a "." or an exponent, so it stays
//                  REAL; Inf as 1e999, -Inf as -1e999, NaN as NULL (the engine
//                  reads a stored NaN as NULL)
//   text           '...' with inner quotes doubled; a text holding a NUL, a CR (the
//                  shell drops a CR before a line end) or bytes that are not valid
//                  UTF-8 as CAST(X'..' AS TEXT), so its bytes load unchanged
//   blob           X'..'
// Generated columns are left to the engine.
#pragma once

#include <string>

#include "export/output_buffer.h"
#include "export/output_schema.h"
#include "export/table_writer.h"

class SqlScriptWriter : public TableWriter {
 public:
  explicit SqlScriptWriter(ByteSink& sink);

  void Begin(const CatalogTable& table, const std::vector<CString>& column_names) override;
  void Row(const RecordRow& row) override;
  bool End() override;

 private:
  void Text(std::string_view utf8);

  OutputBuffer out_;
  std::string insert_with_rowid_;     // up to "VALUES("
  std::string insert_without_rowid_;
  std::vector<size_t> value_columns_;  // the row's values written, in order
  int64_t key_column_ = -1;           // takes the row id when the row holds NULL there
  bool rowid_settable_ = false;
  std::string scratch_;
};

// The statement without trailing white space, comments and semicolons, so that a
// ";" after it ends it (a trailing "--" comment would swallow it).
std::string_view StatementBody(std::string_view statement);
