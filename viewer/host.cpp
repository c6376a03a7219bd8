#include "viewer/host.h"

#include <algorithm>

#include "export/display_text.h"

int32_t CellsToFill(const RecordRow& row, int32_t columns) {
  if (columns <= 0) return 0;
  const bool ended_early = !row.complete || (!row.values.empty() && row.values.back().cut_short);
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
    if (column == 0)
      at = InsertRow(1, text);
    else
      SetCell(at, column, text);
  }
}
