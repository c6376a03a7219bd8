// Arbitrary bytes through the whole road of an Open as the window takes it: the
// bytes as a file, the probe deciding format, start offset, encoding and page size
// as the file dialog would, then the parse worker and a click on every object of
// the tree through the recording host.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input;
  FileSettings settings;
  settings.DatabasePath = input.Write(data, size);
  SilentProbeDialog dialog;
  ProbeDatabaseFile(settings, dialog);
  fuzzing::OpenParseAndLoadAll(settings);
  return 0;
}
