/*
 * Maps format names to the RowFormat enum, and each format to its file extension and to the writer
 * that renders it, either for typed values or for display texts. DisplayTextTable builds the
 * untyped table shape that the display SQL output creates.
 */
#include "export/row_format.h"

#include "export/csv_writer.h"
#include "export/output_schema.h"
#include "export/sql_script_writer.h"

std::optional<RowFormat> ParseRowFormat(std::string_view name) {
  if (name == "csv") return RowFormat::Csv;
  if (name == "tsv") return RowFormat::Tsv;
  if (name == "json") return RowFormat::Json;
  if (name == "sql") return RowFormat::Sql;
  return std::nullopt;
}

// Csv breaks out of the switch to the shared return below, so any value that matches no case also
// gets "csv".
const char* RowFormatExtension(RowFormat format) {
  switch (format) {
    case RowFormat::Tsv: return "tsv";
    case RowFormat::Json: return "json";
    case RowFormat::Sql: return "sql";
    case RowFormat::Csv: break;
  }
  return "csv";
}

std::unique_ptr<TableWriter> MakeTableWriter(RowFormat format, ByteSink& sink, JsonOptions json) {
  switch (format) {
    case RowFormat::Tsv: return std::make_unique<CsvWriter>(sink, kTsvStyle);
    case RowFormat::Json: return std::make_unique<JsonWriter>(sink, json);
    case RowFormat::Sql: return std::make_unique<SqlScriptWriter>(sink);
    case RowFormat::Csv: break;
  }
  return std::make_unique<CsvWriter>(sink, kCsvStyle);
}

// Unlike MakeTableWriter, Sql is the fallback here, so any value that matches no case gets the SQL
// script writer.
std::unique_ptr<TableWriter> MakeDisplayWriter(RowFormat format, ByteSink& sink) {
  switch (format) {
    case RowFormat::Csv: return std::make_unique<CsvWriter>(sink, kDisplayCsvStyle);
    case RowFormat::Tsv: return std::make_unique<CsvWriter>(sink, kDisplayTsvStyle);
    case RowFormat::Json: {
      JsonOptions options;
      options.letter_escapes = false;
      return std::make_unique<JsonWriter>(sink, options);
    }
    case RowFormat::Sql: break;
  }
  return std::make_unique<SqlScriptWriter>(sink);
}

// Each column keeps only its name, with every other field left at its default. So the plain
// statement declares no type and no key for it.
CatalogTable DisplayTextTable(const CatalogTable& table) {
  CatalogTable texts;
  texts.name = texts.name_as_written = table.name;
  for (const CatalogColumn& column : table.columns) {
    CatalogColumn plain;
    plain.name = plain.name_as_written = column.name;
    texts.columns.push_back(plain);
  }
  // PlainCreateStatement works in UTF-8 and is handed the name in UTF-8; its statement is
  // converted back because the table holds its texts in UTF-16.
  texts.statement = platform::Utf8ToUtf16(
      outputschema::PlainCreateStatement(texts, platform::Utf16ToUtf8(table.name)));
  return texts;
}
