// A statement of the query pane as the controller's work: it waits for a running
// load or parse, they wait for it, Stop ends it even while it loads a table, and
// the next statement runs as usual.
#include <memory>

#include "tests/support/controller_harness.h"
#include "viewer/query_runner.h"

namespace {

using namespace testing_support;

constexpr char16_t kWait[] = u"Please wait for the running process.";

class QueryWorkTest : public ::testing::Test, public StandInSession {
 protected:
  void SetUp() override {
    OpenFile();
    InstallStandIn().SetTables({u"t+a~b~#2"});
    table_ = AddObject(kTablesGroup, u"t", 0);
  }

  QueryStart Start(const std::string& sql) {
    rows_ = std::make_shared<QueryRows>(QueryRunner::kMaxRows);
    return runner_.Start(sql, rows_);
  }
  QueryEnd Finished() {
    EXPECT_TRUE(WaitUntilIdle(controller_));
    std::optional<QueryEnd> end = runner_.TakeFinished();
    EXPECT_TRUE(end.has_value());
    return end.value_or(QueryEnd{});
  }

  TreeItem table_ = kNoTreeItem;
  QueryRunner runner_{controller_, host_};
  std::shared_ptr<QueryRows> rows_;
};

TEST_F(QueryWorkTest, AStatementAndTheOtherWorkWaitForEachOther) {
  // A load holds: the statement is refused without a word from the window.
  Gate load;
  parser_->rows_to_deliver = 1'000'000;
  parser_->first_row_gate = &load;
  host_.SelectTreeItem(table_);
  ASSERT_EQ(controller_.Load(table_), 1);
  ASSERT_TRUE(load.WaitReached());
  const size_t messages = host_.Messages().size();
  EXPECT_EQ(Start("SELECT 1"), QueryStart::Busy);
  EXPECT_EQ(host_.Messages().size(), messages);
  host_.Session().StopRequested.store(true);
  load.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  // The statement holds in the load of its table: the window's work waits for it.
  Gate query;
  parser_->first_row_gate = &query;
  ASSERT_EQ(Start("SELECT count(*) FROM t"), QueryStart::Started);
  ASSERT_TRUE(query.WaitReached());
  EXPECT_TRUE(runner_.Running());
  EXPECT_TRUE(controller_.StopEnabled());
  EXPECT_EQ(Start("SELECT 1"), QueryStart::Busy);
  host_.SelectTreeItem(table_);
  EXPECT_EQ(controller_.Load(table_), 0);
  controller_.Open();
  ASSERT_FALSE(host_.Messages().empty());
  EXPECT_EQ(host_.Messages().back().request.text, kWait);

  runner_.Stop();
  query.Open();
  const QueryEnd stopped = Finished();
  EXPECT_EQ(stopped.result.outcome, QueryOutcome::Stopped);
  EXPECT_EQ(stopped.result.message, "The query was stopped.");
  EXPECT_FALSE(controller_.StopEnabled());

  // The next statement loads the table afresh and answers.
  parser_->first_row_gate = nullptr;
  parser_->rows_to_deliver = 3;
  ASSERT_EQ(Start("SELECT count(*) FROM t"), QueryStart::Started);
  const QueryEnd done = Finished();
  ASSERT_EQ(done.result.outcome, QueryOutcome::Done) << done.result.message;
  const std::vector<RecordRow> rows = rows_->TakeRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].At(0).type, ValueType::Integer);
  EXPECT_EQ(rows[0].At(0).integer, 3);
  EXPECT_FALSE(host_.Session().StopRequested.load());
}

TEST(QueryWork, NeedsAFileRead) {
  RecordingHost host;
  FileSettings settings;
  SessionController controller(host, settings);
  QueryRunner runner(controller, host);
  EXPECT_EQ(runner.Start("SELECT 1", std::make_shared<QueryRows>(10)), QueryStart::NoFile);
}

TEST(QueryWork, RowsPastTheLimitAreNotKept) {
  QueryRows rows(2);
  RecordRow row;
  row.AddInteger(1);
  for (int i = 0; i < 3; ++i) rows.Row(row);
  EXPECT_TRUE(rows.Full());
  EXPECT_EQ(rows.Kept(), 2u);
  EXPECT_EQ(rows.TakeRows().size(), 2u);
  EXPECT_TRUE(rows.TakeRows().empty());
}

}  // namespace
