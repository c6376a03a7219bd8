// A row sink that keeps a copy of every row it is handed, in order.
#pragma once

#include <vector>

#include "catalog/read_monitor.h"

namespace testing_support {

class CollectRows final : public RowSink {
 public:
  explicit CollectRows(std::vector<RecordRow>& rows) : rows_(rows) {}
  void Accept(const RecordRow& row) override { rows_.push_back(row); }

 private:
  std::vector<RecordRow>& rows_;
};

}  // namespace testing_support
