/*
 * Opens a database file for the command line and answers questions about its schema. Open probes
 * the file, opens a byte source (with the write-ahead log or not, per one process-wide flag),
 * creates the parser for format 2 or 3, applies text-encoding hints and parses the catalog. The
 * other methods read from that parser. Objects rebuilds the tree's item list on each call, and the
 * Find methods search it by item text before falling back to the engine's names.
 */
#include "cli/opened_database.h"

#include "session/database_source.h"

#include "cli/command_session.h"
#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "viewer/schema_tree.h"
#include "viewer/catalog_texts.h"

namespace {

constexpr std::u16string_view kFileLockedText = u"The Database file used in another prog";
constexpr std::u16string_view kFileLockedCaption = u"File_LOCKED";
constexpr std::u16string_view kNoPageSizeText = u"There is an error to open Database file";
constexpr std::u16string_view kNoPageSizeCaption = u"Can't be parsed";
constexpr std::u16string_view kParseDoneText =
    u"Scanning process for selected file has been completed successfully.";
constexpr std::u16string_view kParseWhat = u"Scanning process for selected file";

// Pairs a tree group with the kind word of TreeObject and the item data that StoredObjectSql
// takes; the order of kGroups sets the order of Objects().
struct GroupKind {
  GroupIndex group;
  const char* kind;
  int32_t item_data;
};
constexpr GroupKind kGroups[4] = {
    {kTablesGroup, "table", kTablesItemData},
    {kIndexesGroup, "index", kIndexesItemData},
    {kViewsGroup, "view", kViewsItemData},
    {kTriggersGroup, "trigger", kTriggersItemData},
};

constexpr int kFormat2 = 1;
constexpr int kFormat3 = 2;

// An unknown version gives no parser, and Open then gives nothing.
std::unique_ptr<sqlite_base> CreateParser(int32_t format_version) {
  if (format_version == kFormat2) return std::make_unique<sqlite_ver2>();
  if (format_version == kFormat3) return std::make_unique<sqlite_ver3>();
  return nullptr;
}


bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// `text` without one pair of surrounding quotes ([...], "...", `...`), or nothing.
std::optional<std::u16string_view> Unquoted(std::u16string_view text) {
  // Fewer than two characters cannot hold both quotes, so an empty text or a lone "[" gives
  // nothing.
  if (text.size() < 2) return std::nullopt;
  const char16_t open = text.front();
  const char16_t close = text.back();
  if ((open == u'[' && close == u']') || (open == u'"' && close == u'"') ||
      (open == u'`' && close == u'`'))
    return text.substr(1, text.size() - 2);
  return std::nullopt;
}

// One flag for the whole process: it starts true, each Open reads it, and SetReadWriteAheadLog
// changes it.
bool& ReadLog() {
  static bool read = true;
  return read;
}

}  // namespace

std::unique_ptr<OpenedDatabase> OpenedDatabase::Open(const std::string& path,
                                                     ConsoleMonitor& monitor) {
  const std::optional<FileSettings> settings = ProbeFile(path);
  // Gives nothing, before any file is opened, when there are no settings or the probe found no
  // format (version 0).
  if (!settings || settings->FormatVersion == 0) return nullptr;

  std::unique_ptr<OpenedDatabase> database(new OpenedDatabase);
  database->path_ = path;
  database->settings_ = *settings;
  DatabaseSource opened =
      OpenDatabaseSource(settings->DatabasePath, settings->FormatVersion, settings->SignatureOffset,
                         settings->PageSize, ReadLog());
  database->source_ = std::move(opened.source);
  database->evidence_ = std::move(opened.evidence);
  // A source that cannot be opened is reported with the locked-file message.
  if (!database->source_) {
    monitor.ShowMessage(kFileLockedCaption, kFileLockedText);
    return nullptr;
  }
  if (settings->PageSize <= 0) {
    monitor.ShowMessage(kNoPageSizeCaption, kNoPageSizeText);
    return nullptr;
  }
  // What was read beside the file (a log applied or ignored, a journal left
  // behind) changes what is shown: always said.
  for (const CString& note : opened.notes) PrintError(platform::Utf16ToUtf8(note));
  database->page_count_ = opened.page_count;

  database->parser_ = CreateParser(settings->FormatVersion);
  if (!database->parser_) return nullptr;
  // The text flags as the dialog left them; the parser finds the rest itself.
  if (settings->TextIsUtf8) database->parser_->TextIsUtf8 = true;
  if (settings->TextIsUtf16) database->parser_->TextIsUtf16 = true;
  // An encoding taken from the log (1 gives UTF-8, 2 gives UTF-16) sets its flag both in the kept
  // settings and on the parser.
  if (opened.encoding_from_log == 1) database->settings_.TextIsUtf8 = database->parser_->TextIsUtf8 = true;
  if (opened.encoding_from_log == 2) database->settings_.TextIsUtf16 = database->parser_->TextIsUtf16 = true;

  monitor.BeginOperation();
  ReadContext context{*database->source_, monitor, settings->SignatureOffset, settings->PageSize,
                      database->page_count_};
  if (database->parser_->Parse(context) != ParseOutcome::Read) {
    // Nothing was searched: the catalog stays empty, as the tree does.
    database->parser_->ReleaseOwnedBuffers();
  }
  // The bar is cleared first, so the closing message starts on a clean line.
  monitor.progress().Clear();
  const DamageReport& damage = monitor.damage();
  // A damaged file still opens; the closing message then tells of the damage instead of success.
  monitor.ShowMessage(kAppCaption, damage.met() ? damage.ClosingText(kParseWhat) : CString(kParseDoneText));
  return database;
}

void OpenedDatabase::SetReadWriteAheadLog(bool read) { ReadLog() = read; }

void OpenedDatabase::ScanForRecoverable(ConsoleMonitor& monitor) {
  // Runs once: a parser that already holds recovered data returns at once.
  if (parser_->recovered() != nullptr) return;
  monitor.BeginOperation();
  const ConsoleMonitor::TallyPause pause(monitor);
  // Unlike the parse and LoadRows, the scan's context is given the side-file page images as well.
  const std::vector<PageImage> images = PageImagesOf(evidence_);
  ReadContext context{*source_, monitor, settings_.SignatureOffset, settings_.PageSize, page_count_, images};
  parser_->ScanForRecoverable(context);
  monitor.progress().Clear();
}

// The parser's buffers and the evidence refer into the source, so they are released before it.
OpenedDatabase::~OpenedDatabase() {
  if (parser_) parser_->ReleaseOwnedBuffers();
  parser_.reset();
  evidence_.Clear();  // refers to the log inside the source
  source_.reset();
}

std::vector<TreeObject> OpenedDatabase::Objects() const {
  std::vector<TreeObject> objects;
  const bool format2 = settings_.FormatVersion == kFormat2;
  for (const GroupKind& group : kGroups) {
    NameMap names;
    for (SchemaItem& item : InTreeOrder(SchemaGroupItems(*parser_, format2, group.group, names)))
      objects.push_back({group.kind, std::move(item.text), item.data});
  }
  return objects;
}

const CatalogTable* OpenedDatabase::FindTable(std::u16string_view name) const {
  const std::vector<CatalogTable>& tables = parser_->catalog.tables;
  std::optional<size_t> at;
  const std::vector<TreeObject> objects = Objects();  // outlives the object found in it
  // A tree item's entry is preferred, and the engine's name is tried only when no item text
  // matches. The bounds check then applies to either result, so an out-of-range entry gives null.
  if (const TreeObject* object = FindTreeObject(objects, "table", name))
    at = static_cast<size_t>(object->entry);
  else
    at = parser_->catalog.FindTable(name);
  return at && *at < tables.size() ? &tables[*at] : nullptr;
}

std::optional<CString> OpenedDatabase::FindObjectSql(std::string_view kind,
                                                     std::u16string_view name) const {
  const GroupKind* group = nullptr;
  for (const GroupKind& g : kGroups)
    if (kind == g.kind) group = &g;
  // An unknown kind, or "table", gives nothing: tables have no SQL here.
  if (group == nullptr || group->group == kTablesGroup) return std::nullopt;

  const std::vector<TreeObject> objects = Objects();  // outlives the object found in it
  if (const TreeObject* object = FindTreeObject(objects, kind, name))
    return StoredObjectSql(*parser_, group->item_data, object->entry);

  const DatabaseCatalog& catalog = parser_->catalog;
  // An index found only by its catalog name gives the catalog's own statement.
  if (group->group == kIndexesGroup) {
    const std::optional<size_t> index = catalog.FindIndex(name);
    if (!index) return std::nullopt;
    return catalog.indexes[*index].statement;
  }
  // Views and triggers: catalog entry i is entry i of the parser's list.
  const std::optional<size_t> entry =
      group->group == kViewsGroup ? catalog.FindView(name) : catalog.FindTrigger(name);
  if (!entry) return std::nullopt;
  return StoredObjectSql(*parser_, group->item_data, static_cast<int32_t>(*entry));
}

void OpenedDatabase::LoadRows(const CatalogTable& table, ReadMonitor& monitor, RowSink& sink) {
  // Every load starts its row count afresh, as the rows worker starts it.
  parser_->load_row_counter = 0;
  parser_->v2_rows_flag = 0;
  ReadContext context{*source_, monitor, settings_.SignatureOffset, settings_.PageSize,
                      page_count_};
  parser_->LoadRows(context, table, sink);
}

// For example, "  users\n" trims to "users"; blanks inside a name stay.
std::u16string_view TrimmedItemText(std::u16string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

const TreeObject* FindTreeObject(const std::vector<TreeObject>& objects, std::string_view kind,
                                 std::u16string_view name) {
  // An exact trimmed match anywhere in the list wins over a quoted one: for the name t, an item
  // "t" is found even when an item "[t]" comes before it.
  for (const TreeObject& object : objects)
    if (kind == object.kind && TrimmedItemText(object.name) == name) return &object;
  for (const TreeObject& object : objects)
    if (kind == object.kind && Unquoted(TrimmedItemText(object.name)) == name) return &object;
  return nullptr;
}
