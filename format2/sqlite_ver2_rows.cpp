// LoadRows of the format 2.1 parser.
#include <algorithm>

#include "format2/sqlite_ver2.h"
#include "format2/v2_record.h"
#include "format2/v2_tree_walk.h"

void sqlite_ver2::LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) {
  ReadMonitor* host = &context.monitor;
  // A stop already requested returns before counting, so no note, range or position is reported.
  if (host->StopRequested()) return;
  const V2File file(&context.source, context.signature_offset);
  const uint32_t root_page = table.root_page;

  // The rows are counted first, for the log and the progress range.
  const int64_t count = CountRows(file, root_page);
  host->Note(u"Table " + table.name_as_written + u"have" +
             platform::ToDecimal(static_cast<int32_t>(count)) + u" entry");
  // The range equals the number of cells that the counting walk reached. Positions then run 1 to
  // count in walk order.
  host->SetProgressRange(static_cast<uint64_t>(count));
  int64_t position = 1;

  // On a stop the bar is filled from the root's level only, as each level of a
  // recursive walk would report it on its way out.
  auto report_stop = [&](int depth) {
    host->SetProgressPosition(depth == 0 ? static_cast<uint64_t>(count) : 0);
  };
  V2TreeWalk walk(file, [&](uint32_t page) { return PageHeaderOf(file, page); });
  // Page and cell offset are set again for each cell. The reset clears whatever else an earlier
  // load left in origin.
  row_.origin = {};
  walk.RowOrder(
      root_page,
      [&](uint32_t page, const uint8_t* page_bytes, const std::vector<V2Cell>& cells, int depth) {
        for (const V2Cell& cell : cells) {
          row_.origin.page = page;
          row_.origin.cell_offset = cell.offset;
          // A negative declared size is clamped to 0 before it becomes unsigned.
          const int64_t declared = std::max<int64_t>(v2::DataSize(cell.header), 0);
          DeliverRow(file.ReadPayload(page_bytes, cell), static_cast<uint64_t>(declared), table,
                     sink);
          // The position is reported after delivery, so the first row reports 1.
          host->SetProgressPosition(static_cast<uint64_t>(position++));
          // Stopping after the first row of a 9-row tree gives positions {1, 9}: the row's 1, then
          // report_stop at depth 0 gives the count.
          if (host->StopRequested()) {
            report_stop(depth);
            return false;
          }
        }
        return true;
      },
      [&](int depth) {
        // Checked before each child page is entered, so a stop reads no further page.
        if (!host->StopRequested()) return true;
        report_stop(depth);
        return false;
      });
}

// Same walk as LoadRows but with no stop checks: the count is the number of cells on every page
// the walk reaches, and 0 when the root cannot be read.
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

void sqlite_ver2::DeliverRow(const V2Payload& payload, uint64_t declared_size,
                             const CatalogTable& table, RowSink& sink) {
  // The row number comes from the cell's key, and the record is read within the declared data
  // size. The table's column count and key column shape row_, which is reused for each row.
  FillV2Row(V2Record(payload.data, declared_size), v2::RowNumberOfKey(payload.key.data()),
            static_cast<uint32_t>(table.columns.size()), table.key_column, row_);
  sink.Accept(row_);
}
