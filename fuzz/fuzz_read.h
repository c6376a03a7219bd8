// What the reader-level fuzz targets do with one database: the reads the open of a
// file runs, called on the calling thread with no window behind them. Parse, the
// rows of every table that holds rows, the recovery scan over the database and the
// side files' page images, then every recovered row unpacked as the window unpacks
// it. Whatever the bytes are, each step must end, in bounded time and memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "catalog/page_image.h"
#include "catalog/read_monitor.h"
#include "catalog/recovered_data.h"
#include "catalog/sqlite_base.h"
#include "file_access/file_settings.h"
#include "file_access/reader.h"
#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"

namespace fuzzing {

// Counts what it is handed and looks at every value's bytes, so that a row whose
// values point outside its own buffer is caught here rather than by a later reader.
class CountingSink : public RowSink {
 public:
  void Accept(const RecordRow& row) override {
    ++rows_;
    for (const Value& value : row.values) bytes_ += row.BytesOf(value).size();
  }
  uint64_t rows() const { return rows_; }

 private:
  uint64_t rows_ = 0;
  uint64_t bytes_ = 0;
};

// Keeps nothing: a damaged file can report one finding per cell.
class QuietMonitor : public ReadMonitor {};

inline std::unique_ptr<sqlite_base> ParserFor(int32_t format_version, bool headerless) {
  if (format_version == 1) return std::make_unique<sqlite_ver2>();
  if (format_version != 2) return nullptr;
  auto parser = std::make_unique<sqlite_ver3>();
  if (headerless) parser->ReadWithoutHeader();
  return parser;
}

// Whole pages of `page_size` bytes from `offset` to the end of `source`.
inline int64_t WholePages(const Reader& source, uint64_t offset, int64_t page_size) {
  if (page_size <= 0 || source.size <= offset) return 0;
  return static_cast<int64_t>((source.size - offset) / static_cast<uint64_t>(page_size));
}

// Reads the database in `source` as `settings` describe it (format, signature
// offset, page size, the encoding buttons), as the parse worker and the rows worker
// would: `page_count` pages, the side files' `images` searched by the scan.
inline void ReadDatabase(Reader& source, const FileSettings& settings, int64_t page_count,
                         std::span<const PageImage> images = {}) {
  if (settings.PageSize <= 0) return;
  std::unique_ptr<sqlite_base> parser = ParserFor(settings.FormatVersion, settings.Headerless);
  if (!parser) return;
  if (settings.TextIsUtf8) parser->TextIsUtf8 = true;
  if (settings.TextIsUtf16) parser->TextIsUtf16 = true;

  QuietMonitor monitor;
  ReadContext context{source, monitor, settings.SignatureOffset, settings.PageSize, page_count};
  // The parse of a file read without its header looks for page 1 among the images,
  // as the session's parse does.
  if (settings.Headerless) context.page_images = images;
  if (parser->Parse(context) != ParseOutcome::Read) return;
  context.page_images = {};
  CountingSink sink;
  for (const CatalogTable& table : parser->catalog.tables) {
    if (table.is_virtual) continue;
    parser->LoadRows(context, table, sink);
  }
  // Shared as the session shares it, so that the rows found keep places in it;
  // not owned: the parser, and the rows with it, go before `source` does.
  const std::shared_ptr<const Reader> shared(std::shared_ptr<const Reader>(), &source);
  ReadContext scan_context{source,           monitor,    settings.SignatureOffset,
                           settings.PageSize, page_count, images, shared};
  parser->ScanForRecoverable(scan_context);
  if (const RecoveredData* recovered = parser->recovered()) {
    for (const auto* sets : {&recovered->tables, &recovered->lost_and_found, &recovered->dropped_tables})
      for (const RecoveredSet& set : *sets) SendRecoveredRows(set, sink);
  }
  parser->ReleaseOwnedBuffers();
}

// The page size a format 3 header declares (offset 16, big-endian; 1 means
// 65536), or 512 when the input is too short to have one or it is 0.
inline int64_t DeclaredPageSize(const uint8_t* data, size_t size) {
  if (size < 18) return 512;
  const int64_t stored = (int64_t{data[16]} << 8) | data[17];
  if (stored == 1) return 65536;
  return stored == 0 ? 512 : stored;
}

// The page size a format 3 target reads `data` with: the header's own when it is a
// power of two from 512 to 32768, else 1024.
inline int64_t ForcedPageSize(const uint8_t* data, size_t size) {
  const int64_t declared = DeclaredPageSize(data, size);
  const bool usable = declared >= 512 && declared <= 32768 && (declared & (declared - 1)) == 0;
  return usable ? declared : 1024;
}

// `data` padded with zeros to whole pages (at least one), so the size check does
// not end most inputs before the pages are read.
inline std::vector<uint8_t> PaddedToPages(const uint8_t* data, size_t size, int64_t page_size) {
  std::vector<uint8_t> padded(data, data + size);
  const size_t page = static_cast<size_t>(page_size);
  padded.resize((size + page - 1) / page * page);
  if (padded.empty()) padded.resize(page);
  return padded;
}

// The settings a forced format 3 read of `data` gets: offset 0, ForcedPageSize, and
// the encoding byte (offset 59) picking the branch: 2 is UTF-16, anything else UTF-8.
inline FileSettings Format3Settings(const CString& path, const uint8_t* data, size_t size) {
  FileSettings settings;
  settings.DatabasePath = path;
  settings.FormatVersion = 2;
  settings.SignatureOffset = 0;
  settings.PageSize = ForcedPageSize(data, size);
  const bool utf16 = size > 59 && data[59] == 2;
  settings.TextIsUtf16 = utf16;
  settings.TextIsUtf8 = !utf16;
  // An input that begins with a zero byte is read as a file whose header is lost,
  // as the probe offers such files: the schema is then looked for beyond page 1.
  settings.Headerless = size > 0 && data[0] == 0;
  return settings;
}

}  // namespace fuzzing
