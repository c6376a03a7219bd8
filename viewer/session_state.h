// What the host holds for the file currently open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "file_access/reader.h"
#include "platform/cstring.h"
#include "session/database_source.h"

class sqlite_base;

// A tree item as the host hands it out. 0 is "no item"; as a parent it means the
// top level.
using TreeItem = uint64_t;
constexpr TreeItem kNoTreeItem = 0;

// Item data of the fixed tree items; objects carry their catalog index (>= 0).
enum TreeItemData : int32_t {
  kRootItemData = -1,
  kTablesItemData = -2,
  kIndexesItemData = -3,
  kViewsItemData = -4,
  kTriggersItemData = -5,
  kLostAndFoundItemData = -6,  // the group of lost-and-found sets; its items: set index
};

// The item of a table's recovered rows (a child of the table's item) carries
// kRecoveredItemDataBase - i for set i of the parser's recovered tables.
constexpr int32_t kRecoveredItemDataBase = -1000;

enum GroupIndex { kTablesGroup = 0, kIndexesGroup = 1, kViewsGroup = 2, kTriggersGroup = 3 };

// Item text -> the catalog indices registered under it, in registration order.
using NameMap = std::map<CString, std::vector<int32_t>>;

struct SessionState {
  CString DatabasePath;
  int32_t FormatVersion = 0;
  uint64_t SignatureOffset = 0;
  int64_t PageSize = 0;
  int64_t PageCount = 0;
  // Copies of the FileSettings text flags taken at Open; the parser created for
  // the file gets them, whatever a later Browse leaves in the settings.
  bool TextIsUtf8 = false;
  bool TextIsUtf16 = false;
  bool ReadWriteAheadLog = true;  // copied from FileSettings at Open
  std::unique_ptr<sqlite_base> Parser;
  // The database as the parse reads it: with its write-ahead log put over it when
  // one was applied (see session/database_source.h).
  std::unique_ptr<Reader> ByteSource;
  // The side files' page images the shown database does not use; its log source
  // lives in ByteSource, so it is emptied with it.
  SideFileEvidence Evidence;
  // Written by the UI thread (Stop, close) and the rows worker, read by the parsers
  // on the worker thread.
  std::atomic<bool> StopRequested{false};
  int32_t LogLineIndex = 0;
  TreeItem LastLoadedItem = kNoTreeItem;
  std::array<TreeItem, 4> GroupItems{};
  NameMap TableNameMap;
  NameMap IndexNameMap;
  NameMap ViewNameMap;
  NameMap TriggerNameMap;
  // Format 3: the tree item of each catalog table index (several indices may share
  // one item); recovered rows go under it.
  std::map<int32_t, TreeItem> TableItems;
  // The "LOST AND FOUND" group, when the recovery scan found such sets.
  TreeItem LostAndFoundItem = kNoTreeItem;

  SessionState();
  ~SessionState();  // parser, then evidence, then byte source
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;
};
