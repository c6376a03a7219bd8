// The main window: ribbon, caption bar, the objects pane at the left, the record
// list or SQL text box in the middle, the Output pane at the bottom (and beside it,
// once their commands have shown them, the Query pane and the pane of Search all
// tables), the status bar
// with the progress bar. It holds the session, implements the host and view
// operations for the session controller and the parsers, and routes the ribbon's
// commands, the tree's label clicks and the close request to the controller.
//
// Files come in four ways besides browsing in the dialog: a command-line argument,
// a local file dropped on the window, the recent files of the application menu and
// Ctrl+O (the Open command itself). Each goes through the Open command, so each is
// refused the same way while a parse or load runs; when it is not, the dialog opens
// with the file already browsed to and probed, and the user confirms with OK.
//
// Threads: widgets are touched on the UI thread only. A worker's call is handed to
// the UI thread and waited for (a worker's message box blocks that worker only),
// with three exceptions that would cost too much per call: rows and cells go into
// the row store under its short lock, progress range and position are kept as
// numbers, and both reach the screen on a timer of a few tens of milliseconds. The
// UI thread never waits for a worker, so scrolling, resizing and Stop react at once
// while a load runs.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "file_access/file_settings.h"
#include "viewer/view.h"

class ActivityLog;
class CaptionBar;
class CFileView;
class COutputWnd;
class CZorvikAboutDlg;
class CZorvikListCtrl;
class CZorvikStatic;
class ObjectsTree;
class QDockWidget;
class QPlainTextEdit;
class QProgressBar;
class QueryPane;
class QTimer;
class RecordListModel;
class RecordListTools;
struct PageBytes;
class RibbonBar;
class RowStore;
class SearchPane;
struct SearchHitPlace;
class TableSearchRunner;
class SessionController;
class StatusBar;

class CMainFrame : public QMainWindow, public View {
  Q_OBJECT

 public:
  // What the window hands to the desktop and the system; tests replace them so
  // that no browser opens and the test process does not end.
  using UrlOpener = std::function<void(const QUrl& url)>;
  using ProcessEnder = std::function<void(int exit_code)>;
  // Shows the "Select Database file" dialog; true when it ended with OK. A
  // non-empty `path` is taken as browsed to as the dialog opens.
  using FileDialogRunner = std::function<bool(QWidget* parent, FileSettings& settings, const QString& path)>;
  // Shows the save dialog for `kind` starting at `suggested`; the choice, or
  // nullopt when cancelled. The dialog confirms replacing an existing file.
  using SaveDialogRunner =
      std::function<std::optional<SaveChoice>(QWidget* parent, SaveKind kind, const QString& suggested)>;

  // `settings` and `log` belong to the application and outlive the window. The log
  // is opened here, as the window is created.
  CMainFrame(FileSettings& settings, ActivityLog& log, QWidget* parent = nullptr);
  ~CMainFrame() override;

  void SetUrlOpener(UrlOpener opener);
  void SetProcessEnder(ProcessEnder ender);
  // An empty runner brings back the real dialog.
  void SetFileDialogRunner(FileDialogRunner runner);
  void SetSaveDialogRunner(SaveDialogRunner runner);

  // The program's arguments as QCoreApplication::arguments() has them (the
  // program first): the Open command with the dialog browsed to the first file
  // argument (made absolute). That there were more is said in the Output pane.
  void OpenArguments(const QStringList& arguments);

  // --- Host -------------------------------------------------------------------------
  SessionState& Session() override;
  void SetProgressRange(uint64_t upper) override;
  void SetProgressPosition(uint64_t position) override;
  void AppendLogLine(const CString& line) override;
  TreeItem InsertTreeItem(const CString& text, TreeItem parent, InsertPosition where) override;
  void SetTreeItemData(TreeItem item, int32_t data) override;
  void ExpandTreeItem(TreeItem item) override;
  void MarkTreeItemDamaged(TreeItem item) override;
  int64_t InsertRow(int64_t position, std::u16string_view first_cell) override;
  void SetCell(int64_t row, int32_t column, std::u16string_view text) override;
  void AppendRecord(const RecordRow& row, int32_t columns) override;
  void ShowRecoveredRows(std::shared_ptr<const RecoveredSet> set, int32_t columns) override;
  void ReadRowsInPlace(std::shared_ptr<RowPlaceReader> reader, int32_t columns) override;
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override;

  // --- View -------------------------------------------------------------------------
  void DeleteAllTreeItems() override;
  TreeItem SelectedTreeItem() override;
  TreeItem ParentTreeItem(TreeItem item) override;
  CString TreeItemText(TreeItem item) override;
  int32_t TreeItemData(TreeItem item) override;
  void ReselectTreeItem(TreeItem item) override;
  std::vector<TreeItem> CheckedTreeItems() override;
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

  // --- the parts, for the application and for tests ------------------------------------
  SessionController& Controller() const { return *controller_; }
  RibbonBar* Ribbon() const { return ribbon_; }
  CaptionBar* Caption() const { return caption_; }
  StatusBar* Status() const { return status_; }
  QProgressBar* Progress() const;
  ObjectsTree* Tree() const;
  CFileView* ObjectsView() const { return file_view_; }
  CZorvikListCtrl* RecordList() const { return record_list_; }
  RecordListModel* RecordModel() const { return record_model_; }
  RecordListTools* ListTools() const { return list_tools_; }
  QPlainTextEdit* SqlBox() const { return sql_box_; }
  COutputWnd* Output() const { return output_; }
  QDockWidget* ObjectsPane() const { return objects_pane_; }
  QDockWidget* OutputPane() const { return output_pane_; }
  QueryPane* Query() const { return query_; }
  QDockWidget* QueryDock() const { return query_dock_; }
  // Search all tables: its pane, and the dock that holds it (hidden until the
  // command first shows it).
  SearchPane* Search() const { return search_view_; }
  QDockWidget* SearchDock() const { return search_pane_; }
  CZorvikAboutDlg* AboutBox();

  // Brings the screen up to date with what workers have delivered (rows, progress,
  // the Stop command's state); the timer calls it, tests may call it at once.
  void Refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  QMenu* createPopupMenu() override;

 private:
  void BuildPanes();
  // The Query pane, beside the Output pane, hidden until the Query command.
  void BuildQueryPane();
  void ShowQueryPane();
  void RunCommand(int command);
  void ApplyProgress();
  // "NAME — Quorlex v18.0" once a file has been read, the caption alone before.
  void ShowFileInTitle();
  // Loads the object the keyboard picked last, once no work runs.
  void LoadPickedItem();
  // The Open command for the first of `paths`; when there are more,
  // `several_note` (%1 their number, %2 the first path) goes to the Output pane
  // as the dialog opens.
  void OpenFirstOf(const QStringList& paths, const QString& several_note);
  void OpenRecentFile(const QString& path);
  // Search all tables: the command shows the pane; a search runs on the worker;
  // a chosen hit selects its table's item and loads it as a click does, and the
  // hit's row is selected once the list holds it.
  void ShowSearchPane();
  void StartSearch(const QString& needle);
  void ShowSearchOutcome();
  void OpenSearchHit(int row);
  TreeItem ItemOfHit(const SearchHitPlace& place) const;
  void RevealPendingHit();
  // One page of the file open, for the Value pane; read only while no worker runs.
  PageBytes ReadPage(uint64_t page);

  FileSettings& settings_;
  ActivityLog& log_;
  std::unique_ptr<SessionState> session_;
  std::unique_ptr<RowStore> rows_;

  RibbonBar* ribbon_ = nullptr;
  CaptionBar* caption_ = nullptr;
  StatusBar* status_ = nullptr;
  CZorvikStatic* view_area_ = nullptr;
  CZorvikListCtrl* record_list_ = nullptr;
  RecordListModel* record_model_ = nullptr;
  RecordListTools* list_tools_ = nullptr;
  QPlainTextEdit* sql_box_ = nullptr;
  CFileView* file_view_ = nullptr;
  COutputWnd* output_ = nullptr;
  QDockWidget* objects_pane_ = nullptr;
  QDockWidget* output_pane_ = nullptr;
  QueryPane* query_ = nullptr;
  QDockWidget* query_dock_ = nullptr;
  SearchPane* search_view_ = nullptr;
  QDockWidget* search_pane_ = nullptr;
  CZorvikAboutDlg* about_ = nullptr;
  QTimer* refresh_timer_ = nullptr;

  // Progress as the workers report it; the bar follows on the next refresh.
  std::atomic<uint64_t> progress_upper_{100};
  std::atomic<uint64_t> progress_position_{0};
  // Set as the window goes away: a worker's questions are no longer shown.
  std::atomic<bool> detached_{false};

  UrlOpener open_url_;
  ProcessEnder end_process_;
  FileDialogRunner run_file_dialog_;
  SaveDialogRunner run_save_dialog_;

  // What the next file dialog starts from, set for the one Open call that runs it.
  struct GivenFile {
    QString path;
    // A line for the Output pane, written once the dialog is sure to open.
    QString note;
    // From the recent files: a file gone since is said so and leaves the list.
    bool recent = false;
  };
  GivenFile given_;
  bool file_dialog_open_ = false;
  // While the Stop command asks its question, and the box that asks it.
  TreeItem picked_item_ = kNoTreeItem;
  bool asking_stop_ = false;
  QPointer<QMessageBox> stop_question_;
  // The search shown in the search pane (or running), and whether its end has
  // been shown.
  std::shared_ptr<TableSearchRunner> search_;
  bool search_shown_ = true;
  // A chosen hit whose row the list does not show yet: the item loaded for it and
  // the row and column to select.
  struct PendingHit {
    TreeItem item = kNoTreeItem;
    uint64_t delivered = 0;
    int column = 0;
  };
  std::optional<PendingHit> pending_hit_;

  // Last: its destructor waits for a running worker, which may still call the
  // window.
  std::unique_ptr<SessionController> controller_;
};
