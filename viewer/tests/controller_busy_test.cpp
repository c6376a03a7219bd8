// The busy rules: what every command does while a worker runs, before and after a
// Stop; Stop itself; and a new operation racing a stopped worker.
#include <algorithm>

#include "tests/support/controller_harness.h"

namespace {

using namespace testing_support;

constexpr char16_t kWait[] = u"Please wait for the running process.";
constexpr char16_t kStopFirst[] = u"Please stop the running process to continue the process.";
constexpr char16_t kStopBeforeClose[] = u"Please stop the running process to close the application.";
constexpr char16_t kConfirmStop[] = u"Are you sure to stop the running process?";

// An opened file with the stand-in parser and one table in the tree.
class BusyTest : public ::testing::Test, public StandInSession {
 protected:
  void SetUp() override {
    OpenFile();
    InstallTable();
  }

  void InstallTable() {
    InstallStandIn().SetTables({u"t+a~b~#2"});
    table_ = AddObject(kTablesGroup, u"t", 0);
  }

  // Starts a load of the table that holds after its first row.
  void StartHeldLoad(Gate& gate) {
    parser_->rows_to_deliver = 1'000'000;
    parser_->first_row_gate = &gate;
    host_.SelectTreeItem(table_);
    ASSERT_EQ(controller_.Load(table_), 1);
    ASSERT_TRUE(gate.WaitReached());
  }

  // Starts an Open of the same file that holds before Parse.
  void StartHeldParse(Gate& gate) {
    host_.HoldAtLogLine(u" File is Parsing ", &gate);
    host_.ScriptFileDialog(settings_, true);
    controller_.Open();
    ASSERT_TRUE(gate.WaitReached());
  }

  size_t CountMessages(std::u16string_view text) const {
    const auto messages = host_.Messages();
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                              [&](const auto& m) { return m.request.text == text; }));
  }

  TreeItem table_ = kNoTreeItem;
};

// --- refusals ------------------------------------------------------------------------

enum class Worker { Parse, Load };
void PrintTo(Worker w, std::ostream* os) { *os << (w == Worker::Parse ? "Parse" : "Load"); }

struct Command {
  const char* name;
  std::u16string refusal;
  // Runs the command; returns what it returned (Load, Close) or 0.
  std::function<int(SessionController&, RecordingHost&, TreeItem other)> run;
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const Command kCommands[] = {
    {"Open", kWait,
     [](SessionController& c, RecordingHost&, TreeItem) {
       c.Open();
       return 0;
     }},
    {"Load", kWait,
     [](SessionController& c, RecordingHost& h, TreeItem other) {
       h.SelectTreeItem(other);
       return c.Load(other);
     }},
    {"Help", kStopFirst, [](SessionController& c, RecordingHost&, TreeItem) { c.Help(); return 0; }},
    {"About", kStopFirst, [](SessionController& c, RecordingHost&, TreeItem) { c.About(); return 0; }},
    {"Upgrade", kStopFirst,
     [](SessionController& c, RecordingHost&, TreeItem) { c.Upgrade(); return 0; }},
    {"Close", kStopBeforeClose,
     [](SessionController& c, RecordingHost&, TreeItem) {
       return c.Close([] { return CString(u"never"); }) ? 1 : 0;
     }},
};

class RefusalTest : public BusyTest,
                    public ::testing::WithParamInterface<std::tuple<Command, Worker, bool>> {};

TEST_P(RefusalTest, RefusesWithoutTouchingTheRunningWork) {
  const auto& [command, worker, stopped_first] = GetParam();
  Gate gate;
  if (worker == Worker::Load) {
    ASSERT_NO_FATAL_FAILURE(StartHeldLoad(gate));
  } else {
    ASSERT_NO_FATAL_FAILURE(StartHeldParse(gate));
  }
  const TreeItem last_loaded = host_.Session().LastLoadedItem;
  const sqlite_base* parser = host_.Session().Parser.get();
  const auto tree = host_.TopLevelItems();
  EXPECT_TRUE(controller_.StopEnabled());
  if (stopped_first) {
    controller_.Stop();
    // Stop is disabled at once, though the worker has not ended yet.
    EXPECT_FALSE(controller_.StopEnabled());
  }
  const TreeItem other = host_.Session().GroupItems[kIndexesGroup];
  const size_t messages = host_.Messages().size();
  const size_t transcript = host_.Transcript().size();
  const bool is_load = std::string(command.name) == "Load";

  EXPECT_EQ(command.run(controller_, host_, other), 0);

  // One box with the command's refusal; nothing else happened.
  const auto all = host_.Messages();
  ASSERT_EQ(all.size(), messages + 1);
  EXPECT_EQ(all.back().request.text, command.refusal);
  EXPECT_EQ(all.back().request.caption, kAppCaption);
  EXPECT_EQ(all.back().request.icon, MessageIcon::Information);
  EXPECT_EQ(all.back().request.buttons, MessageButtons::Ok);
  const auto lines = host_.Transcript();
  const std::vector<std::string> since(lines.begin() + static_cast<std::ptrdiff_t>(transcript), lines.end());
  std::vector<std::string> expected;
  if (is_load) expected.push_back("ReselectTreeItem " + std::to_string(last_loaded));
  expected.push_back("Message window [Quorlex v18.0] (information, ok) " + U8(command.refusal));
  EXPECT_EQ(since, expected);
  if (is_load) EXPECT_EQ(host_.SelectedTreeItem(), last_loaded);  // the click's selection undone
  EXPECT_EQ(host_.Session().Parser.get(), parser);
  EXPECT_EQ(host_.TopLevelItems(), tree);

  if (worker == Worker::Load) parser_->rows_to_deliver = 2;  // the worker is held: no race
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));
  EXPECT_EQ(StandInParser::Overtaken().load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    WhileBusy, RefusalTest,
    ::testing::Combine(::testing::ValuesIn(kCommands), ::testing::Values(Worker::Parse, Worker::Load),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Worker::Parse ? "DuringParse" : "DuringLoad") +
             (std::get<2>(info.param) ? "AfterStop" : "");
    });

TEST_F(BusyTest, IdleShellCommandsOpenTheirPages) {
  controller_.Help();
  controller_.Upgrade();
  controller_.About();
  EXPECT_EQ(host_.OpenedPages(), (std::vector<CString>{u"https://www.example.com/quorlex",
                                                       u"https://www.example.com/quorlex/buy"}));
  EXPECT_EQ(host_.AboutBoxShown(), 1);
  EXPECT_FALSE(controller_.StopEnabled());
}

// --- Stop ----------------------------------------------------------------------------

TEST_F(BusyTest, StopWhileIdleDoesNothing) {
  const size_t transcript = host_.Transcript().size();
  controller_.Stop();
  EXPECT_EQ(host_.Transcript().size(), transcript);
  EXPECT_FALSE(host_.Session().StopRequested.load());
}

TEST_F(BusyTest, StopAnsweredNoLetsTheLoadFinish) {
  Gate gate;
  ASSERT_NO_FATAL_FAILURE(StartHeldLoad(gate));
  parser_->rows_to_deliver = 5;  // read by the worker only after the gate
  host_.QueueAnswer(MessageAnswer::No);

  controller_.Stop();

  EXPECT_TRUE(controller_.StopEnabled());
  EXPECT_FALSE(host_.Session().StopRequested.load());
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));
  EXPECT_EQ(host_.RowCount(), 5);
  EXPECT_EQ(host_.Caption(), u"t[5]");
}

TEST_F(BusyTest, StopDuringALoadKeepsTheRowsSoFar) {
  Gate gate;
  ASSERT_NO_FATAL_FAILURE(StartHeldLoad(gate));
  const size_t lines = host_.LogLines().size();

  controller_.Stop();

  const auto messages = host_.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().request.text, kConfirmStop);
  EXPECT_EQ(messages.back().request.icon, MessageIcon::Information);
  EXPECT_EQ(messages.back().request.buttons, MessageButtons::YesNo);
  EXPECT_EQ(controller_.process().Busy.load(), 0);
  EXPECT_TRUE(host_.Session().StopRequested.load());
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));
  EXPECT_EQ(host_.RowCount(), 1);
  EXPECT_EQ(host_.Caption(), u"t[1]");
  EXPECT_EQ(host_.LogLines().size(), lines + 1);
  EXPECT_EQ(host_.LogLines().back(), u"Scanning process completed for folder: t");
  EXPECT_FALSE(host_.Session().StopRequested.load());
  EXPECT_FALSE(host_.ProgressVisible());
}

TEST_F(BusyTest, StopDuringAParseIsConsumedByTheNextLoad) {
  Gate gate;
  ASSERT_NO_FATAL_FAILURE(StartHeldParse(gate));
  controller_.Stop();
  EXPECT_EQ(controller_.process().Busy.load(), 0);
  gate.Open();
  ASSERT_TRUE(WaitUntilIdle(controller_));

  // The parse ran to its end and said so; the request is still pending.
  EXPECT_EQ(host_.Messages().back().request.text,
            u"Scanning process for selected file has been completed successfully.");
  EXPECT_TRUE(host_.Session().StopRequested.load());

  InstallTable();
  parser_->rows_to_deliver = 3;
  ASSERT_EQ(ClickAndWait(host_, controller_, table_), 1);
  EXPECT_EQ(host_.RowCount(), 0);
  EXPECT_EQ(host_.Caption(), u"t");
  EXPECT_FALSE(host_.Session().StopRequested.load());

  ASSERT_EQ(ClickAndWait(host_, controller_, table_), 1);
  EXPECT_EQ(host_.RowCount(), 3);
  EXPECT_EQ(host_.Caption(), u"t[3]");
}

// --- a new operation racing a stopped worker ------------------------------------------

// Stop, then at once an Open or a click, repeated until the controller takes it:
// each attempt either meets the busy refusal or starts after the stopped worker has
// ended. A controller that let it start earlier would free or reuse the parser under
// the running load (seen by the stand-in, and by AddressSanitizer or
// ThreadSanitizer builds).
TEST_F(BusyTest, NewWorkNeverOvertakesAStoppedWorker) {
  host_.TranscribeRows(false);
  const int kRounds = 150;
  size_t refusals = 0;
  for (int round = 0; round < kRounds; ++round) {
    parser_->rows_to_deliver = 1'000'000;
    parser_->first_row_gate = nullptr;
    host_.SelectTreeItem(table_);
    ASSERT_EQ(controller_.Load(table_), 1);
    // Let the load get to a different point every round, LoadRows included.
    if (round % 3 != 0) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50 * (round % 7));
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    controller_.Stop();

    const bool open = round % 2 == 0;
    host_.ScriptFileDialog(settings_, true);
    for (int attempt = 0;; ++attempt) {
      const size_t before = CountMessages(kWait);
      if (open) {
        controller_.Open();
      } else {
        host_.SelectTreeItem(table_);
        controller_.Load(table_);
      }
      if (CountMessages(kWait) == before) break;  // taken
      ++refusals;
      ASSERT_LT(attempt, 1'000'000);
    }
    // Let whatever started end, then set the stage again.
    controller_.Stop();
    ASSERT_TRUE(WaitUntilIdle(controller_));
    if (open) InstallTable();
    ASSERT_EQ(StandInParser::Overtaken().load(), 0) << "round " << round;
  }
  // The race was met: some attempts came while a stopped worker was still running.
  EXPECT_GT(refusals, 0u);
  RecordProperty("refusals", static_cast<int>(refusals));
}

}  // namespace
