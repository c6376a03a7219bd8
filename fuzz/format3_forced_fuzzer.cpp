// Arbitrary bytes read as a format 3 database at offset 0, whatever the probe
// would say of them, so the parser sees the files the probe turns away.
//
// The page size is the header's own when it is a power of two from 512 to 32768,
// else 1024; the input is padded with zeros to whole pages so the size check
// does not end most inputs before the pages are read. The encoding byte (offset
// 59) picks the branch: 2 is UTF-16, anything else UTF-8.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_session.h"

namespace {

bool UsablePageSize(int64_t size) {
  return size >= 512 && size <= 32768 && (size & (size - 1)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile input;
  const int64_t declared = fuzzing::DeclaredPageSize(data, size);
  const int64_t page_size = UsablePageSize(declared) ? declared : 1024;

  std::vector<uint8_t> padded(data, data + size);
  const size_t page = static_cast<size_t>(page_size);
  padded.resize((size + page - 1) / page * page);
  if (padded.empty()) padded.resize(page);

  FileSettings settings;
  settings.DatabasePath = input.Write(padded.data(), padded.size());
  settings.FormatVersion = 2;
  settings.SignatureOffset = 0;
  settings.PageSize = page_size;
  const bool utf16 = size > 59 && data[59] == 2;
  settings.TextIsUtf16 = utf16;
  settings.TextIsUtf8 = !utf16;
  fuzzing::OpenParseAndLoadAll(settings);
  return 0;
}
