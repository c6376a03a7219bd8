// Runs a reader's operations over a recording host the way the session steps do:
// the monitor that presents findings and notes to the host, the record list's sink,
// and the tree made from the parse. For tests of the readers that look at what the
// window would show.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/sqlite_base.h"
#include "tests/support/table_key.h"
#include "format2/sqlite_ver2.h"
#include "viewer/record_list_sink.h"
#include "tests/support/recording_host.h"
#include "viewer/schema_tree.h"
#include "viewer/view_read_monitor.h"

namespace testing_support {

inline ReadContext ContextOf(SessionState& session, ReadMonitor& monitor) {
  return ReadContext{*session.ByteSource, monitor, session.SignatureOffset, session.PageSize,
                     session.PageCount};
}

// Parse, then the tree, as the parse worker runs them.
inline ParseOutcome ParseInto(sqlite_base& parser, RecordingHost& host) {
  SessionState& session = host.Session();
  ViewReadMonitor monitor(host, nullptr);
  ReadContext context = ContextOf(session, monitor);
  const ParseOutcome outcome = parser.Parse(context);
  if (outcome == ParseOutcome::Read) {
    if (dynamic_cast<sqlite_ver2*>(&parser) != nullptr)
      ReportFormat2SchemaToTree(parser, host, session);
    else
      ReportSchemaToTree(parser, host, session);
  }
  return outcome;
}

// A table's rows into the host's record list, as the rows worker loads them.
inline void LoadInto(sqlite_base& parser, RecordingHost& host, const CatalogTable& table) {
  SessionState& session = host.Session();
  ViewReadMonitor monitor(host, &session.StopRequested);
  ReadContext context = ContextOf(session, monitor);
  RecordListSink sink(host, static_cast<int32_t>(table.columns.size()));
  parser.LoadRows(context, table, sink);
}

// A table of `columns` columns named c0, c1, ... at `root`; `key_column` -1 for none.
inline CatalogTable TableAt(uint32_t root, int32_t columns, int32_t key_column = -1) {
  CatalogTable table;
  table.name = table.name_as_written = u"t";
  table.root_page = root;
  table.key_column = key_column;
  for (int32_t i = 0; i < columns; ++i) {
    CatalogColumn column;
    column.name = column.name_as_written = u"c" + platform::ToDecimal(i);
    column.is_row_key = i == key_column;
    table.columns.push_back(column);
  }
  return table;
}

// The table a legacy key describes: its name, its columns (the "< P.K >" mark taken
// off and made the key column) and its root page.
inline CatalogTable TableFromKey(std::u16string_view key_text) {
  const TableKey key = ParseTableKey(key_text);
  CatalogTable table;
  table.name_as_written = key.table_name;
  table.name = EngineName(key.table_name);
  table.root_page = key.root_page;
  table.key_column = key.key_column;
  for (size_t i = 0; i < key.headings.size(); ++i) {
    CString name = key.headings[i];
    if (static_cast<int32_t>(i) == key.key_column && name.ends_with(kKeyColumnMark))
      name.resize(name.size() - kKeyColumnMark.size());
    CatalogColumn column;
    column.name = column.name_as_written = name;
    column.is_row_key = static_cast<int32_t>(i) == key.key_column;
    table.columns.push_back(column);
  }
  return table;
}

inline std::vector<CatalogTable> TablesFromKeys(const std::vector<CString>& keys) {
  std::vector<CatalogTable> tables;
  for (const CString& key : keys) tables.push_back(TableFromKey(key));
  return tables;
}

}  // namespace testing_support
