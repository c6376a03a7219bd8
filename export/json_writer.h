// JSON: one object per table.
//
//   {"columns": ["a", "b"], "rows": [
//     [1, "x"],
//     [2.5, {"blob": "00ff"}]
//   ]}
//
//   NULL, Absent   null
//   integer        a JSON number, exact (all 64 bits)
//   real           a JSON number that reads back as the same double, always with a
//                  "." or an exponent (1.0, 1.0e+20). JSON has no infinities or
//                  NaN: those are written as null.
//   text           a JSON string: quote, backslash and control characters escaped;
//                  UTF-16 decoded; bytes that are not valid UTF-8 become U+FFFD
//   blob           {"blob": "<lower-case hex>"}
//
// With `origins`, an "origins" list follows "rows": one entry per row, saying where
// it was read and how much of it was rebuilt: {"page": 7, "offset": 3012, "kind":
// "free-block", "status": "deleted", "certainty": "whole-record"} (or
// "header-rebuilt", "values-guessed").
//
// Rows that are not sure, and only when there are any, are listed in a "marks" list
// after the rows (and origins): one entry per such row, "row" its place in "rows"
// (from 0), "uncertain" the indexes (from 0) of the columns whose values were
// guessed, "incomplete": true when its record could not be read to its end (a value
// cut short included); each key only when it applies:
//
//   "marks": [{"row": 4, "uncertain": [1, 2]}, {"row": 9, "incomplete": true}]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/output_buffer.h"
#include "export/row_mark.h"
#include "export/table_writer.h"

struct JsonOptions {
  bool origins = false;
  // Backspace and form feed escaped as \b and \f; false writes them as \u0008 and
  // \u000c, as the record list's texts (`quorlex-cli rows --display`) have them.
  bool letter_escapes = true;
};

class JsonWriter : public TableWriter {
 public:
  explicit JsonWriter(ByteSink& sink, JsonOptions options = {});

  void Begin(const CatalogTable& table, const std::vector<CString>& column_names) override;
  void Row(const RecordRow& row) override;
  bool End() override;

 private:
  void String(std::string_view utf8);

  OutputBuffer out_;
  JsonOptions options_;
  size_t columns_ = 0;
  bool first_row_ = true;
  void Mark(const RecordRow& row);

  std::string origins_;  // the "origins" entries, written after the rows
  std::string marks_;    // the "marks" entries, written last
  RowMark mark_;
  uint64_t row_index_ = 0;
  std::string scratch_;
};

// The names the "kind", "status" and "certainty" of an origin use.
std::string_view RowSourceName(RowSource source);
std::string_view RowStatusName(RowStatus status);
std::string_view RowCertaintyName(RowCertainty certainty);
