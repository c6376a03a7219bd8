/*
 * Decodes one b-tree cell's record into a row and hands it to a RowSink. Decode reads the leading
 * varints, SetUpCell bounds the cell's local content in the shared cursor, ReadHeader reads the
 * serial types, and ReadValue takes each value through Take. Take returns bytes in place while
 * they lie in the current segment, and otherwise gathers them across overflow pages entered by
 * EnterOverflowPage. When a chain breaks, Continuation may pick a chain of unused pages to go on
 * with, using FittingChains, ContinuesValue and Claim. CheckLengths mends a header that disagrees
 * with the payload length, and PlaceStoredValues moves stored slots into declared column order.
 */
#include "format3/record_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "file_access/byte_order.h"
#include "format3/page_cells.h"
#include "format3/record_lengths.h"
#include "format3/varint.h"

namespace {

// Chains that could continue a broken record beyond this many are not told apart.
constexpr size_t kMaxChains = 16;

// A record never needs more header bytes than its column count's worth of
// nine-byte serial types; the rest of a longer header is passed over unread.
constexpr uint64_t kMaxVarintBytes = 9;

// Widens a big-endian value of 1 to 8 bytes to a signed 64-bit one by shifting it to the top and
// back arithmetically: with 2 bytes, 0xFFFE shifts by 48 and comes back as -2.
int64_t SignExtend(uint64_t value, unsigned width_bytes) {
  const unsigned shift = 64 - 8 * width_bytes;
  return static_cast<int64_t>(value << shift) >> shift;
}

// Serial types whose value is stored in the record's body (0, 8 and 9 are their
// own value, 10 and 11 reserved).
bool HoldsBytes(uint64_t serial_type) { return (serial_type >= 1 && serial_type <= 7) || serial_type >= 12; }

// AddStoredValue's work, inlined into the live rows' decoding: it runs for every
// value of every row.
[[gnu::always_inline]] inline void AddValue(RecordRow& row, uint64_t serial_type, const uint8_t* bytes, uint64_t got,
                                            bool real_column) {
  // Serial types 0, 8, 9, 10 and 11 carry no body bytes, so they are settled here before any
  // length is used.
  switch (serial_type) {
    case 0:
      row.AddNull();
      return;
    case 8:
    case 9:
      // Types 8 and 9 are the constants 0 and 1; a REAL-affinity column gets them as reals, as
      // every other integer it holds.
      if (real_column)
        row.AddReal(serial_type == 8 ? 0.0 : 1.0);
      else
        row.AddInteger(serial_type == 8 ? 0 : 1);
      return;
    // Reserved serial types have no defined value, so the column is left absent rather than
    // guessed.
    case 10:
    case 11:
      row.AddAbsent();
      return;
    default:
      break;
  }
  // A type of 12 or more is a blob when even and a text when odd; `got < length` tells AddBytes
  // that fewer bytes arrived than the type declares, so a value cut by a broken chain keeps its
  // prefix.
  const uint64_t length = SerialTypeLength(serial_type);
  if (serial_type >= 12) {
    const ValueType type = serial_type % 2 == 0 ? ValueType::Blob : ValueType::Text;
    row.AddBytes(type, std::string_view(reinterpret_cast<const char*>(bytes), got), got < length);
    return;
  }
  // Unlike text, a partial integer or real cannot be read at all, so it becomes absent.
  if (got < length) {  // a number cut short has no value
    row.AddAbsent();
    return;
  }
  if (serial_type == 7) {
    row.AddReal(StoredReal(bytes));
    return;
  }
  // Integer types are big-endian two's complement of the width SerialTypeLength gives; a 3-byte
  // value of FF FF FE comes out as -2.
  const int64_t integer = SignExtend(byte_order::BigEndian(bytes, static_cast<size_t>(length)),
                                     static_cast<unsigned>(length));
  // REAL affinity turns a stored integer into a real.
  if (real_column)
    row.AddReal(static_cast<double>(integer));
  else
    row.AddInteger(integer);
}

}  // namespace

// The out-of-line entry to the same work, for callers such as the carver that build rows from page
// bytes.
void AddStoredValue(RecordRow& row, uint64_t serial_type, const uint8_t* bytes, uint64_t got,
                    bool real_column) {
  AddValue(row, serial_type, bytes, got, real_column);
}

// The 8 bytes are a big-endian IEEE double; they are put in host order and their bits copied with
// memcpy, so no pointer is reinterpreted.
double StoredReal(const uint8_t* bytes) {
  const uint64_t raw = byte_order::BigEndian(bytes, 8);
  double real;
  std::memcpy(&real, &raw, sizeof real);
  return real;
}

// Gathers per declared column whether its affinity is REAL, and the affinity itself; Decode and
// CheckLengths index both through DeclaredColumn.
RecordLayout RecordLayout::Of(const CatalogTable& table) {
  RecordLayout layout;
  layout.column_count = static_cast<int32_t>(table.columns.size());
  layout.key_column = table.key_column;
  layout.real_column.reserve(table.columns.size());
  layout.affinity.reserve(table.columns.size());
  for (const CatalogColumn& column : table.columns) {
    layout.real_column.push_back(column.affinity == ColumnAffinity::Real ? 1 : 0);
    layout.affinity.push_back(column.affinity);
  }
  layout.stored_order = table.stored_order;
  return layout;
}

// The file size is kept to cap how much one value may gather, whatever its length field claims.
RecordDecoder::RecordDecoder(Reader& source, const PageGeometry& geometry, ReadMonitor& monitor,
                             TextEncoding encoding)
    : source_(source),
      geometry_(geometry),
      monitor_(monitor),
      encoding_(encoding),
      file_size_(source.size) {}

// The window's end is begin plus what the view actually holds, which may be less than `length`
// near the end of the file; every read checks against that end.
RecordDecoder::Window RecordDecoder::Map(PageView& view, uint64_t page, uint64_t begin,
                                         uint64_t length) {
  view = PageView(source_, page, begin, length);
  return {view.data(), begin, begin + view.size()};
}

// Zero-fills the destination, then copies only the part the window covers. With window [100, 200),
// position 190 and count 20, bytes 190 to 199 land in the first 10 places and the last 10 stay
// zero.
void RecordDecoder::Copy(const Window& window, uint64_t position, uint8_t* destination,
                         size_t count) const {
  std::memset(destination, 0, count);
  const uint64_t from = std::max(position, window.begin);
  const uint64_t to = std::min(position + count, window.end);
  if (from < to)
    std::memcpy(destination + (from - position), window.data + (from - window.begin),
                static_cast<size_t>(to - from));
}

// Decides where the local content of the cell ends and whether a first overflow
// page number follows it.
void RecordDecoder::SetUpCell(uint64_t cell_start, uint64_t extent, uint64_t header_bytes,
                              uint64_t payload_length, RecordCell cell) {
  // Table leaves and index cells keep different amounts of a long payload on the page, so the
  // local size depends on the cell kind.
  const uint64_t local = cell == RecordCell::TableLeaf
                             ? LocalPayloadSize(payload_length, geometry_.usable_size)
                             : IndexLocalPayloadSize(payload_length, geometry_.usable_size);
  const bool spills = local < payload_length;
  const uint64_t occupied = header_bytes + local + (spills ? 4 : 0);
  // Each overflow page holds usable_size - 4 bytes after its next-page number. With usable size
  // 4096 and 8000 bytes beyond the local part, (8000 + 4091) / 4092 gives 2 pages needed.
  const uint64_t per_page = geometry_.usable_size > 4 ? geometry_.usable_size - 4 : 1;
  overflow_pages_needed_ = spills ? (payload_length - local + per_page - 1) / per_page : 0;
  cursor_ = Cursor{};
  // Only the pages the previous record entered are unmarked, so resetting costs that record's
  // chain length, not the file's page count.
  for (uint32_t page : visited_pages_) visited_[page] = 0;
  visited_pages_.clear();
  cursor_.position = cell_start + header_bytes;
  // The whole layout fits the extent: content ends after the local part, and a spilling cell's
  // first overflow page number follows it.
  if (occupied <= extent) {
    cursor_.fits = true;
    cursor_.spills = spills;
    cursor_.content_end = cell_start + header_bytes + local;
    return;
  }
  // The layout does not fit between this cell and the next thing on the page: a
  // damaged cell, read as far as its extent reaches.
  cursor_.spills = extent < payload_length;
  cursor_.content_end = cell_start + (cursor_.spills ? (extent >= 4 ? extent - 4 : 0) : extent);
}

// Stores why the record stopped so that EndAbandoned can report it once the caller unwinds.
RecordDecoder::Step RecordDecoder::Abandon(FindingKind kind, Outcome outcome) {
  abandon_kind_ = kind;
  abandon_outcome_ = outcome;
  return Step::Abandon;
}

// A partly read row still reaches the sink, marked incomplete; the finding names the overflow page
// where reading failed, or the cell's own page and offset when it failed there.
RecordDecoder::Outcome RecordDecoder::EndAbandoned(const RecordLayout& layout, RowSink& sink) {
  if (!row_.values.empty()) {
    row_.complete = false;
    if (!layout.stored_order.empty()) PlaceStoredValues(layout);
    sink.Accept(row_);
  }
  const bool on_cell_page = abandon_page_ == 0;
  monitor_.Report({abandon_kind_, on_cell_page ? page_ : abandon_page_,
                   on_cell_page ? cell_offset_ : 0u, {}});
  return abandon_outcome_;
}

// Moves the reading onto overflow page `page`, which has passed its checks.
RecordDecoder::Step RecordDecoder::EnterOverflowPage(uint32_t page) {
  // Sized to page_count + 1 on first use so that page numbers index it directly.
  if (visited_.size() <= page) visited_.resize(static_cast<size_t>(geometry_.page_count) + 1, 0);
  abandon_page_ = page;
  // A page already entered for this record means the chain loops back; without chain reporting the
  // page is abandoned.
  if (visited_[page] != 0) {
    if (!report_broken_chains_) return Abandon(FindingKind::ReadError, Outcome::PageAbandoned);
    ReportChainBroken(page, u"the chain comes back to page " + platform::ToDecimalU(page));
    return Step::ChainEnded;
  }
  visited_[page] = 1;
  visited_pages_.push_back(page);
  page_window_ = Map(page_view_, page, geometry_.PageStart(page), geometry_.usable_size);
  uint32_t next_page = 0;
  // The next-page number must be 0, ending the chain, or a page of the file.
  if (!page_view_.BigEndian32(0, next_page) || (next_page != 0 && !geometry_.IsPage(next_page))) {
    if (!report_broken_chains_) return Abandon(FindingKind::ReadError, Outcome::PageAbandoned);
    // This page's bytes are still the value's; the chain ends after them.
    ReportChainBroken(page, u"overflow page " + platform::ToDecimalU(page) + u" names page " +
                                platform::ToDecimalU(next_page) + u" next, which is no page of the file");
    next_page = 0;
  }
  cursor_.on_overflow = true;
  cursor_.spills = false;
  cursor_.next_page = next_page;
  // Content begins after the 4-byte next-page number and runs to the page's usable end.
  cursor_.position = page_window_.begin + 4;
  cursor_.content_end = geometry_.PageStart(page) + geometry_.usable_size;
  return Step::Ok;
}

// A page is refused as the next link only when continuations are in use; then a page this record
// already entered, or one that starts like a b-tree page, is not followed.
bool RecordDecoder::MayContinueOn(uint32_t page) const {
  if (!continuations_) return true;
  if (page < visited_.size() && visited_[page] != 0) return false;  // a loop
  // An overflow page starts with the next page number, whose first byte is 0 in any
  // file of fewer than 2^24 pages; a b-tree page starts with its type.
  if (geometry_.page_count >= (uint64_t{1} << 24)) return true;
  uint8_t first = 0;
  if (!source_.ReadAt(geometry_.PageStart(page), &first, 1)) return false;
  // Bytes 2, 5, 10 and 13 are the b-tree page types; anything else may be an overflow page.
  return first != 2 && first != 5 && first != 10 && first != 13;
}

// True only when the current overflow page was mapped and every usable byte of it is zero.
bool RecordDecoder::PageIsZeros() const {
  const uint8_t* data = page_window_.data;
  const uint64_t size = page_window_.end - page_window_.begin;
  return data != nullptr && std::all_of(data, data + size, [](uint8_t byte) { return byte == 0; });
}

template <typename Why>
uint32_t RecordDecoder::Continuation(Why&& why) {
  // Returns the first page of a chain to go on with, or 0 when none is chosen; the whole search
  // runs only with continuations and chain reporting both on.
  if (!continuations_ || !report_broken_chains_) return 0;
  // A page that was zeroed lost its bytes too: what follows it would not continue them.
  if (abandon_page_ != 0 && cursor_.on_overflow && PageIsZeros()) return 0;
  // The chain must supply the pages still missing: with 5 needed and 2 entered, a chain of exactly
  // 3 is wanted.
  const uint64_t entered = visited_pages_.size();
  if (overflow_pages_needed_ <= entered) return 0;
  const uint64_t wanted = overflow_pages_needed_ - entered;
  std::vector<uint8_t>& unused = continuations_();
  const std::vector<uint32_t> chains = FittingChains(unused, wanted);
  if (chains.empty()) return 0;
  // One fitting chain is taken as is; between 2 and kMaxChains the one whose first page continues
  // the value's text is taken; with more, or with no single text match, none is.
  uint32_t found = chains.size() == 1 ? chains[0] : 0;
  if (chains.size() > 1 && chains.size() <= kMaxChains) {
    size_t continuing = 0;
    for (uint32_t start : chains) {
      if (!ContinuesValue(start)) continue;
      ++continuing;
      found = start;
    }
    if (continuing != 1) found = 0;
  }
  // Marks the cut value's finding so ReportChainBroken can say several chains were possible.
  if (found == 0) {
    undecided_ = true;  // the finding of the cut value says so
    return 0;
  }
  // Claimed pages leave the unused set, so a later record cannot continue on them too.
  Claim(unused, found, wanted);
  continued_ = true;
  // The finding is filed at the overflow page where the chain broke, or at the cell's page when
  // the cell's own first page number was bad.
  const uint64_t broken = abandon_page_ != 0 ? abandon_page_ : page_;
  monitor_.Report({FindingKind::ReadError, broken, 0,
                   u"Page " + platform::ToDecimalU(broken) + u": the overflow chain of a record of page " +
                       platform::ToDecimalU(page_) + u" breaks (" + why() + u"); it continues on page " +
                       platform::ToDecimalU(found) +
                       (chains.size() == 1 ? u", the one chain of the pages it needs that nothing else uses"
                                           : u", the one chain of the pages it needs whose first page continues "
                                             u"its text")});
  return found;
}

// Lists start pages of chains of exactly `wanted` unused, unvisited pages, each holding some
// nonzero bytes at its start, whose last link is 0; it stops after kMaxChains + 1.
std::vector<uint32_t> RecordDecoder::FittingChains(std::vector<uint8_t>& unused, uint64_t wanted) {
  if (visited_.size() <= geometry_.page_count) visited_.resize(static_cast<size_t>(geometry_.page_count) + 1, 0);
  auto free_page = [&](uint64_t page) {
    return page >= 1 && page < unused.size() && unused[page] != 0 && visited_[page] == 0;
  };
  // A page whose first payload bytes are zeros was never written, or was wiped.
  auto holds_bytes = [&](uint64_t page) {
    uint8_t raw[16] = {};
    if (!source_.ReadAt(geometry_.PageStart(page) + 4, raw, sizeof raw)) return false;
    return std::any_of(raw, raw + sizeof raw, [](uint8_t byte) { return byte != 0; });
  };
  // The steps are bounded so that a file of many free pages costs no more than a
  // few passes over its pages.
  std::vector<uint32_t> chains;
  uint64_t steps = 0;
  // The shared step budget grows with the file: for 1000 pages it is 4 × 1001 + 65536 = 69540 link
  // reads.
  const uint64_t step_limit = 4 * (geometry_.page_count + 1) + (uint64_t{1} << 16);
  for (uint64_t start = 1; start < unused.size() && steps < step_limit; ++start) {
    if (!free_page(start) || !holds_bytes(start)) continue;
    uint64_t page = start;
    uint64_t length = 1;
    bool fits = true;
    // Follows next-page links until the chain is long enough, leaves the free set, or returns to
    // its start.
    while (fits && length < wanted && ++steps < step_limit) {
      page = NextOverflowPage(page);
      fits = free_page(page) && page != start;
      ++length;
    }
    // A chain that goes on past the wanted length belongs to something longer and is not this
    // value's tail.
    if (!fits || NextOverflowPage(page) != 0) continue;
    chains.push_back(static_cast<uint32_t>(start));
    if (chains.size() > kMaxChains) break;
  }
  return chains;
}

// A failed read returns 0xFFFFFFFF instead of 0, so it is never taken for the end of a chain.
uint64_t RecordDecoder::NextOverflowPage(uint64_t page) const {
  uint8_t raw[4] = {0, 0, 0, 0};
  if (!source_.ReadAt(geometry_.PageStart(page), raw, 4)) return uint64_t{~0u};
  return uint64_t{ReadBigEndian32(raw)};
}

// Follows the chain from `start` for `length` pages, clearing each from `unused`.
void RecordDecoder::Claim(std::vector<uint8_t>& unused, uint32_t start, uint64_t length) const {
  uint64_t page = start;
  for (uint64_t i = 0; i < length && page < unused.size(); ++i) {
    unused[page] = 0;
    page = NextOverflowPage(page);
  }
}

// Judges whether the page at `start` continues the value cut at the seam: only text can be judged,
// so other types always pass.
bool RecordDecoder::ContinuesValue(uint32_t start) const {
  const uint64_t type = seam_.serial_type;
  if (type < 13 || type % 2 == 0) return true;  // only a text says what may follow it
  const bool utf8 = encoding_ == TextEncoding::Utf8;
  // The gathered text from the start of the character the seam may split.
  const std::string_view gathered =
      gathered_.size() == seam_.done ? std::string_view(gathered_) : std::string_view();
  size_t from = gathered.size();
  // UTF-8 steps back at most 4 bytes to the last lead byte, so a character split by the seam is
  // checked whole; UTF-16 goes back to an even offset and one unit more, from 7 to 4.
  if (utf8) {
    while (from > 0 && gathered.size() - from < 4) {
      --from;
      if ((static_cast<uint8_t>(gathered[from]) & 0xC0) != 0x80) break;
    }
  } else {
    from = from >= 2 ? (from & ~size_t{1}) - 2 : 0;
  }
  std::string text(gathered.substr(from));
  // Reads as much of the candidate page as the value still needs, at most one page's content.
  const uint64_t per_page = geometry_.usable_size > 4 ? geometry_.usable_size - 4 : 0;
  const auto next = static_cast<size_t>(std::min(seam_.remaining, per_page));
  const size_t at = text.size();
  text.resize(at + next);
  if (!source_.ReadAt(geometry_.PageStart(start) + 4, reinterpret_cast<uint8_t*>(text.data()) + at, next))
    return false;
  // A character split at the page's far end is cut off, since the next page would complete it.
  if (seam_.remaining > per_page) {
    // The text goes on past this page: a character it splits at the end is no fault.
    if (utf8) {
      for (size_t k = text.size(); k > 0 && text.size() - k < 4;) {
        --k;
        const auto lead = static_cast<uint8_t>(text[k]);
        if ((lead & 0xC0) == 0x80) continue;
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (k + length > text.size()) text.resize(k);
        break;
      }
    } else {
      // Bytes are trimmed to whole units, then a trailing high surrogate (lead byte 0xD8 to 0xDB)
      // is dropped; its high byte is the last byte in little endian and the one before it in big
      // endian.
      text.resize(text.size() & ~size_t{1});
      const size_t high = encoding_ == TextEncoding::Utf16LittleEndian ? 1 : 2;
      if (text.size() >= 2 && (static_cast<uint8_t>(text[text.size() - high]) & 0xFC) == 0xD8)
        text.resize(text.size() - 2);
    }
  }
  // The text must score above 0 to count as a continuation.
  return TextScore(text, encoding_) > 0;
}

// Builds the reason a chain ended: a loop, a link to a page that cannot continue it, or an end
// link before the value was complete.
CString RecordDecoder::ChainEndText(uint32_t named, uint64_t to_come) const {
  const CString page = u"overflow page " + platform::ToDecimalU(abandon_page_);
  if (named != 0 && named < visited_.size() && visited_[named] != 0)
    return u"the chain comes back to page " + platform::ToDecimalU(named);
  if (named != 0)
    return page + u" names page " + platform::ToDecimalU(named) + u" next, which is no overflow page of this record";
  if (to_come == 0) return page + u" ends it early";
  return page + u" ends it with " + platform::ToDecimalU(to_come) + u" of the value's bytes still to come";
}

// The finding says the row comes back cut short, and adds the note on several candidate chains
// when Continuation left it undecided.
void RecordDecoder::ReportChainBroken(uint64_t page, const CString& why) {
  monitor_.Report({FindingKind::ReadError, page, 0,
                   u"Page " + platform::ToDecimalU(page) + u": the overflow chain of a record of page " +
                       platform::ToDecimalU(page_) + u" breaks (" + why +
                       (undecided_ ? u"; several chains of the pages it needs that nothing else uses could "
                                     u"continue it, and nothing tells them apart"
                                   : u"") +
                       u"); the row is given back cut short"});
}


// Returns `count` bytes at the cursor: a pointer into the mapped window when they lie in the
// current segment, otherwise a copy gathered into gathered_ across overflow pages.
RecordDecoder::Step RecordDecoder::Take(uint64_t count, bool keep, const uint8_t*& bytes,
                                        uint64_t& got) {
  const Window& window = cursor_.on_overflow ? page_window_ : cell_window_;
  const uint64_t in_segment =
      cursor_.content_end > cursor_.position ? cursor_.content_end - cursor_.position : 0;
  if (count <= in_segment) {
    // The segment's content can reach past the mapped window only when the cell's extent runs past
    // the end of the file.
    if (cursor_.position + count > window.end) {
      // Only a cell whose extent runs past the end of the file gets here.
      return Abandon(FindingKind::ReadError, Outcome::PageAbandoned);
    }
    bytes = window.data + (cursor_.position - window.begin);
    cursor_.position += count;
    got = count;
    return Step::Ok;
  }

  // The value continues on overflow pages: gather it. What is gathered for one
  // value never exceeds the file's size, whatever its length field claims.
  const uint64_t wanted = std::min(count, file_size_);
  uint64_t done = 0;
  gathered_.clear();
  auto take_from_segment = [&](uint64_t n) {
    const Window& from = cursor_.on_overflow ? page_window_ : cell_window_;
    if (keep) {
      const size_t at = gathered_.size();
      gathered_.resize(at + static_cast<size_t>(n));
      Copy(from, cursor_.position, reinterpret_cast<uint8_t*>(gathered_.data()) + at,
           static_cast<size_t>(n));
    }
    cursor_.position += n;
    done += n;
  };
  try {
    take_from_segment(std::min(in_segment, wanted));
    while (done < wanted) {
      // Records the value's type, the bytes taken and those still to come, for ContinuesValue.
      seam_ = {taking_type_, done, wanted - done};
      uint32_t page = 0;
      if (!cursor_.on_overflow) {
        // The first overflow page number follows the cell's local content; a cell that does not
        // spill leaves it zero, so the search below runs.
        uint8_t number[4] = {0, 0, 0, 0};
        if (cursor_.spills) Copy(cell_window_, cursor_.content_end, number, 4);
        page = ReadBigEndian32(number);
        const auto as_signed = static_cast<int32_t>(page);
        // Read as signed, a number of 2^31 or more fails too, as does 0 or one past the last page.
        if (as_signed < 1 || static_cast<uint64_t>(as_signed) > geometry_.page_count) {
          const uint32_t named = page;
          auto why = [&] { return u"the cell names page " + platform::ToDecimalU(named) + u" first"; };
          page = Continuation(why);
          // Chains that could each be the whole of it: the cut value's finding says so.
          if (page == 0 && undecided_) ReportChainBroken(page_, why());
        }
        if (page == 0) {
          // A bad first page number in UTF-8 text loses only this record; in UTF-16 the whole page
          // is abandoned.
          return Abandon(FindingKind::CellAreaCorrupt, encoding_ == TextEncoding::Utf8
                                                      ? Outcome::RecordAbandoned
                                                      : Outcome::PageAbandoned);
        }
      } else {
        // On an overflow page the next link came from its first 4 bytes.
        page = cursor_.next_page;
        const uint32_t named = page;
        if (page == 0 || !MayContinueOn(page)) page = Continuation([&] { return ChainEndText(named, 0); });
        if (page == 0) {
          // The chain ended first: the value keeps what was gathered.
          if (report_broken_chains_) ReportChainBroken(abandon_page_, ChainEndText(named, wanted - done));
          bytes = reinterpret_cast<const uint8_t*>(gathered_.data());
          got = done;
          return Step::ChainEnded;
        }
      }
      if (const Step entered = EnterOverflowPage(page); entered != Step::Ok) {
        if (entered == Step::ChainEnded) {
          bytes = reinterpret_cast<const uint8_t*>(gathered_.data());
          // With `keep` false nothing was copied, so no bytes are handed back.
          got = keep ? done : 0;
        }
        return entered;
      }
      take_from_segment(std::min(wanted - done, cursor_.content_end - cursor_.position));
    }
  } catch (const std::bad_alloc&) {
    // No memory for the value: pass over it; its cell stays empty.
    gathered_.clear();
    // Frees the buffer itself, not just its contents, after an allocation failed.
    gathered_.shrink_to_fit();
    keep = false;
  }
  // A value that was skipped (keep false) reports 0 bytes got, as a value read only to move past
  // it.
  bytes = reinterpret_cast<const uint8_t*>(gathered_.data());
  got = keep ? done : 0;
  return Step::Ok;
}

// Reads the record header's serial types, at most `column_count` of them.
// False when the record was abandoned.
bool RecordDecoder::ReadHeader(int32_t column_count) {
  // The serial types go into serial_types_; header_size_ and header_whole_ record what was read
  // for CheckLengths and Decode.
  serial_types_.clear();
  // The header-size varint; byte by byte only where it crosses the local content.
  uint64_t header_size = 0;
  size_t size_bytes = 0;
  {
    const Window& window = cursor_.on_overflow ? page_window_ : cell_window_;
    const uint64_t end = std::min(cursor_.content_end, window.end);
    // Fast path: the size varint is decoded in place when it lies within the local content.
    if (cursor_.position < end) {
      size_bytes = DecodeVarint(window.data + (cursor_.position - window.begin),
                                static_cast<size_t>(end - cursor_.position), header_size);
      cursor_.position += size_bytes;
    }
  }
  // The varint crosses the local content's end, so it is taken byte by byte through Take, which
  // can move onto an overflow page; a byte with a clear high bit, or the ninth byte, ends it.
  if (size_bytes == 0) {
    uint8_t raw[kMaxVarintBytes] = {};
    for (size_t i = 0; i < kMaxVarintBytes; ++i) {
      const uint8_t* byte = nullptr;
      uint64_t got = 0;
      if (Take(1, true, byte, got) == Step::Abandon) return false;
      if (got == 0) break;
      raw[i] = *byte;
      ++size_bytes;
      if (i < 8 && (raw[i] & 0x80) == 0) break;
    }
    DecodeVarint(raw, kMaxVarintBytes, header_size);
  }
  // A header size smaller than its own varint leaves no room for serial types.
  const uint64_t rest = header_size > size_bytes ? header_size - size_bytes : 0;
  // At most 9 bytes per wanted column are read: 3 columns read at most 27 header bytes, the rest
  // is skipped.
  const uint64_t wanted = std::min<uint64_t>(rest, uint64_t(column_count) * kMaxVarintBytes);
  const uint8_t* bytes = nullptr;
  uint64_t got = 0;
  Step step = Take(wanted, true, bytes, got);
  if (step == Step::Abandon) return false;
  uint64_t at = 0;
  // A header listing more serial types than `column_count` has the extra ones left unread.
  while (at < got && serial_types_.size() < static_cast<size_t>(column_count)) {
    uint64_t type = 0;
    size_t used = DecodeVarint(bytes + at, static_cast<size_t>(got - at), type);
    if (used == 0) {
      // A serial type cut off by the header's end: the missing bytes read as 0.
      uint8_t padded[kMaxVarintBytes] = {};
      std::memcpy(padded, bytes + at, static_cast<size_t>(got - at));
      used = DecodeVarint(padded, kMaxVarintBytes, type);
    }
    serial_types_.push_back(type);
    at += used;
  }
  header_size_ = header_size;
  // The header is whole only when every byte was taken and the last serial type ended exactly at
  // its end.
  header_whole_ = step == Step::Ok && rest <= wanted && at == got;
  // Header bytes beyond the cap are passed over without being kept, so the cursor reaches the
  // body.
  if (step == Step::Ok && rest > wanted) {
    const uint8_t* ignored = nullptr;
    step = Take(rest - wanted, false, ignored, got);
    if (step == Step::Abandon) return false;
  }
  return true;
}

// Reads one value into the row. ChainEnded: the value was cut short by an overflow
// chain that ended; it keeps what was gathered.
RecordDecoder::Step RecordDecoder::ReadValue(uint64_t serial_type, bool key_column,
                                             bool real_column) {
  // A NULL stored in the row-key column stands for the row id.
  if (serial_type == 0 && key_column) {
    row_.AddInteger(row_.row_id);
    return Step::Ok;
  }
  const uint8_t* bytes = nullptr;
  uint64_t got = 0;
  Step step = Step::Ok;
  // Only types that store bytes are taken; taking_type_ tells Take what the seam holds, for the
  // text check when a chain breaks.
  if (HoldsBytes(serial_type)) {
    taking_type_ = serial_type;
    step = Take(SerialTypeLength(serial_type), true, bytes, got);
    taking_type_ = 0;
    if (step == Step::Abandon) return step;
  }
  AddValue(row_, serial_type, bytes, got, real_column);
  return step;
}

// A whole row gets every declared column (Absent where nothing was stored); a row
// that ended early reaches up to the last column it has a value for, so that the
// cells after it are left as a damaged record leaves them.
void RecordDecoder::PlaceStoredValues(const RecordLayout& layout) {
  // With stored_order {1, 0} and a single value from an incomplete row, the value goes to column 1
  // and the row keeps 2 columns; a complete row keeps all declared columns, default values filling
  // the gaps.
  const size_t columns = static_cast<size_t>(std::max(layout.column_count, 0));
  placed_.assign(columns, Value{});
  size_t reached = 0;
  const size_t slots = std::min(row_.values.size(), layout.stored_order.size());
  for (size_t slot = 0; slot < slots; ++slot) {
    const int32_t column = layout.stored_order[slot];
    if (column < 0 || static_cast<size_t>(column) >= columns) continue;
    placed_[static_cast<size_t>(column)] = row_.values[slot];
    reached = std::max(reached, static_cast<size_t>(column) + 1);
  }
  // A row also counts as ended early when its last value was cut short.
  const bool ended_early =
      !row_.complete || (!row_.values.empty() && row_.values.back().cut_short);
  if (ended_early) placed_.resize(reached);
  row_.values.swap(placed_);
}

// Builds the lengths view of the record, with local body bytes, affinities and row-key flags per
// slot, and lets ChooseLengthReading decide which field to trust.
void RecordDecoder::CheckLengths(const RecordLayout& layout, uint64_t payload_length, uint64_t cell_end) {
  RecordLengths record;
  record.header_size = header_size_;
  record.payload_length = payload_length;
  record.serial_types = &serial_types_;
  const uint64_t end = std::min(cell_end, cell_window_.end);
  // The body bytes are given only when the cursor still lies in the cell's window.
  if (cursor_.position >= cell_window_.begin && cursor_.position < end)
    record.values = std::string_view(reinterpret_cast<const char*>(cell_window_.data) +
                                         (cursor_.position - cell_window_.begin),
                                     static_cast<size_t>(end - cursor_.position));
  record.payload_is_local = cursor_.fits && !cursor_.spills;
  record.encoding = encoding_;
  for (size_t slot = 0; slot < serial_types_.size(); ++slot) {
    const int32_t column = layout.DeclaredColumn(static_cast<int32_t>(slot));
    const bool known = column >= 0 && static_cast<size_t>(column) < layout.affinity.size();
    record.affinity.push_back(known ? layout.affinity[static_cast<size_t>(column)] : ColumnAffinity::Blob);
    record.row_key.push_back(column == layout.key_column ? 1 : 0);
  }
  const LengthReading reading = ChooseLengthReading(record);
  if (reading.kind == LengthReading::Kind::Agrees) return;
  lengths_mended_ = true;
  guessed_begin_ = reading.uncertain_begin;
  guessed_end_ = reading.uncertain_end;
  CString how;
  switch (reading.kind) {
    // With a 5-byte header and a record length of 40, content ends 35 bytes past the cursor.
    case LengthReading::Kind::HeaderAsRead:
      // The payload length was the damaged field: the record ends where its header says.
      cursor_.spills = false;
      cursor_.content_end = cursor_.position + (reading.record_length - header_size_);
      how = u"read as its header says";
      break;
    // One serial type is replaced, which changes that value's length and the places of those after
    // it.
    case LengthReading::Kind::SlotMended:
      serial_types_[static_cast<size_t>(reading.slot)] = reading.serial_type;
      how = u"read with the length of value " + platform::ToDecimalU(static_cast<uint64_t>(reading.slot) + 1) +
            u" mended";
      break;
    case LengthReading::Kind::NoReading:
    case LengthReading::Kind::Agrees:
      no_length_reading_ = true;
      how = u"no reading fits it: the row is given back as damaged";
      break;
  }
  // Reports once per page, though every record on the page still gets its mend.
  if (length_finding_page_ == page_) return;  // one finding per page
  length_finding_page_ = page_;
  monitor_.Report({FindingKind::RecordMended, page_, cell_offset_,
                   u"Page " + platform::ToDecimalU(page_) + u": the record header of the cell at offset " +
                       platform::ToDecimalU(cell_offset_) + u" disagrees with its payload length (" + how +
                       u"; guessed values are marked uncertain)"});
}

// Marks the slots in [guessed_begin_, guessed_end_) uncertain, clamped to the values actually
// read.
void RecordDecoder::MarkGuessedValues() {
  const auto count = static_cast<int32_t>(row_.values.size());
  for (int32_t slot = std::max(guessed_begin_, 0); slot < std::min(guessed_end_, count); ++slot)
    row_.values[static_cast<size_t>(slot)].uncertain = true;
  if (no_length_reading_) row_.complete = false;
}

// Resets the per-record state first, because one decoder serves many cells and each field would
// otherwise carry over.
RecordDecoder::Outcome RecordDecoder::Decode(uint32_t page, uint32_t cell_offset, uint32_t extent,
                                             const RecordLayout& layout, RowSink& sink,
                                             RecordCell cell) {
  const int32_t column_count = layout.column_count;
  const int32_t stored_count = layout.StoredCount();
  // A layout with no columns, or none stored, gives no row.
  if (column_count <= 0 || stored_count <= 0) return Outcome::RecordDone;
  page_ = page;
  cell_offset_ = cell_offset;
  abandon_page_ = 0;
  taking_type_ = 0;
  continued_ = false;
  undecided_ = false;
  row_.Clear();
  row_.encoding = encoding_;
  row_.origin.page = page;
  row_.origin.cell_offset = cell_offset;
  const uint64_t cell_start = geometry_.PageStart(page) + cell_offset;
  // An extent of 0 means the cell may reach to the page's usable end.
  const uint64_t room = extent != 0 ? extent
                        : geometry_.usable_size > cell_offset ? geometry_.usable_size - cell_offset
                                                               : 0;
  // The window holds the two leading varints even when the extent is smaller.
  cell_window_ =
      Map(cell_view_, page, cell_start, std::max<uint64_t>(room, 2 * kMaxVarintBytes));
  // The window covers at least 18 bytes so the two leading varints can be decoded; bytes beyond it
  // read as zero.
  uint8_t lead[2 * kMaxVarintBytes];
  Copy(cell_window_, cell_start, lead, sizeof lead);
  uint64_t payload_length = 0;
  // An index interior cell starts with a 4-byte left child page number, skipped here.
  size_t used = cell == RecordCell::IndexInterior ? 4 : 0;  // the left child page
  used += DecodeVarint(lead + used, kMaxVarintBytes, payload_length);
  if (cell == RecordCell::TableLeaf) {
    uint64_t rowid_bits = 0;
    // The row id varint's 64 bits are read as signed.
    used += DecodeVarint(lead + used, kMaxVarintBytes, rowid_bits);
    row_.row_id = static_cast<int64_t>(rowid_bits);
    row_.has_row_id = true;
  }
  SetUpCell(cell_start, room, used, payload_length, cell);

  // The guess and mend state is cleared only after the header is read, since CheckLengths sets it
  // next.
  if (!ReadHeader(stored_count)) return EndAbandoned(layout, sink);
  guessed_begin_ = guessed_end_ = 0;
  lengths_mended_ = false;
  no_length_reading_ = false;
  // The lengths are checked only when the header was read whole from the cell's own page and
  // disagrees with the payload length.
  if (report_broken_chains_ && header_whole_ && !cursor_.on_overflow &&
      RecordLengthOf(header_size_, serial_types_) != payload_length)
    CheckLengths(layout, payload_length, cell_start + room);
  const size_t present = serial_types_.size();
  // Slots beyond the serial types read are columns the record does not store, and are left to
  // PlaceStoredValues.
  for (int32_t slot = 0; slot < stored_count; ++slot) {
    if (static_cast<size_t>(slot) >= present) break;  // columns the record does not have
    const int32_t column = layout.DeclaredColumn(slot);
    const bool real_column = column >= 0 &&
                             static_cast<size_t>(column) < layout.real_column.size() &&
                             layout.real_column[static_cast<size_t>(column)] != 0;
    const Step step = ReadValue(serial_types_[static_cast<size_t>(slot)],
                                column == layout.key_column, real_column);
    if (step == Step::Abandon) return EndAbandoned(layout, sink);
    if (step == Step::ChainEnded) {  // nothing of the record is left to read
      row_.complete = false;
      break;
    }
  }
  if (lengths_mended_) MarkGuessedValues();
  if (!layout.stored_order.empty()) PlaceStoredValues(layout);
  // A row counts as rereadable only from a table leaf whose layout fit, read whole, without mends,
  // taken chains or cut values.
  row_.rereadable = cell == RecordCell::TableLeaf && cursor_.fits && row_.complete && !lengths_mended_ &&
                    !continued_ &&
                    std::none_of(row_.values.begin(), row_.values.end(),
                                 [](const Value& value) { return value.cut_short; });
  sink.Accept(row_);
  return Outcome::RecordDone;
}

sqlite_ver3::RecordOutcome sqlite_ver3::DecodeTableRecord(Reader& source, ReadMonitor& monitor,
                                                          uint32_t page, uint32_t cell_offset,
                                                          uint32_t extent,
                                                          const RecordLayout& layout,
                                                          RowSink& sink) {
  // Without a page size no decoder is built, and the record is abandoned.
  if (geometry_.page_size == 0) return RecordOutcome::RecordAbandoned;
  RecordDecoder decoder(source, geometry_, monitor, text_encoding());
  return decoder.Decode(page, cell_offset, extent, layout, sink);
}
