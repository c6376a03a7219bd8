// Rows into the record list: each row inserted at position 1 with its first
// column's display text, then every other column's cell set, as the list has always
// received them. The display texts are made in one place (display_text.h).
#pragma once

#include <cstdint>

#include "catalog/read_monitor.h"
#include "platform/cstring.h"
#include "viewer/host.h"

class RecordListSink final : public RowSink {
 public:
  RecordListSink(Host& host, int32_t column_count) : host_(host), column_count_(column_count) {}

  void Accept(const RecordRow& row) override;

 private:
  Host& host_;
  int32_t column_count_;
  CString text_;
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
