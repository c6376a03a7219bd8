// Tables held in memory behind the query database's source interface, for tests of
// what works over any source (queries, search) without a file.
#pragma once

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

  std::vector<QueryTable> Tables(ReadMonitor&) override {
    std::vector<QueryTable> out;
    for (const FakeTable& table : tables) out.push_back(table.shape);
    return out;
  }
  void SendRows(size_t index, ReadMonitor&, RowSink& sink) override {
    ++tables[index].loads;
    for (const RecordRow& row : tables[index].rows) sink.Accept(row);
  }
};

}  // namespace testing_support
