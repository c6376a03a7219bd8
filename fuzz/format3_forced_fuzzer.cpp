// Arbitrary bytes read as a format 3 database at offset 0, whatever the probe
// would say of them, so the parser sees the files the probe turns away: the reader
// called directly on the bytes in memory.
//
// The page size is the header's own when it is a power of two from 512 to 32768,
// else 1024; the input is padded with zeros to whole pages so the size check does
// not end most inputs before the pages are read. The encoding byte (offset 59)
// picks the branch: 2 is UTF-16, anything else UTF-8. A first byte of zero reads
// the input as a file whose header is lost.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> padded =
      fuzzing::PaddedToPages(data, size, fuzzing::ForcedPageSize(data, size));
  const FileSettings settings = fuzzing::Format3Settings(CString(), data, size);
  Reader_Memory source(padded.data(), padded.size());
  fuzzing::ReadDatabase(source, settings, fuzzing::WholePages(source, 0, settings.PageSize));
  return 0;
}
