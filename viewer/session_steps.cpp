#include "viewer/session_steps.h"

#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/sqlite_base.h"
#include "catalog/table_key.h"
#include "catalog/text_decoding.h"
#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "catalog/recovered_data.h"
#include "viewer/catalog_texts.h"
#include "session/database_source.h"
#include "viewer/record_list_sink.h"
#include "viewer/schema_tree.h"
#include "viewer/view_read_monitor.h"
#include "viewer/worker_exit.h"

namespace {

constexpr std::u16string_view kFileLockedText = u"The Database file used in another prog";
constexpr std::u16string_view kFileLockedCaption = u"File_LOCKED";
constexpr std::u16string_view kNoPageSizeText = u"There is an error to open Database file";
constexpr std::u16string_view kNoPageSizeCaption = u"Can't be parsed";
constexpr std::u16string_view kOriginHeading = u"Origin";
constexpr std::u16string_view kParseDoneText =
    u"Scanning process for selected file has been completed successfully.";
constexpr std::u16string_view kParseWhat = u"Scanning process for selected file";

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

std::unique_ptr<sqlite_base> CreateParser(int32_t format_version) {
  if (format_version == 1) return std::make_unique<sqlite_ver2>();
  if (format_version == 2) return std::make_unique<sqlite_ver3>();
  return nullptr;
}

// Puts the headings of catalog table `index` into the record list and hands the
// table to the parser. Leaves the list empty for an index outside the catalog.
void LoadTable(View& view, ProcessState& process, sqlite_base& parser, int32_t index,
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
  ReadContext context{*session.ByteSource, monitor, session.SignatureOffset, session.PageSize,
                      session.PageCount};
  RecordListSink sink(view, process.ColumnCount.load());
  parser.LoadRows(context, table, sink);
  // A stop ends this load only; the next one starts afresh.
  session.StopRequested.store(false);
}

bool IsVirtualTable(const sqlite_base& parser, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < parser.catalog.tables.size() &&
         parser.catalog.tables[static_cast<size_t>(index)].is_virtual;
}

// The rows of a recovered set: the set's columns (a table's headings as its live
// list has them), then "Origin".
void LoadRecoveredSet(View& view, ProcessState& process, const sqlite_base& parser,
                      const RecoveredSet& set) {
  const CatalogTable* table = set.table >= 0 && static_cast<size_t>(set.table) < parser.catalog.tables.size()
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
  RecoveredListSink sink(view, columns);
  SendRecoveredRows(set, sink);
}

// The recovered set a tree item stands for, or null.
const RecoveredSet* RecoveredSetOf(const sqlite_base* parser, int32_t parent_data, int32_t data) {
  const RecoveredData* recovered = parser ? parser->recovered() : nullptr;
  if (recovered == nullptr) return nullptr;
  if (data <= kRecoveredItemDataBase) {
    const auto at = static_cast<size_t>(kRecoveredItemDataBase - static_cast<int64_t>(data));
    return at < recovered->tables.size() ? &recovered->tables[at] : nullptr;
  }
  if (parent_data == kLostAndFoundItemData && data >= 0) {
    const auto at = static_cast<size_t>(data);
    return at < recovered->lost_and_found.size() ? &recovered->lost_and_found[at] : nullptr;
  }
  return nullptr;
}

}  // namespace

void ReleaseOpenFile(SessionState& session) {
  if (session.Parser) session.Parser->ReleaseOwnedBuffers();
  // The parser first: it may still refer to the byte source while it goes.
  session.Parser.reset();
  session.Evidence.Clear();  // refers to the log inside the byte source
  session.ByteSource.reset();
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
  session.DatabasePath = settings.DatabasePath;
  session.FormatVersion = settings.FormatVersion;
  session.SignatureOffset = settings.SignatureOffset;
  session.PageSize = settings.PageSize;
  session.PageCount = 0;
  session.TextIsUtf8 = settings.TextIsUtf8;
  session.TextIsUtf16 = settings.TextIsUtf16;
  session.ReadWriteAheadLog = settings.ReadWriteAheadLog;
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

  DatabaseSource opened = OpenDatabaseSource(session.DatabasePath, session.FormatVersion,
                                             session.SignatureOffset, session.PageSize,
                                             session.ReadWriteAheadLog);
  if (!opened.source) {
    exit.HideProgress();
    ShowNoIconBox(view, kFileLockedText, kFileLockedCaption);
    return;
  }
  if (opened.encoding_from_log == 1) session.TextIsUtf8 = true;
  if (opened.encoding_from_log == 2) session.TextIsUtf16 = true;
  session.ByteSource = std::move(opened.source);
  session.Evidence = std::move(opened.evidence);
  view.DeleteAllRows();
  for (const CString& note : opened.notes) view.AppendLogLine(note);

  if (session.PageSize <= 0) {
    exit.HideProgress();
    ShowNoIconBox(view, kNoPageSizeText, kNoPageSizeCaption);
    return;
  }
  // With a log applied, the committed database's pages, not the file's.
  session.PageCount = opened.page_count;

  const TreeItem root = BuildTreeTop(view, session);

  std::unique_ptr<sqlite_base> parser = CreateParser(session.FormatVersion);
  if (!parser) return;
  if (session.TextIsUtf8) parser->TextIsUtf8 = true;
  if (session.TextIsUtf16) parser->TextIsUtf16 = true;
  session.Parser = std::move(parser);

  view.AppendLogLine(u" File is Parsing ");
  // The parse runs to its end: Stop asks a table load to end, not a parse.
  DamageReport damage;
  ViewReadMonitor monitor(view, nullptr, &damage);
  ReadContext context{*session.ByteSource, monitor, session.SignatureOffset, session.PageSize,
                      session.PageCount};
  if (session.Parser->Parse(context) == ParseOutcome::Read) {
    if (session.FormatVersion == 1)
      ReportFormat2SchemaToTree(*session.Parser, view, session);
    else
      ReportSchemaToTree(*session.Parser, view, session);
    // What the live trees do not reach, once per file. Stop ends this search (what
    // it found until then is shown, and the live rows are untouched); the request
    // stays pending for the next load, as a Stop during the parse always has.
    ViewReadMonitor scan_monitor(view, &session.StopRequested);
    const std::vector<PageImage> images = PageImagesOf(session.Evidence);
    ReadContext scan_context{*session.ByteSource, scan_monitor, session.SignatureOffset,
                             session.PageSize, session.PageCount, images};
    session.Parser->ScanForRecoverable(scan_context);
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
  if (parser) {
    parser->load_row_counter = 0;
    parser->v2_rows_flag = 0;
  }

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
  if (const RecoveredSet* set = RecoveredSetOf(parser, parent_data, index); set != nullptr) {
    view.ShowRecordList(true);
    view.ShowSqlText(false);
    LoadRecoveredSet(view, process, *parser, *set);
  } else {
    switch (parent_data) {
      case kTablesItemData:
        // A virtual table holds no rows of its own: its statement is what there is
        // to show.
        if (parser && IsVirtualTable(*parser, index)) {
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
          const CString sql = StoredObjectSql(*parser, parent_data, index);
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
    view.AppendLogLine(damage.ClosingText(u"Scanning process for folder: " + text));
  } else {
    view.AppendLogLine(u"Scanning process completed for folder: " + text);
  }
}
