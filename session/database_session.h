// A database file opened for reading, as the window and quorlex-cli both open it:
// the settings the probe and the user confirmed, the byte source with its side
// files (session/database_source.h), the parser of the file's format, and what the
// recovery scan found.
//
// An open runs in steps, so that each face can show what it shows between them:
//
//   TakeSettings   copies the confirmed settings; nothing is read
//   OpenSource     opens the file and its side files; says why it cannot go on
//   CreateParser   the parser of the settings' format, with their text flags
//   Parse          reads the catalog
//   ScanForRecoverable   the recovery scan, once per parser
//
// Objects and rows are then had through Objects() and LoadRows. The members are
// the state of the open file and are public for the window's session, which keeps
// them beside its tree; a reader of them only reads them between steps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"
#include "catalog/sqlite_base.h"
#include "file_access/file_settings.h"
#include "file_access/reader.h"
#include "platform/cstring.h"
#include "session/database_source.h"
#include "session/session_objects.h"

// Why an open cannot go on after OpenSource.
enum class SourceOutcome {
  Opened,
  FileLocked,  // the database file cannot be opened ("File_LOCKED")
  NoPageSize,  // the file opened, but no page size was confirmed ("Can't be parsed")
};

class DatabaseSession {
 public:
  DatabaseSession();
  ~DatabaseSession();  // parser, then evidence, then byte source
  DatabaseSession(const DatabaseSession&) = delete;
  DatabaseSession& operator=(const DatabaseSession&) = delete;

  // Copies `settings`; PageCount goes back to 0. The open file stays until Release.
  void TakeSettings(const FileSettings& settings);

  // Opens the database file and its side files with the settings taken. The notes
  // about the side files (log lines) go to `notes` whenever the file opened. The
  // byte source and the evidence are kept whenever the file opened; PageCount is
  // set only when the outcome is Opened. `probed`, when given, is the source the
  // probe read the settings from, opened on the same path: the file is then not
  // opened (nor read) a second time.
  [[nodiscard]] SourceOutcome OpenSource(std::vector<CString>& notes,
                                         std::unique_ptr<Reader> probed = nullptr);

  // A fresh parser of the settings' format with their text flags (the parser finds
  // the rest itself); false, and no parser, for a format no parser reads.
  bool CreateParser();

  // Reads the catalog. Needs a parser and an opened source.
  ParseOutcome Parse(ReadMonitor& monitor);

  // The recovery scan over the whole file (pages the live trees do not reach, the
  // freelist, free space of live pages, the side files' page images). Runs once per
  // parser: later calls do nothing. The monitor's stop request ends it early.
  void ScanForRecoverable(ReadMonitor& monitor);

  // Decodes `table`'s rows into `sink`, each load with its row count started afresh.
  void LoadRows(const CatalogTable& table, ReadMonitor& monitor, RowSink& sink);

  // A reader of `table`'s rows again at the places LoadRows gives them from
  // (catalog/row_places.h), for a consumer that keeps places instead of copies; it
  // keeps the byte source alive, also past Release. Null when the format or the
  // byte source cannot serve one (the file read from disk on demand, a log whose
  // pages are not one run of memory with the file's).
  std::shared_ptr<RowPlaceReader> PlaceReaderFor(const CatalogTable& table) const;

  // What the readers read: the source, `monitor`, the settings and PageCount.
  ReadContext ContextFor(ReadMonitor& monitor) const;

  // Frees the parser's buffers, then the parser, the evidence and the byte source.
  void Release();

  bool IsFormat2() const { return FormatVersion == 1; }
  const DatabaseCatalog& catalog() const { return Parser->catalog; }
  const RecoveredData* recovered() const { return Parser ? Parser->recovered() : nullptr; }

  // The objects as session/session_objects.h lists them: the live ones, then (once
  // the scan has run) the recovered sets with them. Empty without a parser.
  std::vector<SessionObject> Objects() const;

  // The catalog table a user means by `name`: a table object's name (trimmed,
  // optionally without one pair of quotes), else the name the engine knows.
  const CatalogTable* FindTable(std::u16string_view name) const;
  // The SQL the window shows for the index, view or trigger `name` (same forms of
  // the name); nothing when there is no such object or `kind` is another kind.
  std::optional<CString> FindObjectSql(ObjectKind kind, std::u16string_view name) const;
  // The catalog index of `table`, an entry of catalog().
  size_t IndexOf(const CatalogTable& table) const {
    return static_cast<size_t>(&table - catalog().tables.data());
  }

  CString DatabasePath;
  int32_t FormatVersion = 0;  // as FileSettings: 1 format 2.1, 2 format 3
  uint64_t SignatureOffset = 0;
  int64_t PageSize = 0;
  // The whole pages the readers read; with a log applied, the committed database's.
  int64_t PageCount = 0;
  bool TextIsUtf8 = false;
  bool TextIsUtf16 = false;
  bool ReadWriteAheadLog = true;
  bool Headerless = false;  // as FileSettings
  std::unique_ptr<sqlite_base> Parser;
  // The database as the parse reads it: with its write-ahead log put over it when
  // one was applied. Shared with the readers of rows in place (PlaceReaderFor).
  std::shared_ptr<Reader> ByteSource;
  // The side files' page images the shown database does not use; its log source
  // lives in ByteSource, so it is emptied with it.
  SideFileEvidence Evidence;
};
