/*
 * Builds the catalog that a recovered database is written from: the live tables unchanged, then
 * one plain table per recovered set, with two columns added at its end. The constructor appends to
 * sets_ in step with the tables it appends to catalog_, so Rows can find an added table's set by
 * position. A live table's rows go to the reader it is given. An added table's rows go through
 * RowsWithOrigin, which pads each recovered row to the set's columns and appends the row id and
 * origin.
 */
#include "session/recovered_tables.h"

#include <utility>

#include "export/output_schema.h"

namespace {

// A row as its added table takes it (see SendRowsWithOrigin).
class RowsWithOrigin final : public RowSink {
 public:
  RowsWithOrigin(RowSink& out, size_t columns) : out_(out), columns_(columns) {}

  // The row is rebuilt in the reused row_: padded values, then the row id or NULL, then the origin
  // text. Clearing has_row_id lets the engine number the row itself, so rows that repeat a row id
  // are all kept.
  void Accept(const RecordRow& row) override {
    PadRecoveredRow(row, columns_, row_);
    if (row.has_row_id)
      row_.AddInteger(row.row_id);
    else
      row_.AddNull();
    row_.AddBytes(ValueType::Text, OriginBytes(row));
    row_.has_row_id = false;
    out_.Accept(row_);
  }

 private:
  RowSink& out_;
  size_t columns_;
  RecordRow row_;
};

constexpr size_t kAddedColumns = 2;  // original_rowid, origin

}  // namespace

RecoveredTables::RecoveredTables(const DatabaseCatalog& live, const RecoveredData* found,
                                 SetsWritten written)
    : live_(live), catalog_(live) {
  if (found == nullptr) return;
  const auto is_live = [&live](const CString& name) {
    for (const CatalogTable& table : live.tables)
      if (table.name == name) return true;
    return false;
  };
  for (const RecoveredSet& set : found->tables) {
    // A set is kept only when some live table has exactly its name; lost-and-found and dropped
    // sets are then left out entirely.
    if (written == SetsWritten::OfTheseTables && !is_live(set.name)) continue;
    catalog_.tables.push_back(RecoveredTableOf(set, set.name + u"__recovered"));
    sets_.push_back(&set);
  }
  if (written == SetsWritten::OfTheseTables) return;
  for (const RecoveredSet& set : found->lost_and_found) {
    catalog_.tables.push_back(RecoveredTableOf(set, set.name));
    sets_.push_back(&set);
  }
  // A dropped table's rows: the table as its CREATE statement declared it.
  for (const RecoveredSet& set : found->dropped_tables) {
    catalog_.tables.push_back(RecoveredTableOf(set, set.name + u"__dropped"));
    sets_.push_back(&set);
  }
}

ReadRowsFn RecoveredTables::Rows(ReadRowsFn read_live) const {
  return [this, read_live = std::move(read_live)](const CatalogTable& table, RowSink& sink) {
    // The position comes from the address, so `table` must be an element of catalog_.tables itself
    // and not a copy; with 3 live tables, the element at index 4 reads sets_[1].
    const auto index = static_cast<size_t>(&table - catalog_.tables.data());
    const size_t live_tables = live_.tables.size();
    if (index < live_tables) {
      if (read_live) read_live(live_.tables[index], sink);
    } else if (index - live_tables < sets_.size() && table.columns.size() >= kAddedColumns) {
      SendRowsWithOrigin(*sets_[index - live_tables], table.columns.size() - kAddedColumns, sink);
    }
  };
}

CatalogTable RecoveredTableOf(const RecoveredSet& set, const CString& name) {
  CatalogTable table;
  table.name = table.name_as_written = name;
  for (CatalogColumn column : set.columns) {
    column.is_row_key = false;
    column.generated = GeneratedColumn::No;
    table.columns.push_back(std::move(column));
  }
  for (const auto& [column_name, type] :
       {std::pair{u"original_rowid", u"INTEGER"}, std::pair{u"origin", u"TEXT"}}) {
    CatalogColumn column;
    column.name = column.name_as_written = column_name;
    column.declared_type = type;
    column.affinity = AffinityOfDeclaredType(type);
    table.columns.push_back(std::move(column));
  }
  table.statement = platform::Utf8ToUtf16(
      outputschema::PlainCreateStatement(table, platform::Utf16ToUtf8(name)));
  return table;
}

void SendRowsWithOrigin(const RecoveredSet& set, size_t columns, RowSink& sink) {
  RowsWithOrigin rows(sink, columns);
  SendRecoveredRows(set, rows);
}

void PadRecoveredRow(const RecordRow& row, size_t columns, RecordRow& out) {
  out.Clear();
  out.row_id = row.row_id;
  out.has_row_id = row.has_row_id;
  out.origin = row.origin;
  out.encoding = row.encoding;
  for (size_t column = 0; column < columns; ++column) {
    const Value& value = row.At(column);
    if (value.type == ValueType::Text || value.type == ValueType::Blob)
      out.AddBytes(value.type, row.BytesOf(value), value.cut_short);
    else
      out.values.push_back(value);
  }
}

CatalogTable ShapeOfSet(const DatabaseCatalog& catalog, const RecoveredSet& set) {
  // A set whose table index is in range takes the catalog table's full shape; a negative or
  // out-of-range index falls back to the set's own name and columns.
  if (set.table >= 0 && static_cast<size_t>(set.table) < catalog.tables.size())
    return catalog.tables[static_cast<size_t>(set.table)];
  CatalogTable table;
  table.name = table.name_as_written = set.name;
  table.columns = set.columns;
  return table;
}
