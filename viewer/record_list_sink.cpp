#include "viewer/record_list_sink.h"

#include <algorithm>

#include "catalog/recovered_data.h"
#include "viewer/display_text.h"

void RecordListSink::Accept(const RecordRow& row) {
  if (column_count_ <= 0) return;
  // A record that ended early (abandoned, or a value cut short by its overflow
  // chain) fills only the cells it has; a short but whole record fills the others
  // with empty texts.
  const bool ended_early = !row.complete || (!row.values.empty() && row.values.back().cut_short);
  const int32_t filled =
      ended_early ? static_cast<int32_t>(std::min<size_t>(row.values.size(), column_count_))
                  : column_count_;
  int64_t at = 0;
  for (int32_t column = 0; column < filled; ++column) {
    text_.clear();
    AppendDisplayText(row, static_cast<size_t>(column), text_);
    if (column == 0)
      at = host_.InsertRow(1, text_);
    else
      host_.SetCell(at, column, text_);
  }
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
