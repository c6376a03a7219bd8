#include "format3/record_decoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "catalog/text_decoding.h"
#include "format3/page_cells.h"
#include "format3/varint.h"

namespace {

// A record never needs more header bytes than its column count's worth of
// nine-byte serial types; the rest of a longer header is passed over unread.
constexpr uint64_t kMaxVarintBytes = 9;

int64_t SignExtend(uint64_t value, unsigned width_bytes) {
  const unsigned shift = 64 - 8 * width_bytes;
  return static_cast<int64_t>(value << shift) >> shift;
}

uint64_t BigEndian(const uint8_t* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

void AppendAscii(const char* begin, const char* end, CString& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(end - begin));
  char16_t* to = out.data() + start;
  for (const char* p = begin; p != end; ++p) *to++ = static_cast<unsigned char>(*p);
}

// UTF-8 text bytes as the list shows them: up to the first zero byte; pure ASCII
// is widened directly, anything else goes through the display-text rule.
void AppendUtf8Value(const uint8_t* bytes, size_t count, CString& out) {
  const size_t start = out.size();
  out.resize(start + count);
  char16_t* to = out.data() + start;
  size_t i = 0;
  for (; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (byte == 0 || byte >= 0x80) break;
    to[i] = byte;
  }
  if (i == count || bytes[i] == 0) {
    out.resize(start + i);
    return;
  }
  out.resize(start);
  if (const void* zero = std::memchr(bytes + i, 0, count - i); zero != nullptr)
    count = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
  AppendUtf8ToDisplayText(std::string_view(reinterpret_cast<const char*>(bytes), count), out);
}

}  // namespace

void AppendIntegerText(int64_t value, CString& out) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  AppendAscii(digits, result.ptr, out);
}

void AppendRealText(double value, CString& out) {
  // The largest double has 309 integer digits; with the point and six decimals
  // and a sign the fixed form stays below 320 characters.
  char text[352];
  // Below 2^32 a double is finer than 1e-6, so the six-decimal rounding of a value
  // whose shortest text has at most six decimals is that text, and one with more
  // decimals has no six-decimal text that reads back: the shortest text decides.
  if (std::fabs(value) < 4294967296.0) {
    const auto shortest = std::to_chars(text, text + sizeof text, value);
    const char* point = std::find(text, shortest.ptr, '.');
    if (std::find(text, shortest.ptr, 'e') == shortest.ptr) {
      const auto decimals = point == shortest.ptr ? 0 : shortest.ptr - point - 1;
      if (decimals > 6) return AppendAscii(text, shortest.ptr, out);
      char* end = shortest.ptr;
      if (point == end) *end++ = '.';
      for (auto d = decimals; d < 6; ++d) *end++ = '0';
      return AppendAscii(text, end, out);
    }
  }
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  double back = 0;
  const auto parsed = std::from_chars(text, result.ptr, back);
  const bool reads_back = parsed.ec == std::errc() && (back == value || value != value);
  if (!reads_back) result = std::to_chars(text, text + sizeof text, value);
  AppendAscii(text, result.ptr, out);
}

void AppendUtf16Text(const uint8_t* bytes, size_t count, bool big_endian, CString& out) {
  const size_t start = out.size();
  const size_t units = (count + 1) / 2;
  out.resize(start + units);
  char16_t* to = out.data() + start;
  size_t written = 0;
  for (size_t i = 0; i < units; ++i) {
    const unsigned first = bytes[2 * i];
    const unsigned second = 2 * i + 1 < count ? bytes[2 * i + 1] : 0;
    const auto unit = static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    if (unit == 0) break;
    to[written++] = unit;
  }
  out.resize(start + written);
}

uint64_t SerialTypeLength(uint64_t serial_type) {
  static constexpr uint8_t kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  if (serial_type < 12) return kFixed[serial_type];
  return (serial_type - 12) / 2;
}

RecordDecoder::RecordDecoder(Reader& source, const PageGeometry& geometry, Host& host,
                             TextEncoding encoding)
    : source_(source),
      geometry_(geometry),
      host_(host),
      encoding_(encoding),
      file_size_(source.size) {}

RecordDecoder::Window RecordDecoder::Map(uint64_t begin, uint64_t length,
                                         std::vector<uint8_t>& scratch) {
  const uint64_t available = begin < file_size_ ? std::min(length, file_size_ - begin) : 0;
  if (const uint8_t* memory = source_.MemoryAt(begin, available); memory != nullptr)
    return {memory, begin, begin + available};
  // The on-demand source: one read per window. A read that fails leaves zeros, as
  // every read of the file is taken unchecked.
  scratch.assign(static_cast<size_t>(available), 0);
  if (available > 0) source_.ReadAt(begin, scratch.data(), static_cast<uint32_t>(available));
  return {scratch.data(), begin, begin + available};
}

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
                              uint64_t payload_length) {
  const uint64_t local = LocalPayloadSize(payload_length, geometry_.usable_size);
  const bool spills = local < payload_length;
  const uint64_t occupied = header_bytes + local + (spills ? 4 : 0);
  cursor_ = Cursor{};
  for (uint32_t page : visited_pages_) visited_[page] = 0;
  visited_pages_.clear();
  cursor_.position = cell_start + header_bytes;
  if (occupied <= extent) {
    cursor_.spills = spills;
    cursor_.content_end = cell_start + header_bytes + local;
    return;
  }
  // The layout does not fit between this cell and the next thing on the page: a
  // damaged cell, read as far as its extent reaches.
  cursor_.spills = extent < payload_length;
  cursor_.content_end = cell_start + (cursor_.spills ? (extent >= 4 ? extent - 4 : 0) : extent);
}

RecordDecoder::Step RecordDecoder::Abandon(std::u16string_view message, Outcome outcome) {
  host_.ShowApplicationMessage(CString(message));
  abandon_outcome_ = outcome;
  return Step::Abandon;
}

// Moves the reading onto overflow page `page`, which has passed its checks.
RecordDecoder::Step RecordDecoder::EnterOverflowPage(uint32_t page) {
  if (visited_.size() <= page) visited_.resize(static_cast<size_t>(geometry_.page_count) + 1, 0);
  if (visited_[page] != 0) return Abandon(kReadErrorMessage, Outcome::PageAbandoned);
  visited_[page] = 1;
  visited_pages_.push_back(page);
  page_window_ = Map(geometry_.PageStart(page), geometry_.usable_size, page_scratch_);
  uint8_t next[4];
  Copy(page_window_, page_window_.begin, next, 4);
  const uint32_t next_page = ReadBigEndian32(next);
  if (next_page != 0 && !geometry_.IsPage(next_page))
    return Abandon(kReadErrorMessage, Outcome::PageAbandoned);
  cursor_.on_overflow = true;
  cursor_.spills = false;
  cursor_.next_page = next_page;
  cursor_.position = page_window_.begin + 4;
  cursor_.content_end = geometry_.PageStart(page) + geometry_.usable_size;
  return Step::Ok;
}

RecordDecoder::Step RecordDecoder::Take(uint64_t count, bool keep, const uint8_t*& bytes,
                                        uint64_t& got) {
  const Window& window = cursor_.on_overflow ? page_window_ : cell_window_;
  const uint64_t in_segment =
      cursor_.content_end > cursor_.position ? cursor_.content_end - cursor_.position : 0;
  if (count <= in_segment) {
    if (cursor_.position + count > window.end) {
      // Only a cell whose extent runs past the end of the file gets here.
      return Abandon(kReadErrorMessage, Outcome::PageAbandoned);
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
      uint32_t page = 0;
      if (!cursor_.on_overflow) {
        uint8_t number[4] = {0, 0, 0, 0};
        if (cursor_.spills) Copy(cell_window_, cursor_.content_end, number, 4);
        page = ReadBigEndian32(number);
        const auto as_signed = static_cast<int32_t>(page);
        if (as_signed < 1 || static_cast<uint64_t>(as_signed) > geometry_.page_count) {
          return Abandon(kCellAreaCorruptMessage, encoding_ == TextEncoding::Utf8
                                                      ? Outcome::RecordAbandoned
                                                      : Outcome::PageAbandoned);
        }
      } else {
        page = cursor_.next_page;
        if (page == 0) {
          // The chain ended first: the value keeps what was gathered.
          bytes = reinterpret_cast<const uint8_t*>(gathered_.data());
          got = done;
          return Step::ChainEnded;
        }
      }
      if (const Step entered = EnterOverflowPage(page); entered != Step::Ok) return entered;
      take_from_segment(std::min(wanted - done, cursor_.content_end - cursor_.position));
    }
  } catch (const std::bad_alloc&) {
    // No memory for the value: pass over it; its cell stays empty.
    gathered_.clear();
    gathered_.shrink_to_fit();
    keep = false;
  }
  bytes = reinterpret_cast<const uint8_t*>(gathered_.data());
  got = keep ? done : 0;
  return Step::Ok;
}

// Reads the record header's serial types, at most `column_count` of them.
// False when the record was abandoned.
bool RecordDecoder::ReadHeader(int32_t column_count) {
  serial_types_.clear();
  // The header-size varint; byte by byte only where it crosses the local content.
  uint64_t header_size = 0;
  size_t size_bytes = 0;
  {
    const Window& window = cursor_.on_overflow ? page_window_ : cell_window_;
    const uint64_t end = std::min(cursor_.content_end, window.end);
    if (cursor_.position < end) {
      size_bytes = DecodeVarint(window.data + (cursor_.position - window.begin),
                                static_cast<size_t>(end - cursor_.position), header_size);
      cursor_.position += size_bytes;
    }
  }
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
  const uint64_t wanted = std::min<uint64_t>(rest, uint64_t(column_count) * kMaxVarintBytes);
  const uint8_t* bytes = nullptr;
  uint64_t got = 0;
  Step step = Take(wanted, true, bytes, got);
  if (step == Step::Abandon) return false;
  uint64_t at = 0;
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
  if (step == Step::Ok && rest > wanted) {
    const uint8_t* ignored = nullptr;
    step = Take(rest - wanted, false, ignored, got);
    if (step == Step::Abandon) return false;
  }
  return true;
}

void RecordDecoder::Deliver(int32_t column) {
  if (column == 0)
    row_index_ = host_.InsertRow(1, text_);
  else
    host_.SetCell(row_index_, column, text_);
}

// Renders one value into text_. ChainEnded: the value was cut short by an
// overflow chain that ended; it shows what was gathered.
RecordDecoder::Step RecordDecoder::RenderValue(uint64_t serial_type, int64_t rowid,
                                               bool key_column) {
  text_.clear();
  switch (serial_type) {
    case 0:
      if (key_column)
        AppendIntegerText(rowid, text_);
      else
        text_.append(kNullDisplayText);
      return Step::Ok;
    case 8:
      text_.push_back(u'0');
      return Step::Ok;
    case 9:
      text_.push_back(u'1');
      return Step::Ok;
    case 10:
    case 11:
      return Step::Ok;
    default:
      break;
  }
  const uint64_t length = SerialTypeLength(serial_type);
  const bool is_blob = serial_type >= 12 && serial_type % 2 == 0;
  const uint8_t* bytes = nullptr;
  uint64_t got = 0;
  const Step step = Take(length, !is_blob, bytes, got);
  if (step == Step::Abandon) return step;
  if (is_blob) {
    text_.append(kBlobDisplayText);
    return step;
  }
  if (serial_type >= 13) {
    if (encoding_ == TextEncoding::Utf8)
      AppendUtf8Value(bytes, static_cast<size_t>(got), text_);
    else
      AppendUtf16Text(bytes, static_cast<size_t>(got), encoding_ == TextEncoding::Utf16BigEndian,
                      text_);
    return step;
  }
  if (got < length) return step;  // a number cut short shows nothing
  const uint64_t raw = BigEndian(bytes, static_cast<size_t>(length));
  if (serial_type == 7) {
    double real;
    std::memcpy(&real, &raw, sizeof real);
    AppendRealText(real, text_);
  } else {
    AppendIntegerText(SignExtend(raw, static_cast<unsigned>(length)), text_);
  }
  return step;
}

RecordDecoder::Outcome RecordDecoder::Decode(uint32_t page, uint32_t cell_offset, uint32_t extent,
                                             int32_t column_count, int32_t key_marker) {
  if (column_count <= 0) return Outcome::RecordDone;
  const uint64_t cell_start = geometry_.PageStart(page) + cell_offset;
  const uint64_t room = extent != 0 ? extent
                        : geometry_.usable_size > cell_offset ? geometry_.usable_size - cell_offset
                                                               : 0;
  // The window holds the two leading varints even when the extent is smaller.
  cell_window_ = Map(cell_start, std::max<uint64_t>(room, 2 * kMaxVarintBytes), cell_scratch_);
  uint8_t lead[2 * kMaxVarintBytes];
  Copy(cell_window_, cell_start, lead, sizeof lead);
  uint64_t payload_length = 0;
  uint64_t rowid_bits = 0;
  size_t used = DecodeVarint(lead, kMaxVarintBytes, payload_length);
  used += DecodeVarint(lead + used, kMaxVarintBytes, rowid_bits);
  const auto rowid = static_cast<int64_t>(rowid_bits);
  SetUpCell(cell_start, room, used, payload_length);

  if (!ReadHeader(column_count)) return abandon_outcome_;
  const int32_t key_column = key_marker >= 10 ? key_marker - 10 : -1;
  const size_t present = serial_types_.size();
  for (int32_t column = 0; column < column_count; ++column) {
    if (static_cast<size_t>(column) >= present) {
      text_.clear();  // a column the record does not have
      Deliver(column);
      continue;
    }
    const Step step = RenderValue(serial_types_[static_cast<size_t>(column)], rowid,
                                  column == key_column);
    if (step == Step::Abandon) return abandon_outcome_;
    Deliver(column);
    if (step == Step::ChainEnded) break;  // nothing of the record is left to read
  }
  return Outcome::RecordDone;
}

sqlite_ver3::RecordOutcome sqlite_ver3::DecodeTableRecord(uint32_t page, uint32_t cell_offset,
                                                          uint32_t extent, int32_t column_count,
                                                          int32_t key_marker) {
  Reader* source = main_window != nullptr ? main_window->ByteSource() : nullptr;
  if (source == nullptr || geometry_.page_size == 0) return RecordOutcome::RecordAbandoned;
  const TextEncoding encoding = TextIsUtf16            ? TextEncoding::Utf16LittleEndian
                                : TextIsUtf16BigEndian ? TextEncoding::Utf16BigEndian
                                                       : TextEncoding::Utf8;
  RecordDecoder decoder(*source, geometry_, *main_window, encoding);
  return decoder.Decode(page, cell_offset, extent, column_count, key_marker);
}
