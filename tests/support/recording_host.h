// A host that carries out every operation in memory, in the caller's order, and
// keeps a transcript: the substitute window for tests, benchmarks and fuzz targets.
//
// Thread-safe: a worker may call it while the test thread inspects it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "viewer/view.h"

class RecordingHost : public View {
 public:
  struct TreeNode {
    CString text;
    TreeItem parent = kNoTreeItem;
    std::vector<TreeItem> children;
    int32_t data = 0;
    bool expanded = false;
    bool damaged = false;  // marked as a table whose read met damage
  };
  struct Message {
    MessageBoxRequest request;
    MessageAnswer answer = MessageAnswer::Ok;
  };
  struct SaveDialogCall {
    SaveKind kind = SaveKind::RecoveredDatabase;
    CString suggested;
  };

  RecordingHost();

  // --- Host -----------------------------------------------------------------------
  SessionState& Session() override { return session_; }
  void SetProgressRange(uint64_t upper) override;
  void SetProgressPosition(uint64_t position) override;
  void AppendLogLine(const CString& line) override;
  TreeItem InsertTreeItem(const CString& text, TreeItem parent, InsertPosition where) override;
  void SetTreeItemData(TreeItem item, int32_t data) override;
  void ExpandTreeItem(TreeItem item) override;
  void MarkTreeItemDamaged(TreeItem item) override;
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override;
  void SetCell(int64_t row, int32_t column, std::u16string_view text) override;
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;

  // --- View -----------------------------------------------------------------------
  void DeleteAllTreeItems() override;
  TreeItem SelectedTreeItem() override;
  TreeItem ParentTreeItem(TreeItem item) override;
  CString TreeItemText(TreeItem item) override;
  int32_t TreeItemData(TreeItem item) override;
  void ReselectTreeItem(TreeItem item) override;
  void DeleteAllRows() override;
  void InsertColumn(int32_t index, const CString& heading) override;
  void DeleteColumn(int32_t index) override;
  int64_t RowCount() override;
  void ShowRecordList(bool visible) override;
  void ClearSqlText() override;
  void SetSqlText(const CString& text) override;
  void ShowSqlText(bool visible) override;
  void SetCaptionText(const CString& text) override;
  void ShowProgress(bool visible) override;
  bool RunFileDialog(FileSettings& settings) override;
  std::optional<SaveChoice> RunSaveDialog(SaveKind kind, const CString& suggested) override;
  void OpenWebPage(const CString& url) override;
  void ShowAboutBox() override;

  // --- scripting ------------------------------------------------------------------
  // Answers for the next message boxes, in order; when none is queued, OK boxes
  // answer Ok and Yes/No boxes answer Yes.
  void QueueAnswer(MessageAnswer answer);
  // Called (outside the lock) after every message box has been recorded.
  void OnMessage(std::function<void(const MessageBoxRequest&)> hook);
  // What the next RunFileDialog leaves in the settings, and whether it returns OK.
  void ScriptFileDialog(const FileSettings& result, bool ok);
  // What every RunSaveDialog hands back from now on; nullopt: Cancel.
  void ScriptSaveDialog(std::optional<SaveChoice> choice);
  // Selects an item, as a click on it would.
  void SelectTreeItem(TreeItem item);
  // Whether row operations are written to the transcript (off: rows are kept but
  // not transcribed, for large loads).
  void TranscribeRows(bool on);

  // --- inspection -----------------------------------------------------------------
  std::vector<std::string> Transcript() const;  // UTF-8 lines
  std::vector<Message> Messages() const;
  std::vector<CString> LogLines() const;       // in the order written
  std::vector<CString> Columns() const;        // headings, in list order
  // Rows in the list's display order, and in the order they were delivered.
  std::vector<std::vector<CString>> DisplayedRows() const;
  std::vector<std::vector<CString>> DeliveredRows() const;
  TreeNode Node(TreeItem item) const;
  std::vector<TreeItem> TopLevelItems() const;
  // Text of the objects under a group (kTablesGroup ...), in tree order.
  std::vector<CString> GroupChildren(int group) const;
  CString Caption() const;
  CString SqlText() const;
  bool SqlTextVisible() const;
  bool RecordListVisible() const;
  bool ProgressVisible() const;
  uint64_t ProgressRange() const;
  uint64_t ProgressPosition() const;
  std::vector<uint64_t> ProgressPositions() const;  // every position set, in order
  std::vector<CString> OpenedPages() const;
  std::vector<SaveDialogCall> SaveDialogCalls() const;
  int AboutBoxShown() const;

 private:
  size_t DeliveryIndex(int64_t display_row) const;  // lock held
  void Note(std::string line);                      // lock held

  mutable std::mutex mutex_;
  SessionState session_;
  std::vector<std::string> transcript_;
  std::vector<Message> messages_;
  std::deque<MessageAnswer> answers_;
  std::function<void(const MessageBoxRequest&)> message_hook_;
  FileSettings dialog_result_;
  bool dialog_ok_ = false;
  std::optional<SaveChoice> save_choice_;
  std::vector<SaveDialogCall> save_dialog_calls_;

  std::map<TreeItem, TreeNode> tree_;
  std::vector<TreeItem> top_level_;
  TreeItem next_item_ = 1;
  TreeItem selected_ = kNoTreeItem;

  std::vector<CString> columns_;
  // Rows in delivery order. Every insertion at position 1 (the parsers' rule) maps
  // display position 0 to row 0 and p >= 1 to row n - p; any other position
  // switches to an explicit display order.
  std::vector<std::vector<CString>> rows_;
  bool explicit_order_ = false;
  std::vector<size_t> display_order_;
  bool transcribe_rows_ = true;

  std::vector<CString> log_lines_;
  CString caption_;
  CString sql_text_;
  bool sql_visible_ = true;
  bool list_visible_ = false;
  bool progress_visible_ = false;
  uint64_t progress_range_ = 100;
  uint64_t progress_position_ = 0;
  std::vector<uint64_t> progress_positions_;
  std::vector<CString> opened_pages_;
  int about_shown_ = 0;
};
