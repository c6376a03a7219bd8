#include "viewer/session_controller.h"

#include <string_view>

#include "viewer/web_addresses.h"

namespace {

constexpr std::u16string_view kWaitText = u"Please wait for the running process.";
constexpr std::u16string_view kStopFirstText =
    u"Please stop the running process to continue the process.";
constexpr std::u16string_view kStopBeforeCloseText =
    u"Please stop the running process to close the application.";
constexpr std::u16string_view kConfirmStopText = u"Are you sure to stop the running process?";
constexpr std::u16string_view kConfirmCloseText = u"Do you want to close the application?";
constexpr std::u16string_view kLogPathText = u"Log file path: ";
constexpr std::u16string_view kOpenFirstText = u"Please open a database file first.";

bool AskYesNo(View& view, std::u16string_view text, MessageIcon icon) {
  const MessageAnswer answer =
      view.ShowMessage({CString(text), kAppCaption, icon, MessageButtons::YesNo, false});
  return answer == MessageAnswer::Yes;
}

}  // namespace

SessionController::SessionController(View& view, FileSettings& settings)
    : view_(view), settings_(settings) {}

SessionController::~SessionController() {
  if (worker_.joinable()) {
    // A load ends at its next check; a parse runs to its end.
    view_.Session().StopRequested.store(true);
    worker_.join();
  }
}

bool SessionController::IsBusy() const {
  return process_.Busy.load() != 0 || worker_running_.load(std::memory_order_acquire);
}

bool SessionController::RefuseWhileBusy(const CString& text) {
  if (!IsBusy()) return false;
  view_.ShowWindowMessage(text);
  return true;
}

void SessionController::JoinFinishedWorker() {
  // Only called when worker_running_ is clear: the thread has left its step and
  // makes no further View call, so this join ends at once.
  if (worker_.joinable()) worker_.join();
}

void SessionController::StartWorker(std::function<void(View&, ProcessState&)> step) {
  JoinFinishedWorker();
  worker_running_.store(true, std::memory_order_release);
  worker_ = std::thread([this, step = std::move(step)] {
    try {
      step(view_, process_);
    } catch (...) {
      // The step has cleared Busy and hidden the bar on its way out; the process
      // goes on with whatever the worker had reached.
    }
    worker_running_.store(false, std::memory_order_release);
  });
}

void SessionController::Open() {
  if (RefuseWhileBusy(CString(kWaitText))) return;
  if (!view_.RunFileDialog(settings_)) return;
  // The dialog is modal; should anything have started meanwhile, the open file is
  // still in use and stays.
  if (RefuseWhileBusy(CString(kWaitText))) return;
  JoinFinishedWorker();
  PrepareOpen(view_, process_, settings_);
  ++opens_;
  StartWorker(&RunParseWorker);
}

int SessionController::Load(TreeItem item) {
  if (IsBusy()) {
    view_.ReselectTreeItem(view_.Session().LastLoadedItem);
    view_.ShowWindowMessage(CString(kWaitText));
    return 0;
  }
  PrepareLoad(view_, process_, item);
  StartWorker(&RunRowsWorker);
  return 1;
}

void SessionController::StartExport(std::optional<ExportJob> (*ask)(View&)) {
  if (RefuseWhileBusy(CString(kWaitText))) return;
  const std::optional<ExportJob> job = ask(view_);
  if (!job) return;
  // The dialog is modal; should anything have started meanwhile, it goes first.
  if (RefuseWhileBusy(CString(kWaitText))) return;
  PrepareExport(view_, process_, *job);
  StartWorker([job = *job](View& view, ProcessState& process) { RunExportWorker(view, process, job); });
}

void SessionController::SaveRecoveredDatabase() { StartExport(&AskForRecoveredDatabase); }

void SessionController::ExportTable() { StartExport(&AskForTableExport); }

bool SessionController::StartQuery(std::function<void(View&, ProcessState&)> step) {
  if (IsBusy()) return false;
  process_.Busy.store(1);
  StartWorker(std::move(step));
  return true;
}

bool SessionController::Search(std::shared_ptr<TableSearchRunner> search) {
  if (RefuseWhileBusy(CString(kWaitText))) return false;
  if (view_.Session().Parser == nullptr) {
    view_.ShowWindowMessage(CString(kOpenFirstText));
    return false;
  }
  search->Prepare(view_, process_);
  StartWorker([search = std::move(search)](View& view, ProcessState& process) { search->Run(view, process); });
  return true;
}

void SessionController::Stop() {
  if (process_.Busy.load() != 1) return;
  if (!AskYesNo(view_, kConfirmStopText, MessageIcon::Information)) return;
  // The worker may have ended while the question was open; a request left behind
  // then would cut the next load short for no reason.
  if (!worker_running_.load(std::memory_order_acquire)) return;
  process_.Busy.store(0);
  view_.Session().StopRequested.store(true);
}

void SessionController::Help() {
  if (RefuseWhileBusy(CString(kStopFirstText))) return;
  view_.OpenWebPage(CString(web_addresses::kProductPage));
}

void SessionController::About() {
  if (RefuseWhileBusy(CString(kStopFirstText))) return;
  view_.ShowAboutBox();
}

void SessionController::Upgrade() {
  if (RefuseWhileBusy(CString(kStopFirstText))) return;
  view_.OpenWebPage(CString(web_addresses::kPurchasePage));
}

bool SessionController::Close(const std::function<CString()>& close_log) {
  if (RefuseWhileBusy(CString(kStopBeforeCloseText))) return false;
  if (!AskYesNo(view_, kConfirmCloseText, MessageIcon::Question)) return false;
  SessionState& session = view_.Session();
  session.StopRequested.store(true);
  JoinFinishedWorker();
  ReleaseOpenFile(session);
  const CString log_path = close_log ? close_log() : CString();
  view_.ShowWindowMessage(CString(kLogPathText) + log_path);
  view_.OpenWebPage(CString(web_addresses::kProductPage));
  return true;
}
