/*
 * Turns display rows into csv, tsv, json or sql output. The csv, tsv and json writers share
 * BufferedRowWriter: a record reserves a worst-case bound with Room, encodes its UTF-16 cells
 * straight into that space, and Commit takes the real end and writes out once a block is held.
 * ASCII cells free of a format's special characters take a four-units-at-a-time path. Callers give
 * Begin, then the rows, then End; once a write fails, ok() stays false.
 */
#include "cli/row_writers.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "export/output_schema.h"
#include "export/table_writer.h"

namespace {

// Commit writes the buffer out once it holds 65536 bytes or more, so between records the held size
// stays below this.
constexpr size_t kBlockBytes = size_t{1} << 16;

// UTF-8 of the non-ASCII unit at text[i] (with its partner when it is the first
// half of a surrogate pair; U+FFFD for an unpaired one). Returns the index after.
size_t EncodeNonAscii(std::u16string_view text, size_t i, char*& out) {
  // Only called for a unit at or above 0x80, so the shortest output is two bytes.
  char32_t cp = text[i];
  size_t next = i + 1;
  if (cp >= 0xD800 && cp <= 0xDBFF && next < text.size() && text[next] >= 0xDC00 &&
      text[next] <= 0xDFFF) {
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80,
    // and two units are consumed.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (text[next] - 0xDC00);
    ++next;
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    // A high surrogate without a following low one, or any low surrogate reached here, becomes
    // three bytes for U+FFFD and consumes one unit.
    cp = 0xFFFD;
  }
  // The last continuation byte is written after the branch for every length.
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
// Top bit of each 16-bit lane.
constexpr uint64_t kLaneHighs = 0x8000800080008000ULL;
// Bits 7 to 15 of each lane: any of them set means a unit of 0x80 or more.
constexpr uint64_t kNonAscii = 0xFF80FF80FF80FF80ULL;

// memcpy reads four char16_t with no alignment demand; the lane order in the word follows the
// host's byte order.
uint64_t LoadLanes(const char16_t* units) {
  uint64_t word;
  std::memcpy(&word, units, sizeof word);
  return word;
}

// A lane's high bit set where the lane equals `unit` (no lane is above 0x7F here).
uint64_t LanesEqual(uint64_t word, char16_t unit) {
  // Lanes equal to `unit` become zero. Subtracting one borrows through a zero lane and sets its
  // top bit, and `& ~x` drops lanes whose own top bit was already set. The result is used only as
  // zero or nonzero.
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
    // The || short-circuits, so LanesEqual only sees words already known to be ASCII, as it
    // requires.
    if ((word & kNonAscii) != 0 || (LanesEqual(word, kSpecials) | ...) != 0) return false;
  }
  // The last zero to three units, one by one.
  for (; i < n; ++i) {
    if (p[i] >= 0x80 || ((p[i] == kSpecials) || ...)) return false;
  }
  return true;
}

// IsPlainAscii checks JSON text only for quote and backslash; units below 0x20 also need escapes.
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
  // On a big-endian host this loop never runs and the tail loop narrows every unit.
  for (; std::endian::native == std::endian::little && i + 4 <= n; i += 4) {
    const uint64_t w = LoadLanes(p + i);
    // Keeps each lane's low byte. Example: "ABCD" loads as 0x0044004300420041 and packs to
    // 0x44434241, stored as 41 42 43 44.
    const auto bytes = static_cast<uint32_t>((w & 0xFF) | ((w >> 8) & 0xFF00) |
                                             ((w >> 16) & 0xFF0000) | ((w >> 24) & 0xFF000000));
    // On a little-endian host the lanes and the bytes are both in memory order.
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < n; ++i) out[i] = static_cast<char>(p[i]);
  return out + n;
}

// The text's units, non-ASCII ones as UTF-8, ASCII ones through `escape`, which
// writes each and returns where it stopped.
template <typename Escape>
char* WriteEscaped(std::u16string_view text, char* out, Escape escape) {
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= 0x80) {
      // EncodeNonAscii returns the next index, one or two units on.
      i = EncodeNonAscii(text, i, out);
      continue;
    }
    out = escape(static_cast<char>(c), out);
    ++i;
  }
  return out;
}

char* WriteCsvField(std::u16string_view text, char* out) {
  if (IsPlainAscii<u'"', u',', u'\r', u'\n'>(text)) return NarrowAscii(text, out);
  // Non-ASCII text alone reaches here unquoted. Example: a"b becomes "a""b", while café is written
  // bare.
  const bool quoted = text.find_first_of(u"\",\r\n") != std::u16string_view::npos;
  if (quoted) *out++ = '"';
  out = WriteEscaped(text, out, [](char c, char* to) {
    if (c == '"') *to++ = '"';
    *to++ = c;
    return to;
  });
  if (quoted) *out++ = '"';
  return out;
}

char* WriteTsvField(std::u16string_view text, char* out) {
  // TSV never quotes. A backslash is doubled so that a literal backslash followed by t stays apart
  // from an escaped tab.
  if (IsPlainAscii<u'\\', u'\t', u'\n', u'\r'>(text)) return NarrowAscii(text, out);
  return WriteEscaped(text, out, [](char c, char* to) {
    switch (c) {
      case '\\': *to++ = '\\'; *to++ = '\\'; break;
      case '\t': *to++ = '\\'; *to++ = 't'; break;
      case '\n': *to++ = '\\'; *to++ = 'n'; break;
      case '\r': *to++ = '\\'; *to++ = 'r'; break;
      default: *to++ = c;
    }
    return to;
  });
}

char* WriteJsonString(std::u16string_view text, char* out) {
  *out++ = '"';
  if (IsPlainAscii<u'"', u'\\'>(text) && !HasControlCharacter(text)) {
    out = NarrowAscii(text, out);
  } else {
    out = WriteEscaped(text, out, [](char c, char* to) {
      static constexpr char kHex[] = "0123456789abcdef";
      switch (c) {
        case '"': *to++ = '\\'; *to++ = '"'; break;
        case '\\': *to++ = '\\'; *to++ = '\\'; break;
        case '\n': *to++ = '\\'; *to++ = 'n'; break;
        case '\r': *to++ = '\\'; *to++ = 'r'; break;
        case '\t': *to++ = '\\'; *to++ = 't'; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            for (char e : {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}) *to++ = e;
          } else {
            *to++ = c;
          }
      }
      return to;
    });
  }
  *out++ = '"';
  return out;
}

// Bytes a record of `cells` may take: each cell at `per_unit` bytes a unit, plus
// `per_cell` for separators and quotes, plus `extra`.
size_t RecordBound(const std::vector<CString>& cells, size_t per_unit, size_t per_cell,
                   size_t extra) {
  // Only an upper bound: Room may reserve more than is used, and Commit takes the real end.
  size_t bound = extra;
  for (const CString& cell : cells) bound += cell.size() * per_unit + per_cell;
  return bound;
}

}  // namespace

std::optional<RowFormat> ParseRowFormat(std::string_view name) {
  if (name == "csv") return RowFormat::Csv;
  if (name == "tsv") return RowFormat::Tsv;
  if (name == "json") return RowFormat::Json;
  if (name == "sql") return RowFormat::Sql;
  // Matches exact lowercase names only.
  return std::nullopt;
}

const char* RowFormatExtension(RowFormat format) {
  switch (format) {
    case RowFormat::Tsv: return "tsv";
    case RowFormat::Json: return "json";
    case RowFormat::Sql: return "sql";
    case RowFormat::Csv: break;
  }
  // Csv, and any value outside the enum, gives csv.
  return "csv";
}

std::unique_ptr<DisplayRowWriter> MakeRowWriter(RowFormat format, std::FILE* out,
                                                const CatalogTable& table) {
  switch (format) {
    // style_ is a reference, here to one of the static styles.
    case RowFormat::Tsv: return std::make_unique<DelimitedRowWriter>(out, DelimitedRowWriter::kTsv);
    case RowFormat::Json: return std::make_unique<JsonRowWriter>(out);
    case RowFormat::Sql: return std::make_unique<DisplaySqlWriter>(out, table);
    case RowFormat::Csv: break;
  }
  return std::make_unique<DelimitedRowWriter>(out, DelimitedRowWriter::kCsv);
}

// --- buffer ----------------------------------------------------------------------------

BufferedRowWriter::BufferedRowWriter(std::FILE* out) : out_(out) {}

// Rows written without End still reach the stream. After End this writes nothing new, but fflush
// is called again.
BufferedRowWriter::~BufferedRowWriter() { Flush(); }

char* BufferedRowWriter::Room(size_t bytes) {
  if (capacity_ - size_ < bytes) {
    // The buffer grows to 131072 bytes, which covers any record under a block, or to exactly size_
    // + bytes for a larger one. Earlier pointers from Room are invalid after growth.
    const size_t capacity = std::max(2 * kBlockBytes, size_ + bytes);
    // The bytes start uninitialised; only bytes copied or encoded in are ever written out.
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

void BufferedRowWriter::Commit(const char* end) {
  // `end` must lie within the space the last Room returned.
  size_ = static_cast<size_t>(end - data_.get());
  if (size_ >= kBlockBytes) Write();
}

// Put does not write out even past a block; the next Commit or Flush does.
void BufferedRowWriter::Put(std::string_view text) {
  char* at = Room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  size_ += text.size();
}

void BufferedRowWriter::Write() {
  // After a failure, data is dropped but size_ is still reset, so the buffer does not keep
  // growing.
  if (ok_ && size_ > 0) ok_ = std::fwrite(data_.get(), 1, size_, out_) == size_;
  size_ = 0;
}

void BufferedRowWriter::Flush() {
  Write();
  // A failing fflush also turns ok() false.
  if (ok_) ok_ = std::fflush(out_) == 0;
}

// --- csv and tsv -----------------------------------------------------------------------

DelimitedRowWriter::DelimitedRowWriter(std::FILE* out, const Style& style)
    : BufferedRowWriter(out), style_(style) {}

const DelimitedRowWriter::Style DelimitedRowWriter::kCsv = {',', "\r\n", kCsvBytesPerUnit,
                                                            WriteCsvField};
const DelimitedRowWriter::Style DelimitedRowWriter::kTsv = {'\t', "\n", kTsvBytesPerUnit,
                                                            WriteTsvField};

void DelimitedRowWriter::Record(const std::vector<CString>& cells) {
  const std::string_view end = style_.record_end;
  // Three per cell covers a separator and two quotes. Example: CSV cells a,b and x reserve 2 +
  // (9+3) + (3+3) = 20 bytes; "a,b",x then CRLF uses 9.
  char* out = Room(RecordBound(cells, style_.bytes_per_unit, 3, end.size()));
  for (size_t i = 0; i < cells.size(); ++i) {
    // A separator goes before every cell but the first, so there is none after the last.
    if (i > 0) *out++ = style_.separator;
    out = style_.field(cells[i], out);
  }
  out = std::copy(end.begin(), end.end(), out);
  Commit(out);
}

// The headings form the first record, escaped like any row.
void DelimitedRowWriter::Begin(const std::vector<CString>& headings) { Record(headings); }
void DelimitedRowWriter::Row(const std::vector<CString>& cells) { Record(cells); }
void DelimitedRowWriter::End() { Flush(); }

// --- json ------------------------------------------------------------------------------

void JsonRowWriter::Array(const std::vector<CString>& cells, std::string_view before) {
  // The four per cell are two quotes, a comma and a space; the two extra are the brackets.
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
  // Leaves "rows": [ open until End. Example with no rows: {"columns": ["a"], "rows": []} then LF.
  Array(headings, "{\"columns\": ");
  Put(", \"rows\": [");
}

void JsonRowWriter::Row(const std::vector<CString>& cells) {
  // Each row goes on its own line, indented by two spaces, with commas only from the second row
  // on.
  Array(cells, first_row_ ? "\n  " : ",\n  ");
  first_row_ = false;
}

void JsonRowWriter::End() {
  // With rows written, the closing bracket goes on its own line.
  Put(first_row_ ? "]}\n" : "\n]}\n");
  Flush();
}

// --- sql -------------------------------------------------------------------------------

namespace {

// `table`'s name and column names, every column without a declared type or a key
// role, created by the plain statement.
CatalogTable TextTableOf(const CatalogTable& table) {
  // Only names are copied; every other column field stays as a new CatalogColumn has it.
  CatalogTable texts;
  texts.name = texts.name_as_written = table.name;
  for (const CatalogColumn& column : table.columns) {
    CatalogColumn plain;
    plain.name = plain.name_as_written = column.name;
    texts.columns.push_back(plain);
  }
  texts.statement =
      platform::Utf8ToUtf16(outputschema::PlainCreateStatement(texts, platform::Utf16ToUtf8(table.name)));
  return texts;
}

}  // namespace

// writer_ is built on sink_, which is declared before it and so constructed first.
DisplaySqlWriter::DisplaySqlWriter(std::FILE* out, const CatalogTable& table)
    : sink_(out), writer_(sink_), table_(TextTableOf(table)) {}

void DisplaySqlWriter::Begin(const std::vector<CString>&) {
  // The headings are ignored; the column names come from table_.
  writer_.Begin(table_, ColumnNamesOf(table_));
}

void DisplaySqlWriter::Row(const std::vector<CString>& cells) {
  row_.Clear();
  for (const CString& cell : cells) {
    // AppendUtf16ToUtf8 appends, so scratch_ is cleared for every cell; row_ and scratch_ are
    // reused across rows.
    scratch_.clear();
    platform::AppendUtf16ToUtf8(cell, scratch_);
    row_.AddBytes(ValueType::Text, scratch_);
  }
  writer_.Row(row_);
}

// ok_ is set only here, so ok() reflects the script writer only after End.
void DisplaySqlWriter::End() { ok_ = writer_.End() && ok_; }
