/*
 * Searches every table a source lists, in table order, for one needle. Each table's rows stream
 * into a SearchSink. The sink matches text values by substring, ignoring ASCII case. It matches
 * integer and real values by equality when the whole needle parses as a number. Hits and the
 * stopped/limited flags collect in one SearchResult shared by every sink, and once either flag is
 * set the remaining rows and tables are skipped. Excerpts are cut on UTF-8 character boundaries.
 */
#include "session/table_search.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "export/value_text.h"

namespace {

// Only A to Z are folded, so bytes of multi-byte UTF-8 characters pass unchanged and non-ASCII
// case still matters.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (already folded) first occurs in `text`, ignoring ASCII case.
size_t FindFolded(std::string_view text, std::string_view needle) {
  // An empty needle matches nowhere rather than at offset 0.
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  // Plain scan: at each start offset it compares folded text bytes against the needle, which the
  // caller folded once in advance.
  for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < needle.size() && Folded(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::string_view::npos;
}

// UTF-8 continuation bytes have the form 10xxxxxx. Stepping over them keeps an excerpt from
// splitting a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` around [at, at + size), cut on character boundaries, "…" marking a cut.
std::string Excerpt(std::string_view text, size_t at, size_t size) {
  size_t begin = at, end = at + size;
  // Each step moves one whole character. Example: ASCII text with a match at byte 10 and a context
  // of 24 stops begin at 0, so no leading "…" is added.
  for (size_t n = 0; begin > 0 && n < kExcerptContext; ++n) {
    --begin;
    while (begin > 0 && IsContinuation(text[begin])) --begin;
  }
  for (size_t n = 0; end < text.size() && n < kExcerptContext; ++n) {
    ++end;
    while (end < text.size() && IsContinuation(text[end])) ++end;
  }
  std::string out = begin > 0 ? "\u2026" : "";
  // Newlines, carriage returns and tabs become spaces, so an excerpt stays on one line.
  for (char c : text.substr(begin, end - begin)) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  if (end < text.size()) out += "\u2026";
  return out;
}

struct Number {
  bool integral = false;
  int64_t integer = 0;
  double real = 0;
};

std::optional<Number> ParseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Number number;
  char* end = nullptr;
  // errno is cleared first so that an out-of-range integer (ERANGE) falls through to the real
  // parse instead of being taken clamped.
  errno = 0;
  const long long integer = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be consumed. "12" is integral. "1.5" and "1e3" stop early and go to
  // strtod. "12abc" fails both parses.
  if (errno == 0 && end == text.c_str() + text.size()) {
    number.integral = true;
    number.integer = integer;
    // The real copy lets a Real value of 12.0 equal an integral needle of 12.
    number.real = static_cast<double>(integer);
    return number;
  }
  const double real = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  number.real = real;
  return number;
}

class SearchSink final : public RowSink {
 public:
  SearchSink(const QueryTable& table, size_t index, std::string_view needle,
             const std::optional<Number>& number, ReadMonitor& monitor, SearchResult& result,
             size_t max_hits)
      : table_(table), index_(index), needle_(needle), number_(number), monitor_(monitor),
        result_(result), max_hits_(max_hits) {}

  void Accept(const RecordRow& row) override {
    // The position counts every row sent, including those skipped after a stop or limit, so it
    // stays the row's index in the table's order.
    const uint64_t position = position_++;
    if (result_.stopped || result_.limited) return;
    if (monitor_.StopRequested()) {
      result_.stopped = true;
      return;
    }
    // Values past the table's column names are not searched. Columns a short row lacks are not
    // searched either.
    for (size_t column = 0; column < row.values.size() && column < table_.columns.size(); ++column) {
      const Value& value = row.values[column];
      std::string_view text;
      size_t at = std::string_view::npos;
      if (value.type == ValueType::Text) {
        text = exporttext::TextAsUtf8(row, value, exporttext::InvalidUtf8::Replace, scratch_);
        at = FindFolded(text, needle_);
      } else if (EqualsNumber(value)) {
        number_text_ = NumberText(value);
        text = number_text_;
        at = 0;
      }
      if (at == std::string_view::npos) continue;
      // The limit is checked before adding. A result therefore never holds more than max_hits
      // hits, and limited is set only when one more match turned up.
      if (result_.hits.size() >= max_hits_) {
        result_.limited = true;
        return;
      }
      SearchHit hit;
      hit.table = index_;
      hit.table_name = table_.name;
      hit.row_position = position;
      hit.has_row_id = row.has_row_id;
      hit.row_id = row.row_id;
      hit.column = column;
      hit.column_name = table_.columns[column];
      // For a text match the excerpt centres on the needle's bytes. For a number it covers the
      // whole formatted value.
      hit.excerpt = Excerpt(text, at, value.type == ValueType::Text ? needle_.size() : text.size());
      result_.hits.push_back(std::move(hit));
    }
  }

 private:
  bool EqualsNumber(const Value& value) const {
    if (!number_) return false;
    if (value.type == ValueType::Integer)
      return number_->integral ? value.integer == number_->integer
                               : static_cast<double>(value.integer) == number_->real;
    return value.type == ValueType::Real && value.real == number_->real;
  }

  static std::string NumberText(const Value& value) {
    char buffer[exporttext::kMaxRealText + 1];
    char* end = value.type == ValueType::Integer ? exporttext::WriteIntegerText(value.integer, buffer)
                                                 : exporttext::WriteRealText(value.real, buffer);
    return std::string(buffer, end);
  }

  const QueryTable& table_;
  size_t index_;
  std::string_view needle_;
  // Refers to the caller's optional, which must outlive the sink.
  const std::optional<Number>& number_;
  ReadMonitor& monitor_;
  SearchResult& result_;
  size_t max_hits_;
  uint64_t position_ = 0;
  std::string scratch_;
  std::string number_text_;
};

}  // namespace

SearchResult SearchAllTables(QueryTableSource& source, std::string_view needle, ReadMonitor& monitor,
                             size_t max_hits) {
  SearchResult result;
  // The needle is folded once here, so FindFolded only folds the text side.
  std::string folded(needle);
  std::transform(folded.begin(), folded.end(), folded.begin(), Folded);
  // An empty needle returns an empty result without listing or reading any table.
  if (folded.empty()) return result;
  // The number is parsed from the folded text, so "1E3" is parsed as "1e3" and is still a number.
  const std::optional<Number> number = ParseNumber(folded);
  // Recovered tables are asked for too, so the search covers every table a query can name.
  const std::vector<QueryTable> tables = source.Tables(monitor, TableSet::All);
  for (size_t i = 0; i < tables.size() && !result.stopped && !result.limited; ++i) {
    SearchSink sink(tables[i], i, folded, number, monitor, result, max_hits);
    source.SendRows(i, monitor, sink);
    // A stop requested while a table's rows were being sent, even if none were sent, ends the
    // search here.
    if (monitor.StopRequested()) result.stopped = true;
  }
  return result;
}
