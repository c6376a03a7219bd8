// The host: what a window does for the session's work — the tree, the record list,
// the progress bar, message boxes and the log. The readers reach none of it; the
// session steps turn what the readers hand over into these operations.
//
// Every operation is carried out on the host's own terms (the Qt window hands it to
// the UI thread and waits; the recording host does it in memory) and in the order
// the caller makes the calls. Operations may be called from a worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "catalog/row_places.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"
#include "session/finding_messages.h"
#include "session/session_texts.h"
#include "viewer/session_state.h"

struct RecoveredSet;

enum class InsertPosition { First, Last };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// The two kinds of message box: the application's (caption "Quorlex v18.0",
// exclamation icon, OK) and the window's (caption, icon and buttons as the caller
// says). `owner_is_application` tells them apart.
struct MessageBoxRequest {
  CString text;
  CString caption = kAppCaption;
  MessageIcon icon = MessageIcon::Information;
  MessageButtons buttons = MessageButtons::Ok;
  bool owner_is_application = false;
};

// How many cells of the list a record fills: all `columns` for a whole record (the
// cells it does not hold stay empty), only those it has for a record that ended
// early (abandoned, or its last value cut short by its overflow chain).
int32_t CellsToFill(const RecordRow& row, int32_t columns);

class Host {
 public:
  virtual ~Host() = default;

  // Progress bar: range 0 .. upper (message 0x406), position (message 0x405).
  virtual void SetProgressRange(uint64_t upper) = 0;
  virtual void SetProgressPosition(uint64_t position) = 0;

  // One line to the Output pane and the run's log file.
  virtual void AppendLogLine(const CString& line) = 0;

  // Objects tree. `parent` kNoTreeItem means the top level.
  virtual TreeItem InsertTreeItem(const CString& text, TreeItem parent, InsertPosition where) = 0;
  virtual void SetTreeItemData(TreeItem item, int32_t data) = 0;
  virtual void ExpandTreeItem(TreeItem item) = 0;
  // Marks a table's item whose read met damage (what was lost is in the Output pane).
  virtual void MarkTreeItemDamaged(TreeItem item) { (void)item; }

  // Record list. InsertRow returns the index at which the row was placed:
  // min(position, rows before it), as an unsorted list control places it.
  virtual int64_t InsertRow(int64_t position, std::u16string_view first_cell) = 0;
  virtual void SetCell(int64_t row, int32_t column, std::u16string_view text) = 0;

  // One record of a table with `columns` columns into the record list, at position
  // 1. This implementation delivers its display texts through InsertRow and SetCell
  // (the first CellsToFill(row, columns) cells); a host that keeps typed values
  // overrides it and must show the same texts.
  virtual void AppendRecord(const RecordRow& row, int32_t columns);

  // Every row of recovered set `set` into the emptied record list, as AppendRecord
  // would place them, each with `columns` cells of values (the row's values, the
  // cells it does not hold empty) and then its origin (DescribeOrigin). This
  // implementation hands each row to AppendRecord with the origin as one more
  // value; a host that shows the set where it is kept overrides it and must show
  // the same texts.
  virtual void ShowRecoveredRows(std::shared_ptr<const RecoveredSet> set, int32_t columns);

  // Before a table's rows are appended (AppendRecord with `columns`): `reader` can
  // read them again where they lie (catalog/row_places.h), so a host may keep their
  // places instead of copies. Null: keep copies. This implementation ignores it.
  virtual void ReadRowsInPlace(std::shared_ptr<RowPlaceReader> reader, int32_t columns) {
    (void)reader;
    (void)columns;
  }

  // Waits until the user has answered.
  virtual MessageAnswer ShowMessage(const MessageBoxRequest& request) = 0;

  // --- conveniences over the operations above ---------------------------------------

  // Application message box: caption "Quorlex v18.0", exclamation icon, OK.
  void ShowApplicationMessage(const CString& text) {
    ShowMessage({text, kAppCaption, MessageIcon::Exclamation, MessageButtons::Ok, true});
  }
  // Window message box with OK.
  void ShowWindowMessage(const CString& text, const CString& caption = kAppCaption,
                         MessageIcon icon = MessageIcon::Information) {
    ShowMessage({text, caption, icon, MessageButtons::Ok, false});
  }
};
