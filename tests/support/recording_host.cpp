/*
 * Stands in for the window host. Each call updates an in-memory model of the tree, record list,
 * columns, texts, progress and dialogs, and appends a readable line to the transcript. Every
 * method locks mutex_, so reader workers on other threads and the test can share one host. Message
 * answers and the file and save dialogs are scripted beforehand through QueueAnswer, OnMessage,
 * ScriptFileDialog and ScriptSaveDialog, and the test reads results back through accessors that
 * return copies.
 */
#include "tests/support/recording_host.h"

#include <algorithm>

namespace {

std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Values outside the four named icons print as "?".
const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return "none";
    case MessageIcon::Information: return "information";
    case MessageIcon::Exclamation: return "exclamation";
    case MessageIcon::Question: return "question";
  }
  return "?";
}

}  // namespace

RecordingHost::RecordingHost() = default;

// Takes no lock: every caller already holds mutex_.
void RecordingHost::Note(std::string line) { transcript_.push_back(std::move(line)); }

void RecordingHost::SetProgressRange(uint64_t upper) {
  std::lock_guard lock(mutex_);
  progress_range_ = upper;
  Note("ProgressRange " + std::to_string(upper));
}

void RecordingHost::SetProgressPosition(uint64_t position) {
  std::lock_guard lock(mutex_);
  progress_position_ = position;
  progress_positions_.push_back(position);
  // Every position is kept for ProgressPositions, but it reaches the transcript only while
  // TranscribeRows is on, as with the row and cell calls.
  if (transcribe_rows_) Note("ProgressPosition " + std::to_string(position));
}

void RecordingHost::AppendLogLine(const CString& line) {
  std::lock_guard lock(mutex_);
  log_lines_.push_back(line);
  // Keeps the session's log line index in step with the lines received.
  ++session_.LogLineIndex;
  Note("Log " + U8(line));
}

TreeItem RecordingHost::InsertTreeItem(const CString& text, TreeItem parent,
                                       InsertPosition where) {
  std::lock_guard lock(mutex_);
  // The number is taken before the parent check, so a failed insert still uses one up.
  // DeleteAllTreeItems does not reset it, so numbers are never reused.
  const TreeItem item = next_item_++;
  TreeNode node;
  node.text = text;
  node.parent = parent;
  std::vector<TreeItem>* siblings = &top_level_;
  if (parent != kNoTreeItem) {
    auto it = tree_.find(parent);
    if (it == tree_.end()) {
      Note("InsertTreeItem " + U8(text) + " under missing item -> 0");
      // No node is stored for an item whose parent is unknown.
      return kNoTreeItem;
    }
    siblings = &it->second.children;
  }
  // First puts the item before its existing siblings; any other position appends it.
  if (where == InsertPosition::First)
    siblings->insert(siblings->begin(), item);
  else
    siblings->push_back(item);
  tree_[item] = node;
  Note("InsertTreeItem \"" + U8(text) + "\" parent " + std::to_string(parent) +
       (where == InsertPosition::First ? " first" : " last") + " -> " + std::to_string(item));
  return item;
}

void RecordingHost::SetTreeItemData(TreeItem item, int32_t data) {
  std::lock_guard lock(mutex_);
  // An unknown item changes nothing but still gets its transcript line; the same holds for
  // MarkTreeItemDamaged and ExpandTreeItem.
  if (auto it = tree_.find(item); it != tree_.end()) it->second.data = data;
  Note("SetTreeItemData " + std::to_string(item) + " " + std::to_string(data));
}

void RecordingHost::MarkTreeItemDamaged(TreeItem item) {
  std::lock_guard lock(mutex_);
  if (auto it = tree_.find(item); it != tree_.end()) it->second.damaged = true;
  Note("MarkTreeItemDamaged " + std::to_string(item));
}

void RecordingHost::ExpandTreeItem(TreeItem item) {
  std::lock_guard lock(mutex_);
  if (auto it = tree_.find(item); it != tree_.end()) it->second.expanded = true;
  Note("ExpandTreeItem " + std::to_string(item));
}

// rows_ holds rows in delivery order, and display row p maps to one of them through DeliveryIndex.
// While every insert is the first or lands at position 1, the mapping stays implicit: deliveries
// A, B, C show as A, C, B. The first insert at any other position switches to display_order_,
// built from the implicit mapping. For example, then inserting D at 3 gives the order 0, 2, 1, 3.
int64_t RecordingHost::InsertRow(int64_t position, std::u16string_view first_cell) {
  std::lock_guard lock(mutex_);
  const int64_t before = static_cast<int64_t>(rows_.size());
  // The returned index is clamped to 0..row count, but the mapping test and the transcript use the
  // requested position.
  const int64_t index = std::clamp<int64_t>(position, 0, before);
  // At least one cell, so row[0] exists even before any column has been inserted.
  std::vector<CString> row(std::max<size_t>(columns_.size(), 1));
  row[0] = CString(first_cell);
  const bool fits_mapping = (before == 0) || position == 1;
  if (!fits_mapping && !explicit_order_) {
    explicit_order_ = true;
    display_order_.clear();
    for (int64_t p = 0; p < before; ++p) display_order_.push_back(DeliveryIndex(p));
  }
  rows_.push_back(std::move(row));
  if (explicit_order_) display_order_.insert(display_order_.begin() + index, rows_.size() - 1);
  if (transcribe_rows_)
    Note("InsertRow " + std::to_string(position) + " \"" + U8(first_cell) + "\" -> " +
         std::to_string(index));
  return index;
}

// Expects 0 <= display_row < rows_.size() and the lock held; the explicit order is indexed
// unchecked.
size_t RecordingHost::DeliveryIndex(int64_t display_row) const {
  if (explicit_order_) return display_order_[static_cast<size_t>(display_row)];
  if (display_row == 0) return 0;
  // Implicit mapping: display row 0 is the first delivery and row p is the p-th from the end, so
  // with 3 rows display row 1 is delivery index 2.
  return rows_.size() - static_cast<size_t>(display_row);
}

void RecordingHost::SetCell(int64_t row, int32_t column, std::u16string_view text) {
  std::lock_guard lock(mutex_);
  // The line is noted before the range check, so calls for rows or columns that do not exist still
  // show in the transcript.
  if (transcribe_rows_)
    Note("SetCell " + std::to_string(row) + " " + std::to_string(column) + " \"" + U8(text) +
         "\"");
  if (row < 0 || row >= static_cast<int64_t>(rows_.size()) || column < 0) return;
  // row is a display row; the cell goes to the delivered row it maps to.
  auto& cells = rows_[DeliveryIndex(row)];
  if (static_cast<size_t>(column) >= cells.size()) {
    // A list control ignores cells beyond its columns; keep them so tests can see
    // what was delivered.
    cells.resize(static_cast<size_t>(column) + 1);
  }
  cells[static_cast<size_t>(column)] = CString(text);
}

MessageAnswer RecordingHost::ShowMessage(const MessageBoxRequest& request) {
  std::function<void(const MessageBoxRequest&)> hook;
  MessageAnswer answer;
  {
    std::lock_guard lock(mutex_);
    // Queued answers are used one per message in queue order. When none are left, yes/no requests
    // get Yes and all others get Ok.
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    } else {
      answer = request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    messages_.push_back({request, answer});
    Note(std::string("Message ") + (request.owner_is_application ? "application" : "window") +
         " [" + U8(request.caption) + "] (" + IconName(request.icon) + ", " +
         (request.buttons == MessageButtons::YesNo ? "yes/no" : "ok") + ") " +
         U8(request.text));
    // The hook is copied under the lock and run after it is released, so it can call other host
    // methods, which take mutex_ themselves. The answer is already chosen by then, so an answer
    // the hook queues serves the next message.
    hook = message_hook_;
  }
  if (hook) hook(request);
  return answer;
}

void RecordingHost::DeleteAllTreeItems() {
  std::lock_guard lock(mutex_);
  // next_item_ is left alone, and session_.GroupItems may still name removed items, for which
  // GroupChildren then returns nothing.
  tree_.clear();
  top_level_.clear();
  selected_ = kNoTreeItem;
  Note("DeleteAllTreeItems");
}

TreeItem RecordingHost::SelectedTreeItem() {
  std::lock_guard lock(mutex_);
  return selected_;
}

TreeItem RecordingHost::ParentTreeItem(TreeItem item) {
  std::lock_guard lock(mutex_);
  auto it = tree_.find(item);
  return it == tree_.end() ? kNoTreeItem : it->second.parent;
}

CString RecordingHost::TreeItemText(TreeItem item) {
  std::lock_guard lock(mutex_);
  auto it = tree_.find(item);
  return it == tree_.end() ? CString() : it->second.text;
}

int32_t RecordingHost::TreeItemData(TreeItem item) {
  std::lock_guard lock(mutex_);
  auto it = tree_.find(item);
  return it == tree_.end() ? 0 : it->second.data;
}

void RecordingHost::ReselectTreeItem(TreeItem item) {
  std::lock_guard lock(mutex_);
  // Both this and SelectTreeItem set the selection, but only this host call is noted, which keeps
  // test setup out of the transcript.
  selected_ = item;
  Note("ReselectTreeItem " + std::to_string(item));
}

void RecordingHost::DeleteAllRows() {
  std::lock_guard lock(mutex_);
  rows_.clear();
  // Removing the rows also drops the explicit order, so the next inserts start again with the
  // implicit mapping.
  display_order_.clear();
  explicit_order_ = false;
  Note("DeleteAllRows");
}

void RecordingHost::InsertColumn(int32_t index, const CString& heading) {
  std::lock_guard lock(mutex_);
  // A negative index inserts first, and one past the end appends: with two columns, index 5 goes
  // to position 2. The transcript shows the index as requested.
  const auto at = std::clamp<size_t>(static_cast<size_t>(std::max(index, 0)), 0, columns_.size());
  columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(at), heading);
  Note("InsertColumn " + std::to_string(index) + " \"" + U8(heading) + "\"");
}

void RecordingHost::DeleteColumn(int32_t index) {
  std::lock_guard lock(mutex_);
  // Out-of-range indexes remove nothing but are still noted; existing rows keep all their cells.
  if (index >= 0 && static_cast<size_t>(index) < columns_.size())
    columns_.erase(columns_.begin() + index);
  Note("DeleteColumn " + std::to_string(index));
}

int64_t RecordingHost::RowCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int64_t>(rows_.size());
}

void RecordingHost::ShowRecordList(bool visible) {
  std::lock_guard lock(mutex_);
  list_visible_ = visible;
  Note(visible ? "ShowRecordList" : "HideRecordList");
}

void RecordingHost::ClearSqlText() {
  std::lock_guard lock(mutex_);
  sql_text_.clear();
  Note("ClearSqlText");
}

void RecordingHost::SetSqlText(const CString& text) {
  std::lock_guard lock(mutex_);
  sql_text_ = text;
  Note("SetSqlText " + U8(text));
}

void RecordingHost::ShowSqlText(bool visible) {
  std::lock_guard lock(mutex_);
  sql_visible_ = visible;
  Note(visible ? "ShowSqlText" : "HideSqlText");
}

void RecordingHost::SetCaptionText(const CString& text) {
  std::lock_guard lock(mutex_);
  caption_ = text;
  Note("Caption " + U8(text));
}

void RecordingHost::ShowProgress(bool visible) {
  std::lock_guard lock(mutex_);
  progress_visible_ = visible;
  Note(visible ? "ShowProgress" : "HideProgress");
}

bool RecordingHost::RunFileDialog(FileSettings& settings) {
  std::lock_guard lock(mutex_);
  Note(std::string("FileDialog -> ") + (dialog_ok_ ? "OK" : "Cancel"));
  // The scripted settings are copied out even when the dialog is scripted to cancel.
  settings = dialog_result_;
  return dialog_ok_;
}

std::optional<SaveChoice> RecordingHost::RunSaveDialog(SaveKind kind, const CString& suggested) {
  std::lock_guard lock(mutex_);
  save_dialog_calls_.push_back({kind, suggested});
  Note(std::string("SaveDialog ") + (kind == SaveKind::Table ? "table" : "database") + " \"" +
       U8(suggested) + "\" -> " + (save_choice_ ? U8(save_choice_->path) : std::string("Cancel")));
  // An empty choice stands for cancel, and the same scripted choice is returned for every later
  // call until it is scripted again.
  return save_choice_;
}

void RecordingHost::OpenWebPage(const CString& url) {
  std::lock_guard lock(mutex_);
  opened_pages_.push_back(url);
  Note("OpenWebPage " + U8(url));
}

void RecordingHost::ShowAboutBox() {
  std::lock_guard lock(mutex_);
  ++about_shown_;
  Note("AboutBox");
}

void RecordingHost::QueueAnswer(MessageAnswer answer) {
  std::lock_guard lock(mutex_);
  // ShowMessage consumes these from the front.
  answers_.push_back(answer);
}

void RecordingHost::OnMessage(std::function<void(const MessageBoxRequest&)> hook) {
  std::lock_guard lock(mutex_);
  // An empty function turns the hook off.
  message_hook_ = std::move(hook);
}

void RecordingHost::ScriptFileDialog(const FileSettings& result, bool ok) {
  std::lock_guard lock(mutex_);
  dialog_result_ = result;
  dialog_ok_ = ok;
}

void RecordingHost::ScriptSaveDialog(std::optional<SaveChoice> choice) {
  std::lock_guard lock(mutex_);
  save_choice_ = std::move(choice);
}

void RecordingHost::SelectTreeItem(TreeItem item) {
  std::lock_guard lock(mutex_);
  selected_ = item;
}

void RecordingHost::TranscribeRows(bool on) {
  std::lock_guard lock(mutex_);
  transcribe_rows_ = on;
}

// This and the accessors below return copies taken under the lock, so a test can read while a
// worker is still calling in.
std::vector<std::string> RecordingHost::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<RecordingHost::Message> RecordingHost::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<CString> RecordingHost::LogLines() const {
  std::lock_guard lock(mutex_);
  return log_lines_;
}

std::vector<CString> RecordingHost::Columns() const {
  std::lock_guard lock(mutex_);
  return columns_;
}

std::vector<std::vector<CString>> RecordingHost::DisplayedRows() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<CString>> out;
  out.reserve(rows_.size());
  // Rows in the order the list would show them, unlike DeliveredRows, which keeps the order of
  // arrival.
  for (size_t p = 0; p < rows_.size(); ++p) out.push_back(rows_[DeliveryIndex(static_cast<int64_t>(p))]);
  return out;
}

std::vector<std::vector<CString>> RecordingHost::DeliveredRows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

RecordingHost::TreeNode RecordingHost::Node(TreeItem item) const {
  std::lock_guard lock(mutex_);
  auto it = tree_.find(item);
  return it == tree_.end() ? TreeNode{} : it->second;
}

std::vector<TreeItem> RecordingHost::TopLevelItems() const {
  std::lock_guard lock(mutex_);
  return top_level_;
}

std::vector<CString> RecordingHost::GroupChildren(int group) const {
  std::lock_guard lock(mutex_);
  std::vector<CString> out;
  // group indexes session_.GroupItems, so only 0 to 3 are accepted. Any other value, or a group
  // item not in the tree, gives an empty list.
  if (group < 0 || group > 3) return out;
  auto it = tree_.find(session_.GroupItems[static_cast<size_t>(group)]);
  if (it == tree_.end()) return out;
  // Texts come in sibling order, so items inserted First come before earlier ones.
  for (TreeItem child : it->second.children) out.push_back(tree_.at(child).text);
  return out;
}

CString RecordingHost::Caption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}
CString RecordingHost::SqlText() const {
  std::lock_guard lock(mutex_);
  return sql_text_;
}
bool RecordingHost::SqlTextVisible() const {
  std::lock_guard lock(mutex_);
  return sql_visible_;
}
bool RecordingHost::RecordListVisible() const {
  std::lock_guard lock(mutex_);
  return list_visible_;
}
bool RecordingHost::ProgressVisible() const {
  std::lock_guard lock(mutex_);
  return progress_visible_;
}
uint64_t RecordingHost::ProgressRange() const {
  std::lock_guard lock(mutex_);
  return progress_range_;
}
uint64_t RecordingHost::ProgressPosition() const {
  std::lock_guard lock(mutex_);
  return progress_position_;
}
std::vector<uint64_t> RecordingHost::ProgressPositions() const {
  std::lock_guard lock(mutex_);
  return progress_positions_;
}
std::vector<CString> RecordingHost::OpenedPages() const {
  std::lock_guard lock(mutex_);
  return opened_pages_;
}
std::vector<RecordingHost::SaveDialogCall> RecordingHost::SaveDialogCalls() const {
  std::lock_guard lock(mutex_);
  return save_dialog_calls_;
}
int RecordingHost::AboutBoxShown() const {
  std::lock_guard lock(mutex_);
  return about_shown_;
}
