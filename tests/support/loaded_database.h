// A format 3 file opened for the rows operation without the schema walk: the byte
// source in a recording host, the page geometry from the file's own header and
// every page's b-tree header, as the parse leaves them. Lets the decoder and the
// table walk be exercised on any image, healthy or damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "file_access/reader.h"
#include "format3/sqlite_ver3.h"
#include "tests/support/reader_run.h"
#include "tests/support/recording_host.h"

namespace testing_support {

class Format3Parser : public sqlite_ver3 {
 public:
  PageGeometry& mutable_geometry() { return geometry_; }
};

// Page headers read from the bytes themselves (12 bytes each, big-endian; page 1's
// after the 100-byte database header).
inline void ScanPages(Format3Parser& parser, Reader& source) {
  uint8_t header[100] = {};
  if (!source.ReadAt(0, header, sizeof header)) return;
  PageGeometry& geometry = parser.mutable_geometry();
  const uint32_t stored = (uint32_t{header[16]} << 8) | header[17];
  geometry.base = 0;
  geometry.page_size = stored == 1 ? 65536 : stored;
  geometry.usable_size = geometry.page_size - header[20];
  geometry.file_size = source.size;
  geometry.page_count = geometry.page_size ? source.size / geometry.page_size : 0;
  parser.page_headers.clear();
  for (uint64_t page = 1; page <= geometry.page_count; ++page) {
    uint8_t raw[12] = {};
    if (!source.ReadAt(geometry.HeaderStart(page), raw, sizeof raw)) break;
    PageHeader record;
    record.page_type = raw[0];
    record.first_freeblock = static_cast<uint16_t>((raw[1] << 8) | raw[2]);
    record.cell_count = static_cast<uint16_t>((raw[3] << 8) | raw[4]);
    record.cell_content_start = static_cast<uint16_t>((raw[5] << 8) | raw[6]);
    record.fragmented_bytes = raw[7];
    record.right_most_pointer = (uint32_t{raw[8]} << 24) | (uint32_t{raw[9]} << 16) |
                                (uint32_t{raw[10]} << 8) | raw[11];
    parser.page_headers.push_back(record);
  }
  const uint8_t encoding = header[59];
  parser.TextIsUtf8 = encoding == 1;
  parser.TextIsUtf16 = encoding == 2;
  parser.TextIsUtf16BigEndian = encoding == 3;
}

// Host, byte source and parser of one file. `host` may be a subclass of the
// recording host (to script stop requests).
template <typename HostType = RecordingHost>
struct LoadedDatabase {
  explicit LoadedDatabase(const std::filesystem::path& file) {
    host.Session().ByteSource = OpenReader(file.u16string());
    host.TranscribeRows(false);
    if (host.ByteSource() != nullptr) ScanPages(parser, *host.ByteSource());
  }

  // The rows worker's part. `key_marker` is the key
  // column + 10, or 0 for none.
  void LoadRows(uint32_t root, int32_t columns, int32_t key_marker = 0) {
    LoadTable(TableAt(root, columns, key_marker >= 10 ? key_marker - 10 : -1));
  }
  void LoadTable(const CatalogTable& table) {
    LoadInto(parser, host, table);
  }

  HostType host;
  Format3Parser parser;
};

}  // namespace testing_support
