#include "cli/table_rows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_session.h"
#include "export/display_text.h"
#include "export/output_buffer.h"
#include "export/row_mark.h"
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

// The rows that are not sure, noted as they pass on to `next`, for formats that
// have no place for such marks: one line each on standard error once the rows are
// written, as `--help` documents it ("quorlex-cli: t1, row 5 (row id 40): uncertain values in
// name, note; incomplete, ..."; the row counted from 1 among the rows written).
class RowNotes final : public RowSink {
 public:
  RowNotes(RowSink& next, const CatalogTable& table) : next_(next), table_(table) {}

  void Accept(const RecordRow& row) override {
    ++position_;
    if (mark_.Read(row, table_.columns.size())) Note(row);
    next_.Accept(row);
  }

  void Print() const {
    for (const std::string& note : notes_) PrintError(note);
  }

 private:
  void Note(const RecordRow& row) {
    std::string note = platform::Utf16ToUtf8(table_.name) + ", row " + std::to_string(position_);
    if (row.has_row_id) note += " (row id " + std::to_string(row.row_id) + ")";
    note += ":";
    if (!mark_.uncertain.empty()) {
      note += " uncertain values in ";
      for (size_t i = 0; i < mark_.uncertain.size(); ++i)
        note += (i > 0 ? ", " : "") + platform::Utf16ToUtf8(table_.columns[mark_.uncertain[i]].name);
      if (mark_.incomplete) note += ";";
    }
    if (mark_.incomplete) note += " incomplete, its record could not be read to its end";
    notes_.push_back(std::move(note));
  }

  RowSink& next_;
  const CatalogTable& table_;
  RowMark mark_;
  uint64_t position_ = 0;
  std::vector<std::string> notes_;
};

// The record list's cells of each row (viewer/record_list_sink.h's rule), as a row
// of UTF-8 texts for a display writer: a record that ended early fills only the
// cells it has, the others stay empty.
class DisplayRows final : public RowSink {
 public:
  DisplayRows(TableWriter& writer, size_t columns) : writer_(writer), columns_(columns) {}

  void Accept(const RecordRow& row) override {
    if (columns_ == 0) return;
    const bool ended_early = !row.complete || (!row.values.empty() && row.values.back().cut_short);
    const size_t filled = ended_early ? std::min(row.values.size(), columns_) : columns_;
    texts_.Clear();
    // The marks of the row stay with its texts.
    texts_.complete = !ended_early;
    for (size_t column = 0; column < columns_; ++column) {
      cell_.clear();
      if (column < filled) AppendDisplayText(row, column, cell_);
      Value text{ValueType::Text};
      text.offset = texts_.bytes.size();
      platform::AppendUtf16ToUtf8(cell_, texts_.bytes);
      text.size = texts_.bytes.size() - text.offset;
      text.uncertain = row.At(column).uncertain;
      texts_.values.push_back(text);
    }
    writer_.Row(texts_);
    ++rows_;
  }
  int64_t rows() const { return rows_; }

 private:
  TableWriter& writer_;
  size_t columns_;
  // Kept from row to row: no allocation per row once they have grown.
  RecordRow texts_;
  CString cell_;
  int64_t rows_ = 0;
};

// Headings as the record list has them (the key column marked), except in the sql
// format, whose table takes the plain column names.
void BeginDisplay(TableWriter& writer, RowFormat format, const CatalogTable& table) {
  if (format == RowFormat::Sql) {
    const CatalogTable texts = DisplayTextTable(table);
    writer.Begin(texts, ColumnNamesOf(texts));
    return;
  }
  std::vector<CString> headings;
  for (size_t column = 0; column < table.columns.size(); ++column)
    headings.push_back(ColumnHeading(table, column));
  writer.Begin(table, headings);
}

// Hands the rows `send` gives to `rows`; formats other than JSON (which lists the
// marks itself) note the rows that are not sure on standard error.
template <typename Send>
void SendNoted(const CatalogTable& table, const RowOutput& output, RowSink& rows, Send& send) {
  if (output.format == RowFormat::Json) return send(rows);
  RowNotes notes(rows, table);
  send(notes);
  notes.Print();
}

// Writes the rows `send` hands to a RowSink, as typed values or as display texts.
template <typename Send>
TableRowsResult WriteRows(const CatalogTable& table, const RowOutput& output, JsonOptions json,
                          std::FILE* out, Send send) {
  FileByteSink sink(out);
  if (output.display) {
    const std::unique_ptr<TableWriter> writer = MakeDisplayWriter(output.format, sink);
    BeginDisplay(*writer, output.format, table);
    DisplayRows rows(*writer, table.columns.size());
    SendNoted(table, output, rows, send);
    const bool ok = writer->End();
    return {rows.rows(), ok};
  }
  const std::unique_ptr<TableWriter> writer = MakeTableWriter(output.format, sink, json);
  writer->Begin(table, ColumnNamesOf(table));
  TypedRows rows(*writer);
  SendNoted(table, output, rows, send);
  const bool ok = writer->End();
  return {rows.rows(), ok};
}

}  // namespace

TableRowsResult WriteRecoveredRows(const CatalogTable& table, const RecoveredSet& set,
                                   const RowOutput& output, std::FILE* out) {
  JsonOptions json;
  json.origins = true;
  return WriteRows(table, output, json, out, [&](RowSink& rows) { SendRecoveredRows(set, rows); });
}

TableRowsResult WriteTableRows(DatabaseSession& database, const CatalogTable& table,
                               ConsoleMonitor& monitor, const RowOutput& output, std::FILE* out) {
  monitor.BeginOperation();
  const TableRowsResult result = WriteRows(
      table, output, {}, out, [&](RowSink& rows) { database.LoadRows(table, monitor, rows); });
  monitor.progress().Clear();
  return result;
}
