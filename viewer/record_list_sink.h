// Rows into the record list: each record handed to the host's AppendRecord, which
// places it at position 1 and shows its display texts (display_text.h).
#pragma once

#include <cstdint>

#include "catalog/read_monitor.h"
#include "viewer/host.h"

class RecordListSink final : public RowSink {
 public:
  RecordListSink(Host& host, int32_t column_count) : host_(host), column_count_(column_count) {}

  void Accept(const RecordRow& row) override;

 private:
  Host& host_;
  int32_t column_count_;
};

// Recovered rows into the record list: as RecordListSink, every column filled (an
// absent value empty), then one more cell, after the table's columns, that says
// where the row was found and what is known of it (DescribeOrigin).
class RecoveredListSink final : public RowSink {
 public:
  RecoveredListSink(Host& host, int32_t column_count) : host_(host), column_count_(column_count) {}

  void Accept(const RecordRow& row) override;

 private:
  Host& host_;
  int32_t column_count_;
  CString text_;
};
