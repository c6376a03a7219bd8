// The session's work as plain steps over a View, runnable on any thread.
//
// The controller runs the two worker bodies on a worker thread and adds the busy
// rules; quorlex-cli runs the same steps in place, one after the other. Keeping them
// here means the window and the command-line tool show exactly the same objects and
// rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "catalog/database_catalog.h"
#include "catalog/recovered_data.h"
#include "file_access/file_settings.h"
#include "session/catalog_texts.h"
#include "viewer/view.h"

// Process-wide values shared by the UI thread and the workers.
struct ProcessState {
  std::atomic<int32_t> Busy{0};
  std::atomic<int32_t> ColumnCount{0};  // table columns currently in the record list
};

// Frees the catalog's buffers, destroys the parser and the byte source and empties
// the name maps. Only while no worker runs.
void ReleaseOpenFile(SessionState& session);

// Open, after the dialog ended with OK: releases the previous file, copies the
// settings into the session, empties the tree, SQL box and list, shows the path in
// the caption, shows the progress bar and logs the selection. Sets Busy.
void PrepareOpen(View& view, ProcessState& process, const FileSettings& settings);

// The parse worker: byte source, page count, root and group items, parser, Parse,
// completion message. Clears Busy and hides the progress bar on every exit.
void RunParseWorker(View& view, ProcessState& process);

// Load, for a click on `item`'s label while idle: sets Busy and LastLoadedItem,
// empties the list and SQL box, sets the caption, logs and shows the progress bar.
void PrepareLoad(View& view, ProcessState& process, TreeItem item);

// The recovered set tree item data `data` under a parent with data `parent_data`
// stands for, kept alive with the parser's findings; null for any other item.
std::shared_ptr<const RecoveredSet> RecoveredSetOf(const sqlite_base* parser, int32_t parent_data,
                                                   int32_t data);

// The rows worker for the tree's selected item: a table's columns and rows, or an
// index's, view's or trigger's SQL. Clears Busy and hides the progress bar.
void RunRowsWorker(View& view, ProcessState& process);
