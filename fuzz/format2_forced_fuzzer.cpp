// Arbitrary bytes read as a format 2.1 database at offset 0 with the settings the
// probe gives such files (1024-byte pages, UTF-8), whatever the bytes hold.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input;
  FileSettings settings;
  settings.DatabasePath = input.Write(data, size);
  settings.FormatVersion = 1;
  settings.SignatureOffset = 0;
  settings.PageSize = 1024;
  settings.TextIsUtf8 = true;
  fuzzing::OpenParseAndLoadAll(settings);
  return 0;
}
