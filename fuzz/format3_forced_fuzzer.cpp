// Arbitrary bytes read as a format 3 database at offset 0, whatever the probe
// would say of them, so the parser sees the files the probe turns away.
//
// The page size is the header's own when it is a power of two from 512 to 32768,
// else 1024; the input is padded with zeros to whole pages so the size check does
// not end most inputs before the pages are read. The encoding byte (offset 59)
// picks the branch: 2 is UTF-16, anything else UTF-8.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input;
  const std::vector<uint8_t> padded =
      fuzzing::PaddedToPages(data, size, fuzzing::ForcedPageSize(data, size));
  const CString path = input.Write(padded.data(), padded.size());
  fuzzing::OpenParseAndLoadAll(fuzzing::Format3Settings(path, data, size));
  return 0;
}
