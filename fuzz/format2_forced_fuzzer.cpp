// Arbitrary bytes read as a format 2.1 database at offset 0 with the settings the
// probe gives such files (1024-byte pages, UTF-8), whatever the bytes hold: the
// reader called directly on the bytes in memory.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FileSettings settings;
  settings.FormatVersion = 1;
  settings.SignatureOffset = 0;
  settings.PageSize = 1024;
  settings.TextIsUtf8 = true;
  Reader_Memory source(data, size);
  fuzzing::ReadDatabase(source, settings, fuzzing::WholePages(source, 0, settings.PageSize));
  return 0;
}
