// Arbitrary bytes probed as the file dialog probes a file (format, start offset,
// encoding, page size), then read with what the probe decided: the probe and the
// readers called directly on the bytes in memory. No side files.
#include <cstddef>
#include <cstdint>

#include "file_access/format_probe.h"
#include "fuzz/fuzz_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader_Memory source(data, size);
  FileSettings settings;
  SilentProbeDialog dialog;
  ProbeDatabaseSource(&source, settings, dialog);
  fuzzing::ReadDatabase(source, settings,
                        fuzzing::WholePages(source, settings.SignatureOffset, settings.PageSize));
  return 0;
}
