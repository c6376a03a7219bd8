// A database file opened for quorlex-cli: the probe's settings, the byte source and
// the parser that has read the file's catalog. The readers are called directly,
// with the file as the probe saw it, as the window's parse worker calls them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/recovered_data.h"
#include "catalog/sqlite_base.h"
#include "cli/console_monitor.h"
#include "file_access/file_settings.h"
#include "file_access/reader.h"
#include "session/database_source.h"

// One object of the objects tree, in the tree's order.
struct TreeObject {
  const char* kind;  // "table", "index", "view", "trigger"
  CString name;      // the item's text
  int32_t entry;     // the item's data: its index in the parser's list of its kind
};

class OpenedDatabase {
 public:
  // Probes `path`, opens its byte source and parses it, printing what the window
  // would show in boxes (the completion message included). Nothing when the file,
  // its format or its page size cannot be had; a damaged file opens.
  static std::unique_ptr<OpenedDatabase> Open(const std::string& path, ConsoleMonitor& monitor);

  // Whether Open puts the write-ahead log beside a format 3 file over it (the
  // default); `--no-wal` reads the main file alone.
  static void SetReadWriteAheadLog(bool read);

  ~OpenedDatabase();

  const DatabaseCatalog& catalog() const { return parser_->catalog; }
  const std::string& path() const { return path_; }

  // Every object under the tree's four groups, group by group, as the tree shows
  // them (viewer/schema_tree.h's items).
  std::vector<TreeObject> Objects() const;

  // The catalog table a user means by `name`: an item text of the tree (trimmed,
  // optionally without one pair of quotes), else the name the engine knows.
  const CatalogTable* FindTable(std::u16string_view name) const;
  // The SQL the window shows for the index, view or trigger `name` (same forms of
  // the name); nothing when there is no such object.
  std::optional<CString> FindObjectSql(std::string_view kind, std::u16string_view name) const;

  // Decodes `table`'s rows into `sink`, as a load of the table in the window does.
  void LoadRows(const CatalogTable& table, ReadMonitor& monitor, RowSink& sink);

  // The recovery scan over the whole file (pages the live trees do not reach, the
  // freelist, free space of live pages), once; what it found stays in recovered().
  void ScanForRecoverable(ConsoleMonitor& monitor);
  const RecoveredData* recovered() const { return parser_->recovered(); }
  // The catalog index of `table`, an entry of catalog().
  size_t IndexOf(const CatalogTable& table) const {
    return static_cast<size_t>(&table - catalog().tables.data());
  }

 private:
  OpenedDatabase() = default;

  std::string path_;
  FileSettings settings_;
  int64_t page_count_ = 0;
  std::unique_ptr<Reader> source_;
  // Side-file pages the shown database does not use; goes before the source.
  SideFileEvidence evidence_;
  std::unique_ptr<sqlite_base> parser_;  // before the source goes
};

// An item's text without the white space around it (table items keep blanks).
std::u16string_view TrimmedItemText(std::u16string_view text);

// The first object of `kind` whose item text, trimmed, is `name`; failing that, the
// first whose trimmed text is `name` in one pair of quotes ([...], "...", `...`).
const TreeObject* FindTreeObject(const std::vector<TreeObject>& objects, std::string_view kind,
                                 std::u16string_view name);
// The object found points into `objects`: a temporary list would leave it dangling.
const TreeObject* FindTreeObject(std::vector<TreeObject>&& objects, std::string_view kind,
                                 std::u16string_view name) = delete;
