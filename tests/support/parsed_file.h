// A reader run over one file the way the session runs it: the file opened as a
// byte source, the parse into the catalog, then rows of a table into a collecting
// sink. What each operation reported is kept as data (collected_report.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/sqlite_base.h"
#include "file_access/reader.h"
#include "tests/support/collected_report.h"

namespace testing_support {

// The file dialog's text choices.
struct TextChoice {
  bool utf8 = false;
  bool utf16 = false;
};

struct ReadOptions {
  // As the file dialog confirms it; unset: the format 3 header's (1 meaning 65536).
  std::optional<int64_t> page_size;
  uint64_t signature_offset = 0;
  // Unset: as the probe confirms them from the format 3 header's text encoding
  // (1 UTF-8, 2 UTF-16le; neither for any other).
  std::optional<TextChoice> text;
};

struct LoadedRows {
  std::vector<RecordRow> rows;  // in delivery order
  CollectedReport report;
};

class ParsedFile {
 public:
  // Opens `file` and parses it with `parser`. A file that cannot be opened fails
  // the test and leaves the outcome Rejected.
  ParsedFile(std::unique_ptr<sqlite_base> parser, const std::filesystem::path& file,
             ReadOptions options = {});

  ParseOutcome outcome() const { return outcome_; }
  // What the parse reported.
  const CollectedReport& parse_report() const { return parse_report_; }
  sqlite_base& parser() { return *parser_; }
  const sqlite_base& parser() const { return *parser_; }
  const DatabaseCatalog& catalog() const { return parser_->catalog; }
  int64_t page_count() const { return page_count_; }

  // The catalog table the engine knows as `name` (UTF-8), or null.
  const CatalogTable* Table(const std::string& name) const;

  // `table`'s rows as a fresh load reads them. `stop_after`, when not 0, asks the
  // reader to stop once that many rows were handed over.
  LoadedRows Load(const CatalogTable& table, size_t stop_after = 0);

  // The scan for recoverable rows, as the session runs it after the parse.
  CollectedReport Scan();

 private:
  ReadContext ContextFor(ReadMonitor& monitor);

  std::unique_ptr<sqlite_base> parser_;
  std::unique_ptr<Reader> source_;
  ReadOptions options_;
  int64_t page_size_ = 0;
  int64_t page_count_ = 0;
  ParseOutcome outcome_ = ParseOutcome::Rejected;
  CollectedReport parse_report_;
};

// A table of `columns` columns named c0, c1, ... at `root`; `key_column` -1 for
// none. For reading built pages that no schema describes.
CatalogTable TableAt(uint32_t root, int32_t columns, int32_t key_column = -1);

}  // namespace testing_support
