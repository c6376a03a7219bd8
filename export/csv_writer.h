// CSV and TSV, shaped as the sqlite3 shell's csv mode writes them.
//
//   heading    one record of the column names
//   NULL       an empty field (Absent too)
//   integer    decimal
//   real       the shortest text that reads back as the same double, always with a
//              "." or an exponent (1.0, 0.30000000000000004, 1.0e+20); infinities
//              as Inf and -Inf, as the shell writes them; NaN (which the engine
//              reads as NULL) as an empty field
//   text       UTF-8 (UTF-16 databases decoded; UTF-8 bytes passed through as
//              they are stored)
//   blob       lower-case hexadecimal
//
// Quoting (RFC 4180): a field holding the separator, a quote, CR or LF is enclosed
// in quotes, and inner quotes are doubled. Like the shell, a field that holds any
// other control character or a space is quoted too, and an empty text or blob is
// written as "" so that it differs from NULL. Unlike the shell, non-ASCII
// characters alone do not make a field quoted.
//
// Records end in CR LF for CSV (RFC 4180, as `quorlex-cli rows --format csv`) and
// in LF for TSV. The TSV here is the csv mode with a TAB separator: a field holding
// a TAB is quoted, not escaped.
//
// The record list's texts (`quorlex-cli rows --display`, every value a text) are
// written by the same writer with the display styles' field rules:
//
//   kDisplayCsvStyle   RFC 4180 alone: a field holding a quote, a comma, CR or LF is
//                      quoted (inner quotes doubled); nothing else is, an empty
//                      text neither
//   kDisplayTsvStyle   never quoted: a backslash, TAB, LF and CR are written as
//                      \\, \t, \n and \r
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/output_buffer.h"
#include "export/table_writer.h"

// How a field is kept apart from the separators and record ends around it.
enum class FieldRule : uint8_t {
  ShellQuotes,       // quoted as the shell quotes (see above)
  Rfc4180Quotes,     // quoted only for a quote, the separator, CR or LF
  BackslashEscapes,  // backslash, TAB, LF and CR escaped, never quoted
};

struct DelimitedStyle {
  char separator = ',';
  std::string_view record_end = "\r\n";
  FieldRule rule = FieldRule::ShellQuotes;
};

inline constexpr DelimitedStyle kCsvStyle{',', "\r\n"};
inline constexpr DelimitedStyle kTsvStyle{'\t', "\n"};
inline constexpr DelimitedStyle kDisplayCsvStyle{',', "\r\n", FieldRule::Rfc4180Quotes};
inline constexpr DelimitedStyle kDisplayTsvStyle{'\t', "\n", FieldRule::BackslashEscapes};

class CsvWriter : public TableWriter {
 public:
  CsvWriter(ByteSink& sink, DelimitedStyle style = kCsvStyle);

  void Begin(const CatalogTable& table, const std::vector<CString>& column_names) override;
  void Row(const RecordRow& row) override;
  bool End() override;

 private:
  void Field(std::string_view text, bool is_text);
  void EscapedField(std::string_view text);

  OutputBuffer out_;
  DelimitedStyle style_;
  size_t columns_ = 0;
  bool special_[256] = {};  // bytes that make a field quoted (or, escaped, escape)
  std::string scratch_;
};
