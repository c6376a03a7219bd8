#include "viewer/record_list_sink.h"

#include <algorithm>

#include "catalog/recovered_data.h"
#include "export/display_text.h"

void RecordListSink::Accept(const RecordRow& row) {
  if (column_count_ <= 0 || CellsToFill(row, column_count_) <= 0) return;
  host_.AppendRecord(row, column_count_);
}

void RecoveredListSink::Accept(const RecordRow& row) {
  if (column_count_ < 0) return;
  int64_t at = 0;
  for (int32_t column = 0; column < column_count_; ++column) {
    text_.clear();
    AppendDisplayText(row, static_cast<size_t>(column), text_);
    if (column == 0)
      at = host_.InsertRow(1, text_);
    else
      host_.SetCell(at, column, text_);
  }
  const CString origin = DescribeOrigin(row);
  if (column_count_ == 0)
    host_.InsertRow(1, origin);
  else
    host_.SetCell(at, column_count_, origin);
}
