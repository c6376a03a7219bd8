#include "file_access/page_size_check.h"

#include <algorithm>

namespace {

constexpr uint64_t kPagesSampled = 64;
constexpr uint32_t kMostFragmentedBytes = 60;
// A valid header size gives way only to a size most pages agree on, and only when
// fewer than half of the pages agree with it.
constexpr double kConvincingShare = 0.75;
constexpr double kDoubtfulShare = 0.5;
constexpr uint64_t kFewestJudged = 3;

enum class Verdict { Plausible, Implausible, Empty };

Verdict JudgeHeader(const uint8_t* bytes, uint64_t page_size) {
  // Type 0: a zeroed page, or an overflow or freelist trunk page, whose first byte
  // is the high byte of a page number. Neither kind says anything of the size.
  const uint8_t type = bytes[0];
  if (type == 0) return Verdict::Empty;
  if (type != 2 && type != 5 && type != 10 && type != 13) return Verdict::Implausible;
  const uint64_t header = type == 2 || type == 5 ? 12 : 8;
  const uint64_t first_free = (uint64_t{bytes[1]} << 8) | bytes[2];
  const uint64_t cells = (uint64_t{bytes[3]} << 8) | bytes[4];
  uint64_t content = (uint64_t{bytes[5]} << 8) | bytes[6];
  if (content == 0) content = 65536;
  const uint64_t array_end = header + 2 * cells;
  if (array_end > page_size || content < array_end || content > page_size) return Verdict::Implausible;
  if (first_free != 0 && (first_free < content || first_free >= page_size)) return Verdict::Implausible;
  if (bytes[7] > kMostFragmentedBytes) return Verdict::Implausible;
  return Verdict::Plausible;
}

}  // namespace

PageShare PlausiblePageShare(const ReadBytesAt& read, uint64_t base, uint64_t file_size,
                             uint64_t page_size) {
  PageShare result;
  if (file_size <= base || page_size == 0) return result;
  const uint64_t pages = (file_size - base) / page_size;
  for (uint64_t page = 2; page <= pages && page <= kPagesSampled + 1; ++page) {
    uint8_t bytes[12];
    if (!read(base + (page - 1) * page_size, bytes, sizeof bytes)) break;
    const Verdict verdict = JudgeHeader(bytes, page_size);
    if (verdict == Verdict::Empty) continue;
    ++result.judged;
    result.plausible += verdict == Verdict::Plausible ? 1 : 0;
  }
  return result;
}

namespace {

// The size the pages agree on (see PageSizeThePagesAgreeOn), with the share of
// plausible pages at that size, so that a caller judging it needs no second sample.
struct AgreedSize {
  uint64_t size = 0;
  PageShare share;
};

AgreedSize AgreePageSize(const ReadBytesAt& read, uint64_t base, uint64_t file_size,
                         uint64_t header_size) {
  PageShare shares[17];
  double best = -1;
  for (uint64_t size = kSmallestPageSize, i = 0; size <= kLargestPageSize; size *= 2, ++i) {
    shares[i] = PlausiblePageShare(read, base, file_size, size);
    best = std::max(best, shares[i].share());
  }
  if (IsDatabasePageSize(header_size)) {
    const PageShare own = PlausiblePageShare(read, base, file_size, header_size);
    if (own.share() < 0) return {header_size, own};  // nothing to judge it by
    for (uint64_t size = kSmallestPageSize, i = 0; size < header_size; size *= 2, ++i) {
      const double share = shares[i].share();
      if (shares[i].judged >= kFewestJudged && share >= kConvincingShare && share >= 0.9 * own.share())
        return {size, shares[i]};
    }
    if (own.share() >= kDoubtfulShare || best < kConvincingShare) return {header_size, own};
  }
  if (best <= 0) return {IsDatabasePageSize(header_size) ? header_size : 0, {}};
  for (uint64_t size = kSmallestPageSize, i = 0; size <= kLargestPageSize; size *= 2, ++i) {
    if (shares[i].share() >= 0.9 * best) return {size, shares[i]};
  }
  return {};
}

}  // namespace

uint64_t PageSizeOfHeaderlessFile(const ReadBytesAt& read, uint64_t file_size) {
  const AgreedSize agreed = AgreePageSize(read, 0, file_size, 0);
  if (agreed.size == 0) return 0;
  const PageShare& share = agreed.share;
  return share.judged >= kFewestJudged && share.share() >= kConvincingShare ? agreed.size : 0;
}

uint64_t PageSizeThePagesAgreeOn(const ReadBytesAt& read, uint64_t base, uint64_t file_size,
                                 uint64_t header_size) {
  return AgreePageSize(read, base, file_size, header_size).size;
}
