// Writers of a table's rows for quorlex-cli: the headings first, then one record
// per row, every cell the display text the record list would show, in UTF-8.
//
//   csv    RFC 4180: fields separated by ",", records ended by CRLF; a field that
//          holds a quote, a comma, CR or LF is enclosed in quotes, and quotes
//          inside it are doubled.
//   tsv    fields separated by TAB, records ended by LF; inside a field a
//          backslash, TAB, LF and CR are written as \\, \t, \n and \r.
//   json   one object: {"columns": ["a", ...], "rows": [["1", ...], ...]}; every
//          cell a string.
//
// Output is buffered and written in large blocks; End() flushes.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/console_host.h"
#include "viewer/session_steps.h"

enum class RowFormat { Csv, Tsv, Json };

// "csv", "tsv" or "json"; nothing for anything else.
std::optional<RowFormat> ParseRowFormat(std::string_view name);

// Loads the table of tree item `item` as a click on it would (Load, then the rows
// worker) with its rows streamed to `sink`, which has ended when this returns.
// Returns the number of rows.
int64_t StreamTableRows(ConsoleHost& host, ProcessState& process, TreeItem item, RowSink& sink);

// Base of the three writers: a buffer that goes to the stream in large blocks.
class BufferedRowWriter : public RowSink {
 public:
  explicit BufferedRowWriter(std::FILE* out);
  ~BufferedRowWriter() override;

  // False once a write to the stream has failed (a full disk, a closed pipe).
  bool ok() const { return ok_; }

 protected:
  // Where `bytes` more bytes may be written; Commit(end) then takes them, and
  // writes the buffer out once it has grown past a block.
  char* Room(size_t bytes);
  void Commit(const char* end);
  void Put(std::string_view text);
  // Writes out everything held, down to the stream's own buffer.
  void Flush();

 private:
  void Write();

  std::FILE* out_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool ok_ = true;
};

// CSV and TSV: fields between separators, one record a line.
class DelimitedRowWriter final : public BufferedRowWriter {
 public:
  struct Style {
    char separator;
    const char* record_end;
    size_t bytes_per_unit;  // the most one UTF-16 unit of a field can become
    char* (*field)(std::u16string_view text, char* out);
  };
  static const Style kCsv;
  static const Style kTsv;

  DelimitedRowWriter(std::FILE* out, const Style& style);
  void Begin(const std::vector<CString>& headings) override;
  void Row(const std::vector<CString>& cells) override;
  void End() override;

 private:
  void Record(const std::vector<CString>& cells);
  const Style& style_;
};

class JsonRowWriter final : public BufferedRowWriter {
 public:
  using BufferedRowWriter::BufferedRowWriter;
  void Begin(const std::vector<CString>& headings) override;
  void Row(const std::vector<CString>& cells) override;
  void End() override;

 private:
  void Array(const std::vector<CString>& cells, std::string_view before);
  bool first_row_ = true;
};

// A writer of `format` onto `out`, which stays open and owned by the caller.
std::unique_ptr<BufferedRowWriter> MakeRowWriter(RowFormat format, std::FILE* out);
