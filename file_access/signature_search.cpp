#include "file_access/signature_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cstring.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool MatchesAt(const uint8_t* bytes, std::string_view signature) {
  for (size_t i = 0; i < signature.size(); ++i) {
    if (platform::AsciiUpper(bytes[i]) !=
        platform::AsciiUpper(static_cast<unsigned char>(signature[i])))
      return false;
  }
  return true;
}

// A byte of the signature that has one spelling only (not a letter), so candidates
// can be found with memchr; the last such byte, as signatures tend to begin with
// letters that ordinary text repeats.
struct Anchor {
  bool exists = false;
  size_t index = 0;
  unsigned char byte = 0;
};

Anchor FindAnchor(std::string_view signature) {
  Anchor anchor;
  for (size_t i = signature.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(signature[i]);
    if (!IsAsciiLetter(c)) {
      anchor = {true, i, c};
      break;
    }
  }
  return anchor;
}

// Searches the starts 0 .. starts - 1 of `bytes`, which holds
// starts + signature.size() - 1 readable bytes.
std::optional<uint64_t> ScanSpan(const uint8_t* bytes, uint64_t starts, std::string_view signature,
                                 const Anchor& anchor) {
  if (!anchor.exists) {
    for (uint64_t s = 0; s < starts; ++s)
      if (MatchesAt(bytes + s, signature)) return s;
    return std::nullopt;
  }
  uint64_t s = 0;
  while (s < starts) {
    const uint8_t* from = bytes + s + anchor.index;
    const auto* hit = static_cast<const uint8_t*>(std::memchr(from, anchor.byte, starts - s));
    if (hit == nullptr) return std::nullopt;
    s = static_cast<uint64_t>(hit - bytes) - anchor.index;
    if (MatchesAt(bytes + s, signature)) return s;
    ++s;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> FindSignature(Reader& source, std::string_view signature, uint64_t first,
                                      uint64_t last, uint32_t block_size) {
  const uint64_t length = signature.size();
  if (length == 0 || source.size < length) return std::nullopt;
  last = std::min(last, source.size - length);
  if (first > last) return std::nullopt;
  const Anchor anchor = FindAnchor(signature);
  const uint64_t starts = last - first + 1;

  if (const uint8_t* span = source.MemoryAt(first, starts + length - 1); span != nullptr) {
    const auto hit = ScanSpan(span, starts, signature, anchor);
    if (hit) return first + *hit;
    return std::nullopt;
  }

  // Block reads. Each block holds the bytes of `per_block` starts; consecutive
  // blocks share length - 1 bytes.
  const uint64_t block = std::max<uint64_t>(block_size, length);
  const uint64_t per_block = block - length + 1;
  std::vector<uint8_t> buffer(block, 0);
  for (uint64_t start = first;;) {
    const uint64_t count = std::min(per_block, last - start + 1);
    const auto bytes = static_cast<uint32_t>(count + length - 1);
    if (source.Seek(start) && source.Read(buffer.data(), bytes)) {
      const auto hit = ScanSpan(buffer.data(), count, signature, anchor);
      if (hit) return start + *hit;
    }
    if (last - start < count) break;  // this block held the last start
    start += count;
  }
  return std::nullopt;
}

bool SignatureAt(Reader& source, std::string_view signature, uint64_t offset) {
  return FindSignature(source, signature, offset, offset).has_value();
}
