#include "cli/row_writers.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 16;

// Appends `text` as UTF-8 while no unit needs `Special` treatment; returns how
// many units were taken (all of them when none did). ASCII goes straight across,
// anything else through the converter.
template <typename Special>
size_t AppendPlain(std::u16string_view text, std::string& out, Special special) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char16_t c = text[i];
    if (c < 0x80) {
      if (special(c)) return i;
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A run of non-ASCII units: convert it whole (keeps surrogate pairs together).
    size_t j = i + 1;
    while (j < n && text[j] >= 0x80) ++j;
    platform::AppendUtf16ToUtf8(text.substr(i, j - i), out);
    i = j;
  }
  return n;
}

bool NeedsCsvQuotes(std::u16string_view text) {
  for (char16_t c : text) {
    if (c == u'"' || c == u',' || c == u'\r' || c == u'\n') return true;
  }
  return false;
}

void AppendCsvField(std::u16string_view text, std::string& out) {
  if (!NeedsCsvQuotes(text)) {
    AppendPlain(text, out, [](char16_t) { return false; });
    return;
  }
  out.push_back('"');
  while (!text.empty()) {
    const size_t taken = AppendPlain(text, out, [](char16_t c) { return c == u'"'; });
    if (taken == text.size()) break;
    out += "\"\"";
    text.remove_prefix(taken + 1);
  }
  out.push_back('"');
}

void AppendTsvField(std::u16string_view text, std::string& out) {
  auto special = [](char16_t c) { return c == u'\\' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (!text.empty()) {
    const size_t taken = AppendPlain(text, out, special);
    if (taken == text.size()) break;
    switch (text[taken]) {
      case u'\\': out += "\\\\"; break;
      case u'\t': out += "\\t"; break;
      case u'\n': out += "\\n"; break;
      default: out += "\\r"; break;
    }
    text.remove_prefix(taken + 1);
  }
}

void AppendJsonString(std::u16string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto special = [](char16_t c) { return c < 0x20 || c == u'"' || c == u'\\'; };
  out.push_back('"');
  while (!text.empty()) {
    const size_t taken = AppendPlain(text, out, special);
    if (taken == text.size()) break;
    const char16_t c = text[taken];
    switch (c) {
      case u'"': out += "\\\""; break;
      case u'\\': out += "\\\\"; break;
      case u'\n': out += "\\n"; break;
      case u'\r': out += "\\r"; break;
      case u'\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    text.remove_prefix(taken + 1);
  }
  out.push_back('"');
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

BufferedRowWriter::BufferedRowWriter(std::FILE* out) : out_(out) {
  buffer_.reserve(2 * kBlockBytes);
}

BufferedRowWriter::~BufferedRowWriter() { Flush(); }

void BufferedRowWriter::MaybeFlush() {
  if (buffer_.size() < kBlockBytes) return;
  if (ok_) ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
  buffer_.clear();
}

void BufferedRowWriter::Flush() {
  if (ok_ && !buffer_.empty())
    ok_ = std::fwrite(buffer_.data(), 1, buffer_.size(), out_) == buffer_.size();
  buffer_.clear();
  if (ok_) ok_ = std::fflush(out_) == 0;
}

// --- csv -------------------------------------------------------------------------------

void CsvRowWriter::Record(const std::vector<CString>& cells) {
  std::string& out = buffer();
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvField(cells[i], out);
  }
  out += "\r\n";
  MaybeFlush();
}

void CsvRowWriter::Begin(const std::vector<CString>& headings) { Record(headings); }
void CsvRowWriter::Row(const std::vector<CString>& cells) { Record(cells); }
void CsvRowWriter::End() { Flush(); }

// --- tsv -------------------------------------------------------------------------------

void TsvRowWriter::Record(const std::vector<CString>& cells) {
  std::string& out = buffer();
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back('\t');
    AppendTsvField(cells[i], out);
  }
  out.push_back('\n');
  MaybeFlush();
}

void TsvRowWriter::Begin(const std::vector<CString>& headings) { Record(headings); }
void TsvRowWriter::Row(const std::vector<CString>& cells) { Record(cells); }
void TsvRowWriter::End() { Flush(); }

// --- json ------------------------------------------------------------------------------

void JsonRowWriter::Array(const std::vector<CString>& cells) {
  std::string& out = buffer();
  out.push_back('[');
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ", ";
    AppendJsonString(cells[i], out);
  }
  out.push_back(']');
}

void JsonRowWriter::Begin(const std::vector<CString>& headings) {
  buffer() += "{\"columns\": ";
  Array(headings);
  buffer() += ", \"rows\": [";
}

void JsonRowWriter::Row(const std::vector<CString>& cells) {
  buffer() += first_row_ ? "\n  " : ",\n  ";
  first_row_ = false;
  Array(cells);
  MaybeFlush();
}

void JsonRowWriter::End() {
  buffer() += first_row_ ? "]}\n" : "\n]}\n";
  Flush();
}
