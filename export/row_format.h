// The text formats a table's rows are written in, and the one writer of each.
//
//   format   typed values (MakeTableWriter)         record list's texts (MakeDisplayWriter)
//   csv      CsvWriter, kCsvStyle                   CsvWriter, kDisplayCsvStyle
//   tsv      CsvWriter, kTsvStyle                   CsvWriter, kDisplayTsvStyle
//   json     JsonWriter                             JsonWriter, \u0008 and \u000c escapes
//   sql      SqlScriptWriter                        SqlScriptWriter (given DisplayTextTable)
//
// A display writer is handed rows whose every value is a UTF-8 text: what the
// record list shows of each cell (see DisplayTextRow).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "catalog/database_catalog.h"
#include "export/json_writer.h"
#include "export/output_buffer.h"
#include "export/table_writer.h"

enum class RowFormat { Csv, Tsv, Json, Sql };

// "csv", "tsv", "json" or "sql"; nothing for anything else.
std::optional<RowFormat> ParseRowFormat(std::string_view name);
// The file name extension of a format, without the dot.
const char* RowFormatExtension(RowFormat format);

// The writer of typed values in `format` onto `sink`; `json` applies to JSON only.
std::unique_ptr<TableWriter> MakeTableWriter(RowFormat format, ByteSink& sink,
                                             JsonOptions json = {});

// The writer of display texts in `format` onto `sink`.
std::unique_ptr<TableWriter> MakeDisplayWriter(RowFormat format, ByteSink& sink);

// The table the sql format of display texts creates: `table`'s name and column
// names, no column with a declared type or a key role (so that the engine keeps
// every text as it is), created by the plain statement. Its rows get new row ids.
CatalogTable DisplayTextTable(const CatalogTable& table);
