#include "viewer/session_steps.h"

#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/recovered_data.h"
#include "catalog/sqlite_base.h"
#include "session/catalog_texts.h"
#include "session/database_session.h"
#include "session/session_objects.h"
#include "session/session_texts.h"
#include "viewer/record_list_sink.h"
#include "viewer/schema_tree.h"
#include "viewer/view_read_monitor.h"
#include "viewer/worker_exit.h"

namespace {

constexpr std::u16string_view kOriginHeading = u"Origin";

struct GroupSpec {
  std::u16string_view text;  // shown as is: the two trailing blanks belong to it
  TreeItemData data;
};
constexpr GroupSpec kGroups[4] = {
    {u"TABLES  ", kTablesItemData},
    {u"INDEXES  ", kIndexesItemData},
    {u"VIEWS  ", kViewsItemData},
    {u"TRIGGERS  ", kTriggersItemData},
};

void DeleteTableColumns(View& view, ProcessState& process) {
  for (int32_t count = process.ColumnCount.load(); count > 0; count = process.ColumnCount.load()) {
    process.ColumnCount.store(count - 1);
    view.DeleteColumn(count - 1);
  }
}

void ShowNoIconBox(View& view, std::u16string_view text, std::u16string_view caption) {
  view.ShowMessage({CString(text), CString(caption), MessageIcon::None, MessageButtons::Ok, false});
}

// The root item and its four groups; the groups are kept in the session so that
// schema discovery can put objects under them.
TreeItem BuildTreeTop(View& view, SessionState& session) {
  const TreeItem root = view.InsertTreeItem(session.DatabasePath, kNoTreeItem, InsertPosition::Last);
  view.SetTreeItemData(root, kRootItemData);
  for (size_t group = 0; group < std::size(kGroups); ++group) {
    const TreeItem item = view.InsertTreeItem(CString(kGroups[group].text), root, InsertPosition::Last);
    view.SetTreeItemData(item, kGroups[group].data);
    session.GroupItems[group] = item;
  }
  return root;
}

// Puts the headings of catalog table `index` into the record list and hands the
// table to the parser. Leaves the list empty for an index outside the catalog.
void LoadTable(View& view, ProcessState& process, const sqlite_base& parser, int32_t index,
               DamageReport& damage) {
  SessionState& session = view.Session();
  if (index < 0 || static_cast<size_t>(index) >= parser.catalog.tables.size()) return;
  if (session.ByteSource == nullptr) return;
  const CatalogTable& table = parser.catalog.tables[static_cast<size_t>(index)];
  for (size_t column = 0; column < table.columns.size(); ++column) {
    const int32_t at = process.ColumnCount.load();
    // No real table comes near this many columns; the bound only keeps the count
    // representable.
    if (at == std::numeric_limits<int32_t>::max() - 10) break;
    view.InsertColumn(at, ColumnHeading(table, column));
    process.ColumnCount.store(at + 1);
  }
  ViewReadMonitor monitor(view, &session.StopRequested, &damage);
  RecordListSink sink(view, process.ColumnCount.load());
  view.ReadRowsInPlace(session.PlaceReaderFor(table), process.ColumnCount.load());
  session.LoadRows(table, monitor, sink);
  // A stop ends this load only; the next one starts afresh.
  session.StopRequested.store(false);
}

// A virtual table whose module keeps no rows in the file: no columns are known of it.
bool IsVirtualTableWithoutRows(const sqlite_base& parser, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= parser.catalog.tables.size()) return false;
  const CatalogTable& table = parser.catalog.tables[static_cast<size_t>(index)];
  return table.is_virtual && table.columns.empty();
}

// The rows of a recovered set: the set's columns (a table's headings as its live
// list has them), then "Origin".
void LoadRecoveredSet(View& view, ProcessState& process, const sqlite_base& parser,
                      std::shared_ptr<const RecoveredSet> shared) {
  const RecoveredSet& set = *shared;
  // A dropped table's set counts its tables apart from the catalog's.
  const RecoveredData* recovered = parser.recovered();
  bool dropped = false;
  if (recovered != nullptr) {
    for (const RecoveredSet& one : recovered->dropped_tables) dropped = dropped || &one == &set;
  }
  const CatalogTable* table =
      !dropped && set.table >= 0 && static_cast<size_t>(set.table) < parser.catalog.tables.size()
          ? &parser.catalog.tables[static_cast<size_t>(set.table)]
          : nullptr;
  for (size_t column = 0; column < set.columns.size(); ++column) {
    const int32_t at = process.ColumnCount.load();
    if (at == std::numeric_limits<int32_t>::max() - 10) return;
    view.InsertColumn(at, table ? ColumnHeading(*table, column) : set.columns[column].name);
    process.ColumnCount.store(at + 1);
  }
  const int32_t columns = process.ColumnCount.load();
  view.InsertColumn(columns, CString(kOriginHeading));
  process.ColumnCount.store(columns + 1);
  view.ShowRecoveredRows(std::move(shared), columns);
}

// The kind of the objects under the group whose item data is `parent_data`.
ObjectKind KindOfGroupData(int32_t parent_data) {
  switch (parent_data) {
    case kIndexesItemData: return ObjectKind::Index;
    case kViewsItemData: return ObjectKind::View;
    case kTriggersItemData: return ObjectKind::Trigger;
    default: break;
  }
  return ObjectKind::Table;
}

}  // namespace

std::shared_ptr<const RecoveredSet> RecoveredSetOf(const sqlite_base* parser, int32_t parent_data,
                                                   int32_t data) {
  std::shared_ptr<const RecoveredData> recovered = parser ? parser->shared_recovered() : nullptr;
  if (recovered == nullptr) return nullptr;
  const RecoveredSet* set = nullptr;
  if (data <= kRecoveredItemDataBase) {
    const auto at = static_cast<size_t>(kRecoveredItemDataBase - static_cast<int64_t>(data));
    if (at < recovered->tables.size()) set = &recovered->tables[at];
  } else if (parent_data == kLostAndFoundItemData && data >= 0) {
    const auto at = static_cast<size_t>(data);
    const size_t dropped = at - recovered->lost_and_found.size();
    if (at < recovered->lost_and_found.size())
      set = &recovered->lost_and_found[at];
    else if (dropped < recovered->dropped_tables.size())
      set = &recovered->dropped_tables[dropped];
  }
  return set == nullptr ? nullptr : std::shared_ptr<const RecoveredSet>(std::move(recovered), set);
}

void ReleaseOpenFile(SessionState& session) {
  session.Release();
  session.TableNameMap.clear();
  session.IndexNameMap.clear();
  session.ViewNameMap.clear();
  session.TriggerNameMap.clear();
  session.TableItems.clear();
  session.LostAndFoundItem = kNoTreeItem;
}

void PrepareOpen(View& view, ProcessState& process, const FileSettings& settings) {
  SessionState& session = view.Session();

  ReleaseOpenFile(session);

  process.Busy.store(1);
  session.TakeSettings(settings);
  session.LogLineIndex = 0;
  session.StopRequested.store(false);
  session.GroupItems.fill(kNoTreeItem);
  // ColumnCount keeps its value: the parse worker removes the columns it counts.

  view.DeleteAllTreeItems();
  view.ClearSqlText();
  view.DeleteAllRows();
  view.SetCaptionText(session.DatabasePath);
  view.ShowProgress(true);
  view.AppendLogLine(session.DatabasePath + u" File is selected for recovery....");
}

void RunParseWorker(View& view, ProcessState& process) {
  WorkerExit exit(view, process);
  SessionState& session = view.Session();

  DeleteTableColumns(view, process);

  std::vector<CString> notes;
  const SourceOutcome outcome = session.OpenSource(notes);
  if (outcome == SourceOutcome::FileLocked) {
    exit.HideProgress();
    ShowNoIconBox(view, kFileLockedText, kFileLockedCaption);
    return;
  }
  view.DeleteAllRows();
  for (const CString& note : notes) view.AppendLogLine(note);
  if (outcome == SourceOutcome::NoPageSize) {
    exit.HideProgress();
    ShowNoIconBox(view, kNoPageSizeText, kNoPageSizeCaption);
    return;
  }

  const TreeItem root = BuildTreeTop(view, session);
  if (!session.CreateParser()) return;

  view.AppendLogLine(u" File is Parsing ");
  // The parse runs to its end: Stop asks a table load to end, not a parse.
  DamageReport damage;
  ViewReadMonitor monitor(view, nullptr, &damage);
  if (session.Parse(monitor) == ParseOutcome::Read) {
    if (session.IsFormat2())
      ReportFormat2SchemaToTree(*session.Parser, view, session);
    else
      ReportSchemaToTree(*session.Parser, view, session);
    // What the live trees do not reach, once per file. Stop ends this search (what
    // it found until then is shown, and the live rows are untouched); the request
    // stays pending for the next load, as a Stop during the parse always has.
    ViewReadMonitor scan_monitor(view, &session.StopRequested);
    session.ScanForRecoverable(scan_monitor);
    ReportRecoveredToTree(*session.Parser, view, session, root);
  }

  const CString done = damage.met() ? damage.ClosingText(kParseWhat) : CString(kParseDoneText);
  view.ShowWindowMessage(done);
  view.AppendLogLine(done);
  exit.HideProgress();
  view.ExpandTreeItem(root);
}

void PrepareLoad(View& view, ProcessState& process, TreeItem item) {
  SessionState& session = view.Session();
  process.Busy.store(1);
  session.LastLoadedItem = item;

  view.DeleteAllRows();
  view.ClearSqlText();
  const CString text = view.TreeItemText(item);
  view.SetCaptionText(text);
  view.AppendLogLine(u"Please wait while " + text + u" folder is scanning.");
  view.ShowProgress(true);
  view.SetProgressPosition(0);
}

void RunRowsWorker(View& view, ProcessState& process) {
  WorkerExit exit(view, process);
  SessionState& session = view.Session();
  sqlite_base* parser = session.Parser.get();

  view.DeleteAllRows();
  view.ClearSqlText();
  DeleteTableColumns(view, process);
  view.ShowRecordList(false);
  view.ClearSqlText();
  view.ShowSqlText(true);

  DamageReport damage;
  const TreeItem item = view.SelectedTreeItem();
  const CString text = view.TreeItemText(item);
  const TreeItem parent = item == kNoTreeItem ? kNoTreeItem : view.ParentTreeItem(item);
  if (parent == kNoTreeItem) return;  // the root, or nothing selected

  const int32_t parent_data = view.TreeItemData(parent);
  const int32_t index = view.TreeItemData(item);
  if (std::shared_ptr<const RecoveredSet> set = RecoveredSetOf(parser, parent_data, index); set != nullptr) {
    view.ShowRecordList(true);
    view.ShowSqlText(false);
    LoadRecoveredSet(view, process, *parser, std::move(set));
  } else {
    switch (parent_data) {
      case kTablesItemData:
        // A virtual table whose rows are not in the file: its statement is what
        // there is to show. Others list the rows their shadow tables keep.
        if (parser && IsVirtualTableWithoutRows(*parser, index)) {
          view.SetSqlText(parser->catalog.tables[static_cast<size_t>(index)].statement);
          break;
        }
        view.ShowRecordList(true);
        view.ShowSqlText(false);
        if (parser) LoadTable(view, process, *parser, index, damage);
        break;
      case kIndexesItemData:
      case kViewsItemData:
      case kTriggersItemData:
        if (parser) {
          const CString sql = StoredObjectSql(parser->catalog, KindOfGroupData(parent_data), index);
          if (!sql.empty()) view.SetSqlText(sql);
        }
        break;
      default:
        return;  // a group item: the caption stays as the click set it
    }
  }

  const int64_t rows = view.RowCount();
  view.SetCaptionText(rows > 0 ? text + u"[" + platform::ToDecimal(rows) + u"]" : text);
  if (damage.met()) {
    view.MarkTreeItemDamaged(item);
    view.AppendLogLine(damage.ClosingText(u"Scanning process for folder: " + CString(TrimmedName(text))));
  } else {
    view.AppendLogLine(u"Scanning process completed for folder: " + text);
  }
}
