#include "cli/row_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr size_t kBlockBytes = size_t{1} << 16;

// UTF-8 of the non-ASCII unit at text[i] (with its partner when it is the first
// half of a surrogate pair; U+FFFD for an unpaired one). Returns the index after.
size_t EncodeNonAscii(std::u16string_view text, size_t i, char*& out) {
  char32_t cp = text[i];
  size_t next = i + 1;
  if (cp >= 0xD800 && cp <= 0xDBFF && next < text.size() && text[next] >= 0xDC00 &&
      text[next] <= 0xDFFF) {
    cp = 0x10000 + ((cp - 0xD800) << 10) + (text[next] - 0xDC00);
    ++next;
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    cp = 0xFFFD;
  }
  if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  return next;
}

// Worst cases per UTF-16 unit: 3 bytes of UTF-8 (a pair gives 4 for 2 units), a
// doubled quote or a two-character escape; a JSON control-character escape takes 6.
constexpr size_t kCsvBytesPerUnit = 3;
constexpr size_t kTsvBytesPerUnit = 3;
constexpr size_t kJsonBytesPerUnit = 6;

// Four UTF-16 units at a time: lanes of 16 bits in one 64-bit word.
constexpr uint64_t kLaneOnes = 0x0001000100010001ULL;
constexpr uint64_t kLaneHighs = 0x8000800080008000ULL;
constexpr uint64_t kNonAscii = 0xFF80FF80FF80FF80ULL;

uint64_t LoadLanes(const char16_t* units) {
  uint64_t word;
  std::memcpy(&word, units, sizeof word);
  return word;
}

// A lane's high bit set where the lane equals `unit` (no lane is above 0x7F here).
uint64_t LanesEqual(uint64_t word, char16_t unit) {
  const uint64_t x = word ^ (kLaneOnes * unit);
  return (x - kLaneOnes) & ~x & kLaneHighs;
}

// True when every unit is ASCII and none is one of `kSpecials`: the text then
// goes out byte for byte.
template <char16_t... kSpecials>
bool IsPlainAscii(std::u16string_view text) {
  const char16_t* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint64_t word = LoadLanes(p + i);
    if ((word & kNonAscii) != 0 || (LanesEqual(word, kSpecials) | ...) != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] >= 0x80 || ((p[i] == kSpecials) || ...)) return false;
  }
  return true;
}

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20) return true;
  }
  return false;
}

// ASCII units to bytes, four at a time.
char* NarrowAscii(std::u16string_view text, char* out) {
  const char16_t* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  for (; std::endian::native == std::endian::little && i + 4 <= n; i += 4) {
    const uint64_t w = LoadLanes(p + i);
    const auto bytes = static_cast<uint32_t>((w & 0xFF) | ((w >> 8) & 0xFF00) |
                                             ((w >> 16) & 0xFF0000) | ((w >> 24) & 0xFF000000));
    // On a little-endian host the lanes and the bytes are both in memory order.
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < n; ++i) out[i] = static_cast<char>(p[i]);
  return out + n;
}

char* WriteCsvField(std::u16string_view text, char* out) {
  if (IsPlainAscii<u'"', u',', u'\r', u'\n'>(text)) return NarrowAscii(text, out);
  bool quoted = false;
  for (char16_t c : text) {
    if (c == u'"' || c == u',' || c == u'\r' || c == u'\n') {
      quoted = true;
      break;
    }
  }
  if (quoted) *out++ = '"';
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= 0x80) {
      i = EncodeNonAscii(text, i, out);
      continue;
    }
    if (c == u'"') *out++ = '"';
    *out++ = static_cast<char>(c);
    ++i;
  }
  if (quoted) *out++ = '"';
  return out;
}

char* WriteTsvField(std::u16string_view text, char* out) {
  if (IsPlainAscii<u'\\', u'\t', u'\n', u'\r'>(text)) return NarrowAscii(text, out);
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= 0x80) {
      i = EncodeNonAscii(text, i, out);
      continue;
    }
    ++i;
    switch (c) {
      case u'\\': *out++ = '\\'; *out++ = '\\'; break;
      case u'\t': *out++ = '\\'; *out++ = 't'; break;
      case u'\n': *out++ = '\\'; *out++ = 'n'; break;
      case u'\r': *out++ = '\\'; *out++ = 'r'; break;
      default: *out++ = static_cast<char>(c);
    }
  }
  return out;
}

char* WriteJsonString(std::u16string_view text, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  if (IsPlainAscii<u'"', u'\\'>(text) && !HasControlCharacter(text)) {
    out = NarrowAscii(text, out);
    *out++ = '"';
    return out;
  }
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= 0x80) {
      i = EncodeNonAscii(text, i, out);
      continue;
    }
    ++i;
    switch (c) {
      case u'"': *out++ = '\\'; *out++ = '"'; break;
      case u'\\': *out++ = '\\'; *out++ = '\\'; break;
      case u'\n': *out++ = '\\'; *out++ = 'n'; break;
      case u'\r': *out++ = '\\'; *out++ = 'r'; break;
      case u'\t': *out++ = '\\'; *out++ = 't'; break;
      default:
        if (c < 0x20) {
          for (char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}) *out++ = e;
        } else {
          *out++ = static_cast<char>(c);
        }
    }
  }
  *out++ = '"';
  return out;
}

// Bytes a record of `cells` may take: each cell at `per_unit` bytes a unit, plus
// `per_cell` for separators and quotes, plus `extra`.
size_t RecordBound(const std::vector<CString>& cells, size_t per_unit, size_t per_cell,
                   size_t extra) {
  size_t bound = extra;
  for (const CString& cell : cells) bound += cell.size() * per_unit + per_cell;
  return bound;
}

}  // namespace

std::optional<RowFormat> ParseRowFormat(std::string_view name) {
  if (name == "csv") return RowFormat::Csv;
  if (name == "tsv") return RowFormat::Tsv;
  if (name == "json") return RowFormat::Json;
  return std::nullopt;
}

int64_t StreamTableRows(ConsoleHost& host, ProcessState& process, TreeItem item, RowSink& sink) {
  host.StreamRowsTo(&sink);
  host.SelectTreeItem(item);
  PrepareLoad(host, process, item);
  RunRowsWorker(host, process);
  const int64_t rows = host.RowCount();
  host.FinishRows();
  host.StreamRowsTo(nullptr);
  return rows;
}

std::unique_ptr<BufferedRowWriter> MakeRowWriter(RowFormat format, std::FILE* out) {
  switch (format) {
    case RowFormat::Tsv: return std::make_unique<TsvRowWriter>(out);
    case RowFormat::Json: return std::make_unique<JsonRowWriter>(out);
    case RowFormat::Csv: break;
  }
  return std::make_unique<CsvRowWriter>(out);
}

// --- buffer ----------------------------------------------------------------------------

BufferedRowWriter::BufferedRowWriter(std::FILE* out) : out_(out) {}

BufferedRowWriter::~BufferedRowWriter() { Flush(); }

char* BufferedRowWriter::Room(size_t bytes) {
  if (capacity_ - size_ < bytes) {
    const size_t capacity = std::max(2 * kBlockBytes, size_ + bytes);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void BufferedRowWriter::Commit(const char* end) {
  size_ = static_cast<size_t>(end - data_.get());
  if (size_ >= kBlockBytes) Write();
}

void BufferedRowWriter::Put(std::string_view text) {
  char* at = Room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  size_ += text.size();
}

void BufferedRowWriter::Write() {
  if (ok_ && size_ > 0) ok_ = std::fwrite(data_.get(), 1, size_, out_) == size_;
  size_ = 0;
}

void BufferedRowWriter::Flush() {
  Write();
  if (ok_) ok_ = std::fflush(out_) == 0;
}

// --- csv -------------------------------------------------------------------------------

void CsvRowWriter::Record(const std::vector<CString>& cells) {
  char* out = Room(RecordBound(cells, kCsvBytesPerUnit, 3, 2));
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) *out++ = ',';
    out = WriteCsvField(cells[i], out);
  }
  *out++ = '\r';
  *out++ = '\n';
  Commit(out);
}

void CsvRowWriter::Begin(const std::vector<CString>& headings) { Record(headings); }
void CsvRowWriter::Row(const std::vector<CString>& cells) { Record(cells); }
void CsvRowWriter::End() { Flush(); }

// --- tsv -------------------------------------------------------------------------------

void TsvRowWriter::Record(const std::vector<CString>& cells) {
  char* out = Room(RecordBound(cells, kTsvBytesPerUnit, 1, 1));
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) *out++ = '\t';
    out = WriteTsvField(cells[i], out);
  }
  *out++ = '\n';
  Commit(out);
}

void TsvRowWriter::Begin(const std::vector<CString>& headings) { Record(headings); }
void TsvRowWriter::Row(const std::vector<CString>& cells) { Record(cells); }
void TsvRowWriter::End() { Flush(); }

// --- json ------------------------------------------------------------------------------

void JsonRowWriter::Array(const std::vector<CString>& cells, std::string_view before) {
  char* out = Room(before.size() + RecordBound(cells, kJsonBytesPerUnit, 4, 2));
  out = std::copy(before.begin(), before.end(), out);
  *out++ = '[';
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) {
      *out++ = ',';
      *out++ = ' ';
    }
    out = WriteJsonString(cells[i], out);
  }
  *out++ = ']';
  Commit(out);
}

void JsonRowWriter::Begin(const std::vector<CString>& headings) {
  Array(headings, "{\"columns\": ");
  Put(", \"rows\": [");
}

void JsonRowWriter::Row(const std::vector<CString>& cells) {
  Array(cells, first_row_ ? "\n  " : ",\n  ");
  first_row_ = false;
}

void JsonRowWriter::End() {
  Put(first_row_ ? "]}\n" : "\n]}\n");
  Flush();
}
