// The parser interface and the catalog: everything recovered from one database file.
//
// One parser object exists per opened file. Parse fills the catalog once; the viewer
// builds the objects tree from it and the rows operation reads a table of it. The
// readers reach no window: they read through the context's byte source, report
// through its monitor and hand rows to a sink. ReleaseOwnedBuffers empties the
// catalog and what the scan found early, as the controller does before it deletes
// the parser.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/page_image.h"
#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"
#include "catalog/row_places.h"
#include "file_access/reader.h"
#include "platform/cstring.h"

// What one operation of a reader works with: the file as the probe and the user
// confirmed it, and where it reports.
struct ReadContext {
  Reader& source;
  ReadMonitor& monitor;
  uint64_t signature_offset = 0;
  int64_t page_size = 0;   // as confirmed in the file dialog
  int64_t page_count = 0;  // whole pages from the signature offset to the end
  // Pages of the side files that the shown database does not use, for the recovery
  // scan and for the parse of a file read without its header (an image of a lost
  // page 1); empty for every other operation.
  std::span<const PageImage> page_images{};
  // `source` itself, where the caller shares it: rows the recovery scan finds may
  // then keep where their values lie in it instead of copies (the rows keep it).
  std::shared_ptr<const Reader> shared_source{};
};

enum class ParseOutcome {
  Read,      // the schema was searched; the catalog holds what was found
  Rejected,  // the header could not be used; nothing was searched
};

class sqlite_base {
 public:
  sqlite_base() = default;
  virtual ~sqlite_base() = default;
  sqlite_base(const sqlite_base&) = delete;
  sqlite_base& operator=(const sqlite_base&) = delete;

  // Recovers the catalog of the whole file.
  virtual ParseOutcome Parse(ReadContext& context) = 0;

  // Decodes the rows of `table` (an entry of `catalog`, or one built by the caller)
  // into `sink`, in the order the table's tree holds them.
  virtual void LoadRows(ReadContext& context, const CatalogTable& table, RowSink& sink) = 0;

  // After a Parse that read the file: searches what the live trees do not reach
  // (pages no structure reaches, freelist pages, the free space of live pages) for
  // rows, and keeps them in `recovered()`. Reports progress, honours the monitor's
  // stop request (what was found until then is kept) and never changes the catalog
  // or what LoadRows gives. The context's page images (side-file pages) are searched
  // too, their rows kept with their side file as origin. A format without such a
  // search leaves nothing.
  virtual void ScanForRecoverable(ReadContext& context) { (void)context; }

  // After a Parse that read the file: a reader of `table`'s rows at the places
  // LoadRows gave them from (catalog/row_places.h), reading `source`, which it keeps
  // alive. Null when the format or the source cannot read rows again that way.
  virtual std::unique_ptr<RowPlaceReader> PlaceReader(std::shared_ptr<Reader> source,
                                                      const CatalogTable& table) const {
    (void)source;
    (void)table;
    return nullptr;
  }

  // What the last ScanForRecoverable found; null before one ran.
  const RecoveredData* recovered() const { return recovered_.get(); }
  // The same, shared: for a reader of the rows that may outlive this parser (the
  // record list keeps the set it shows).
  std::shared_ptr<const RecoveredData> shared_recovered() const { return recovered_; }

  // Empties the catalog and what the scan found. Safe to call more than once.
  void ReleaseOwnedBuffers();

  DatabaseCatalog catalog;

  bool TextIsUtf8 = false;
  bool TextIsUtf16 = false;  // UTF-16 little-endian
  // Set by the format 3 parser itself for a header that declares UTF-16
  // big-endian text (encoding 3), which the dialog has no button for.
  bool TextIsUtf16BigEndian = false;

 protected:
  std::shared_ptr<RecoveredData> recovered_;
};
