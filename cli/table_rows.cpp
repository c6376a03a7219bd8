#include "cli/table_rows.h"

#include <algorithm>
#include <memory>

#include "export/csv_writer.h"
#include "export/json_writer.h"
#include "export/output_buffer.h"
#include "export/sql_script_writer.h"
#include "export/display_text.h"
#include "session/catalog_texts.h"

namespace {

class TypedRows final : public RowSink {
 public:
  explicit TypedRows(TableWriter& writer) : writer_(writer) {}
  void Accept(const RecordRow& row) override {
    writer_.Row(row);
    ++rows_;
  }
  int64_t rows() const { return rows_; }

 private:
  TableWriter& writer_;
  int64_t rows_ = 0;
};

// The record list's cells of each row (viewer/record_list_sink.h's rule): a record
// that ended early fills only the cells it has, the others stay empty.
class DisplayRows final : public RowSink {
 public:
  DisplayRows(DisplayRowWriter& writer, size_t columns)
      : writer_(writer), cells_(std::max<size_t>(columns, 1)), columns_(columns) {}

  void Accept(const RecordRow& row) override {
    if (columns_ == 0) return;
    const bool ended_early = !row.complete || (!row.values.empty() && row.values.back().cut_short);
    const size_t filled = ended_early ? std::min(row.values.size(), columns_) : columns_;
    for (size_t column = 0; column < cells_.size(); ++column) {
      CString& cell = cells_[column];
      cell.clear();
      if (column < filled) AppendDisplayText(row, column, cell);
    }
    writer_.Row(cells_);
    ++rows_;
  }
  int64_t rows() const { return rows_; }

 private:
  DisplayRowWriter& writer_;
  std::vector<CString> cells_;  // kept from row to row: no allocation per cell
  size_t columns_;
  int64_t rows_ = 0;
};

std::unique_ptr<TableWriter> MakeTypedWriter(RowFormat format, ByteSink& sink) {
  switch (format) {
    case RowFormat::Tsv: return std::make_unique<CsvWriter>(sink, kTsvStyle);
    case RowFormat::Json: return std::make_unique<JsonWriter>(sink);
    case RowFormat::Sql: return std::make_unique<SqlScriptWriter>(sink);
    case RowFormat::Csv: break;
  }
  return std::make_unique<CsvWriter>(sink, kCsvStyle);
}

TableRowsResult WriteTyped(DatabaseSession& database, const CatalogTable& table,
                           ConsoleMonitor& monitor, RowFormat format, std::FILE* out) {
  FileByteSink sink(out);
  const std::unique_ptr<TableWriter> writer = MakeTypedWriter(format, sink);
  writer->Begin(table, ColumnNamesOf(table));
  TypedRows rows(*writer);
  database.LoadRows(table, monitor, rows);
  const bool ok = writer->End();
  return {rows.rows(), ok};
}

TableRowsResult WriteDisplay(DatabaseSession& database, const CatalogTable& table,
                             ConsoleMonitor& monitor, RowFormat format, std::FILE* out) {
  const std::unique_ptr<DisplayRowWriter> writer = MakeRowWriter(format, out, table);
  std::vector<CString> headings;
  for (size_t column = 0; column < table.columns.size(); ++column)
    headings.push_back(ColumnHeading(table, column));
  writer->Begin(headings);
  DisplayRows rows(*writer, table.columns.size());
  database.LoadRows(table, monitor, rows);
  writer->End();
  return {rows.rows(), writer->ok()};
}

}  // namespace

TableRowsResult WriteRecoveredRows(const CatalogTable& table, const RecoveredSet& set,
                                   const RowOutput& output, std::FILE* out) {
  if (output.display) {
    const std::unique_ptr<DisplayRowWriter> writer = MakeRowWriter(output.format, out, table);
    std::vector<CString> headings;
    for (size_t column = 0; column < table.columns.size(); ++column)
      headings.push_back(ColumnHeading(table, column));
    writer->Begin(headings);
    DisplayRows rows(*writer, table.columns.size());
    SendRecoveredRows(set, rows);
    writer->End();
    return {rows.rows(), writer->ok()};
  }
  FileByteSink sink(out);
  std::unique_ptr<TableWriter> writer;
  if (output.format == RowFormat::Json)
    writer = std::make_unique<JsonWriter>(sink, JsonOptions{true});
  else
    writer = MakeTypedWriter(output.format, sink);
  writer->Begin(table, ColumnNamesOf(table));
  TypedRows rows(*writer);
  SendRecoveredRows(set, rows);
  const bool ok = writer->End();
  return {rows.rows(), ok};
}

TableRowsResult WriteTableRows(DatabaseSession& database, const CatalogTable& table,
                               ConsoleMonitor& monitor, const RowOutput& output, std::FILE* out) {
  monitor.BeginOperation();
  const TableRowsResult result =
      output.display ? WriteDisplay(database, table, monitor, output.format, out)
                     : WriteTyped(database, table, monitor, output.format, out);
  monitor.progress().Clear();
  return result;
}
