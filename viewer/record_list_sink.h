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
