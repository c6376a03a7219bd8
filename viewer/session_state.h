// What the host holds for the file currently open.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "session/database_session.h"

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

// The open file (the settings copied at Open, so that the parser created for the
// file gets them whatever a later Browse leaves in the settings) and what the
// window keeps beside it.
struct SessionState : DatabaseSession {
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
};
