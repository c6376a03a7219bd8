/*
 * Carries one database through settings, byte source, parser, catalog parse and recovery scan, and
 * answers object and row lookups from the result. Each step works on the members the step before
 * it set: OpenSource fills ByteSource, Evidence and PageCount, CreateParser builds Parser from
 * FormatVersion and the text flags, and Parse, ScanForRecoverable and LoadRows hand the parser a
 * ReadContext built from them. Release tears these down in an order set by which member refers to
 * which.
 */
#include "session/database_session.h"

#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "session/catalog_texts.h"

namespace {

// These match FileSettings::FormatVersion: 1 is format 2.1, 2 is format 3.
constexpr int32_t kFormat2 = 1;
constexpr int32_t kFormat3 = 2;

}  // namespace

DatabaseSession::DatabaseSession() = default;

DatabaseSession::~DatabaseSession() { Release(); }

void DatabaseSession::TakeSettings(const FileSettings& settings) {
  DatabasePath = settings.DatabasePath;
  FormatVersion = settings.FormatVersion;
  SignatureOffset = settings.SignatureOffset;
  PageSize = settings.PageSize;
  // PageCount is derived by OpenSource, so a value from an earlier file must not survive; the
  // parser and byte source are left untouched.
  PageCount = 0;
  TextIsUtf8 = settings.TextIsUtf8;
  TextIsUtf16 = settings.TextIsUtf16;
  ReadWriteAheadLog = settings.ReadWriteAheadLog;
  Headerless = settings.Headerless;
}

SourceOutcome DatabaseSession::OpenSource(std::vector<CString>& notes,
                                          std::unique_ptr<Reader> probed) {
  DatabaseSource opened =
      OpenDatabaseSource(probed ? std::move(probed) : OpenReader(DatabasePath), DatabasePath,
                         FormatVersion, SignatureOffset, PageSize, ReadWriteAheadLog);
  // An empty source is the only failure OpenDatabaseSource reports, and nothing is kept then.
  if (!opened.source) return SourceOutcome::FileLocked;
  ByteSource = std::move(opened.source);
  Evidence = std::move(opened.evidence);
  // notes is replaced, not added to.
  notes = std::move(opened.notes);
  // A file whose only page 1 predates its first commit holds no encoding yet; the
  // log's page 1 does.
  if (opened.encoding_from_log == 1) TextIsUtf8 = true;
  if (opened.encoding_from_log == 2) TextIsUtf16 = true;
  // The source and evidence are kept even on NoPageSize; PageCount then stays 0.
  if (PageSize <= 0) return SourceOutcome::NoPageSize;
  PageCount = opened.page_count;
  return SourceOutcome::Opened;
}

bool DatabaseSession::CreateParser() {
  // Resetting first means an unknown format leaves no parser from an earlier call.
  Parser.reset();
  if (FormatVersion == kFormat2)
    Parser = std::make_unique<sqlite_ver2>();
  else if (FormatVersion == kFormat3) {
    auto format3 = std::make_unique<sqlite_ver3>();
    if (Headerless) format3->ReadWithoutHeader();
    Parser = std::move(format3);
  } else
    return false;
  // Flags are only ever set to true here; otherwise the parser keeps its own defaults.
  if (TextIsUtf8) Parser->TextIsUtf8 = true;
  if (TextIsUtf16) Parser->TextIsUtf16 = true;
  return true;
}

ReadContext DatabaseSession::ContextFor(ReadMonitor& monitor) const {
  return ReadContext{*ByteSource, monitor, SignatureOffset, PageSize, PageCount};
}

ParseOutcome DatabaseSession::Parse(ReadMonitor& monitor) {
  ReadContext context = ContextFor(monitor);
  // A file that lost its header may have lost page 1 with it; the side files' copy
  // of that page still names the tables.
  const std::vector<PageImage> images = Headerless ? PageImagesOf(Evidence) : std::vector<PageImage>();
  context.page_images = images;
  return Parser->Parse(context);
}

void DatabaseSession::ScanForRecoverable(ReadMonitor& monitor) {
  // A parser whose recovered() is already set has scanned, which makes the scan run once per
  // parser.
  if (!Parser || !ByteSource || Parser->recovered() != nullptr) return;
  const std::vector<PageImage> images = PageImagesOf(Evidence);
  ReadContext context{*ByteSource, monitor, SignatureOffset, PageSize, PageCount, images, ByteSource};
  Parser->ScanForRecoverable(context);
}

void DatabaseSession::LoadRows(const CatalogTable& table, ReadMonitor& monitor, RowSink& sink) {
  ReadContext context = ContextFor(monitor);
  Parser->LoadRows(context, table, sink);
}

std::shared_ptr<RowPlaceReader> DatabaseSession::PlaceReaderFor(const CatalogTable& table) const {
  if (!Parser || !ByteSource) return nullptr;
  return Parser->PlaceReader(ByteSource, table);
}

void DatabaseSession::Release() {
  if (Parser) Parser->ReleaseOwnedBuffers();
  // The parser first: it may still refer to the byte source while it goes.
  Parser.reset();
  Evidence.Clear();  // refers to the log inside the byte source
  ByteSource.reset();
}

std::vector<SessionObject> DatabaseSession::Objects() const {
  if (!Parser) return {};
  // Live objects come first; recovered sets are joined only once the scan has produced them.
  std::vector<SessionObject> live = LiveObjects(Parser->catalog, IsFormat2());
  const RecoveredData* found = recovered();
  if (found == nullptr) return live;
  return AllObjects(std::move(live), RecoveredObjects(*found));
}

const CatalogTable* DatabaseSession::FindTable(std::u16string_view name) const {
  if (!Parser) return nullptr;
  const std::vector<CatalogTable>& tables = Parser->catalog.tables;
  std::optional<size_t> at;
  const std::vector<SessionObject> objects = LiveObjectsOf(Parser->catalog, IsFormat2(), ObjectKind::Table);
  // A session object's name is tried first, so a trimmed or quoted name still finds its table; the
  // catalog's own lookup covers the rest, and a position outside tables gives null.
  if (const SessionObject* object = FindObject(objects, ObjectKind::Table, name))
    at = static_cast<size_t>(object->entry);
  else
    at = Parser->catalog.FindTable(name);
  return at && *at < tables.size() ? &tables[*at] : nullptr;
}

std::optional<CString> DatabaseSession::FindObjectSql(ObjectKind kind,
                                                      std::u16string_view name) const {
  if (!Parser) return std::nullopt;
  if (kind != ObjectKind::Index && kind != ObjectKind::View && kind != ObjectKind::Trigger)
    return std::nullopt;
  const DatabaseCatalog& catalog = Parser->catalog;
  const std::vector<SessionObject> objects = LiveObjectsOf(catalog, IsFormat2(), kind);
  // Same two-step lookup as FindTable: a session object first, then the catalog's own finder for
  // the kind.
  if (const SessionObject* object = FindObject(objects, kind, name))
    return StoredObjectSql(catalog, kind, object->entry);

  const std::optional<size_t> entry = kind == ObjectKind::Index  ? catalog.FindIndex(name)
                                      : kind == ObjectKind::View ? catalog.FindView(name)
                                                                 : catalog.FindTrigger(name);
  if (!entry) return std::nullopt;
  return StoredObjectSql(catalog, kind, static_cast<int32_t>(*entry));
}
