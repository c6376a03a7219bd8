/*
 * Gives Host its default record-list filling: a record's display texts go through InsertRow and
 * SetCell, and a recovered set is streamed through a sink that pads each row and adds its origin
 * as one more cell.
 */
#include "viewer/host.h"

#include <algorithm>

#include "catalog/recovered_data.h"
#include "export/display_text.h"
#include "session/recovered_tables.h"

int32_t CellsToFill(const RecordRow& row, int32_t columns) {
  if (columns <= 0) return 0;
  const bool ended_early = !row.complete || (!row.values.empty() && row.values.back().cut_short);
  // Example: a complete row with 2 values in 5 columns fills 5 cells; a row cut short with 2
  // values fills 2, and one with 7 values fills 5.
  return ended_early ? static_cast<int32_t>(std::min<size_t>(row.values.size(), static_cast<size_t>(columns)))
                     : columns;
}

void Host::AppendRecord(const RecordRow& row, int32_t columns) {
  const int32_t filled = CellsToFill(row, columns);
  CString text;
  int64_t at = 0;
  for (int32_t column = 0; column < filled; ++column) {
    text.clear();
    AppendDisplayText(row, static_cast<size_t>(column), text);
    // The first cell inserts the row at position 1, and the index the list returns places the
    // other cells.
    if (column == 0)
      at = InsertRow(1, text);
    else
      SetCell(at, column, text);
  }
}

namespace {

// A recovered row as the record list shows it: its values padded to the set's
// columns, then its origin as one more text.
class ListRowsWithOrigin final : public RowSink {
 public:
  ListRowsWithOrigin(Host& host, int32_t columns) : host_(host), columns_(columns) {}

  void Accept(const RecordRow& row) override {
    PadRecoveredRow(row, static_cast<size_t>(columns_), row_);
    row_.AddBytes(ValueType::Text, OriginBytes(row));
    host_.AppendRecord(row_, columns_ + 1);
  }

 private:
  Host& host_;
  int32_t columns_;
  RecordRow row_;
};

}  // namespace

void Host::ShowRecoveredRows(std::shared_ptr<const RecoveredSet> set, int32_t columns) {
  if (set == nullptr || columns < 0) return;
  ListRowsWithOrigin rows(*this, columns);
  SendRecoveredRows(*set, rows);
}
