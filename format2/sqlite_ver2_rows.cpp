// LoadRows of the format 2.1 parser.
#include <algorithm>

#include "catalog/text_decoding.h"
#include "format2/sqlite_ver2.h"
#include "format2/v2_record.h"
#include "format2/v2_tree_walk.h"

void sqlite_ver2::LoadRows(const CString&, uint32_t root_page, int32_t column_count,
                           const char16_t* table_name, int32_t key_marker) {
  Host* host = main_window;
  if (host == nullptr || host->StopRequested()) return;
  const V2File file = V2File::OfSession(*host);

  // The outermost call of a load counts the rows first, for the log and the
  // progress range.
  int64_t count = 0;
  if (load_row_counter == 0 && v2_rows_flag == 0) {
    count = CountRows(file, root_page);
    host->AppendLogLine(u"Table " + CString(table_name != nullptr ? table_name : u"") + u"have" +
                        platform::ToDecimal(static_cast<int32_t>(count)) + u" entry");
    load_row_counter = 1;
    host->SetProgressRange(static_cast<uint64_t>(count));
  }

  // On a stop the bar is filled from the root's level only, as each level of a
  // recursive walk would report it on its way out.
  auto report_stop = [&](int depth) {
    host->SetProgressPosition(depth == 0 ? static_cast<uint64_t>(count) : 0);
  };
  V2TreeWalk walk(file, [&](uint32_t page) { return PageHeaderOf(file, page); });
  walk.RowOrder(
      root_page,
      [&](uint32_t, const uint8_t* page_bytes, const std::vector<V2Cell>& cells, int depth) {
        for (const V2Cell& cell : cells) {
          v2_cell_header = cell.header;
          const int64_t declared = std::max<int64_t>(v2::DataSize(cell.header), 0);
          DeliverRow(file.ReadPayload(page_bytes, cell), static_cast<uint64_t>(declared),
                     column_count, key_marker);
          host->SetProgressPosition(static_cast<uint64_t>(load_row_counter++));
          if (host->StopRequested()) {
            report_stop(depth);
            return false;
          }
        }
        return true;
      },
      [&](int depth) {
        if (!host->StopRequested()) return true;
        report_stop(depth);
        return false;
      });
}

int64_t sqlite_ver2::CountRows(const V2File& file, uint32_t root_page) const {
  int64_t count = 0;
  V2TreeWalk walk(file, [&](uint32_t page) { return PageHeaderOf(file, page); });
  walk.RowOrder(
      root_page,
      [&](uint32_t, const uint8_t*, const std::vector<V2Cell>& cells, int) {
        count += static_cast<int64_t>(cells.size());
        return true;
      },
      [](int) { return true; });
  return count;
}

// Field by field into the record list: field 0 opens a row at position 1, every
// later field fills its cell. A NULL in the key column shows the row number.
void sqlite_ver2::DeliverRow(const V2Payload& payload, uint64_t declared_size,
                             int32_t column_count, int32_t key_marker) {
  const V2Record record(payload.data, declared_size);
  int64_t row = 0;
  for (int32_t column = 0; column < column_count; ++column) {
    CString text;
    if (const auto field = record.Field(static_cast<uint32_t>(column)))
      text = Utf8ToDisplayText(*field);
    else if (int64_t{column} + 10 == key_marker)
      text = platform::ToDecimal(v2::RowNumberOfKey(payload.key.data()));
    else
      text = u"NULL";
    if (column == 0)
      row = main_window->InsertRow(1, text);
    else
      main_window->SetCell(row, column, text);
  }
}
