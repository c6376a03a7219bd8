/*
 * Passes each row to the host's AppendRecord, but only when column_count_ and CellsToFill(row,
 * column_count_) are both positive.
 */
#include "viewer/record_list_sink.h"

void RecordListSink::Accept(const RecordRow& row) {
  if (column_count_ <= 0 || CellsToFill(row, column_count_) <= 0) return;
  host_.AppendRecord(row, column_count_);
}
