// The view operations the session controller uses beyond the host operations: the tree, the record list, the SQL text box, the caption bar, the
// progress bar, the file and save dialogs and the shell. Worker threads are the
// controller's own.
//
// The Qt main window implements them on the UI thread (a worker's call is handed
// over and waited for); the recording host implements them in memory for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "viewer/host.h"
#include "file_access/file_settings.h"

// What a save dialog is for, and what it hands back.
enum class SaveKind { RecoveredDatabase, Table };
// Database: the recovered database; the others name the row format of a table
// export (RowFormatOf gives export's own).
enum class ExportFormat { Database, Csv, Json, Sql };
struct SaveChoice {
  CString path;
  // The filter chosen: Database for the recovered database; Csv, Json or Sql for a
  // table.
  ExportFormat format = ExportFormat::Database;
};

class View : public Host {
 public:
  // The state of the file the session has open.
  virtual SessionState& Session() = 0;

  bool StopRequested() { return Session().StopRequested.load(std::memory_order_relaxed); }
  Reader* ByteSource() { return Session().ByteSource.get(); }

  // --- objects tree ---------------------------------------------------------------
  virtual void DeleteAllTreeItems() = 0;
  virtual TreeItem SelectedTreeItem() = 0;
  virtual TreeItem ParentTreeItem(TreeItem item) = 0;  // kNoTreeItem for the root
  virtual CString TreeItemText(TreeItem item) = 0;
  virtual int32_t TreeItemData(TreeItem item) = 0;
  // Selects the item again: caret, drop highlight and selected state.
  virtual void ReselectTreeItem(TreeItem item) = 0;
  // The items whose check box is checked, in tree order. A view without check
  // boxes has none.
  virtual std::vector<TreeItem> CheckedTreeItems() { return {}; }

  // --- record list ----------------------------------------------------------------
  virtual void DeleteAllRows() = 0;
  // A column with `heading`, left-aligned, 120 pixels wide, at `index`.
  virtual void InsertColumn(int32_t index, const CString& heading) = 0;
  virtual void DeleteColumn(int32_t index) = 0;
  virtual int64_t RowCount() = 0;
  virtual void ShowRecordList(bool visible) = 0;

  // --- SQL text box ---------------------------------------------------------------
  virtual void ClearSqlText() = 0;
  virtual void SetSqlText(const CString& text) = 0;
  virtual void ShowSqlText(bool visible) = 0;

  // --- caption bar and progress bar -----------------------------------------------
  virtual void SetCaptionText(const CString& text) = 0;
  virtual void ShowProgress(bool visible) = 0;

  // --- the "Select Database file" dialog ------------------------------------------
  // Shows the dialog modally; the probe fills `settings`. True when it ended with OK.
  virtual bool RunFileDialog(FileSettings& settings) = 0;

  // --- the save dialog ------------------------------------------------------------
  // Asks where to write, starting from `suggested` (a full path). The dialog asks
  // itself before an existing file is replaced, so a choice it hands back may be
  // written over. nullopt when cancelled.
  virtual std::optional<SaveChoice> RunSaveDialog(SaveKind kind, const CString& suggested) = 0;

  // --- shell ----------------------------------------------------------------------
  virtual void OpenWebPage(const CString& url) = 0;
  virtual void ShowAboutBox() = 0;
};
