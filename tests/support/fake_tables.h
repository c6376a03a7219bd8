// Tables held in memory behind the query database's source interface, for tests of
// what works over any source (queries, search) without a file.
#pragma once

#include <cstdint>
#include <vector>

#include "session/query_database.h"

namespace testing_support {

struct FakeTable {
  QueryTable shape;
  std::vector<RecordRow> rows;
  int loads = 0;  // how often its rows were sent
};

class FakeTables final : public QueryTableSource {
 public:
  std::vector<FakeTable> tables;
  size_t live = SIZE_MAX;  // the first `live` tables are the live ones
  int all_listings = 0;

  std::vector<QueryTable> Tables(ReadMonitor&, TableSet which) override {
    if (which == TableSet::All) ++all_listings;
    std::vector<QueryTable> out;
    for (const FakeTable& table : tables)
      if (which == TableSet::All || out.size() < live) out.push_back(table.shape);
    return out;
  }
  void SendRows(size_t index, ReadMonitor&, RowSink& sink) override {
    ++tables[index].loads;
    for (const RecordRow& row : tables[index].rows) sink.Accept(row);
  }
};

}  // namespace testing_support
