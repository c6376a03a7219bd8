// Writers of a table's rows as the record list shows them (quorlex-cli --display):
// the headings first, then one record per row, every cell the display text the
// record list would show, in UTF-8.
//
//   csv    RFC 4180: fields separated by ",", records ended by CRLF; a field that
//          holds a quote, a comma, CR or LF is enclosed in quotes, and quotes
//          inside it are doubled.
//   tsv    fields separated by TAB, records ended by LF; inside a field a
//          backslash, TAB, LF and CR are written as \\, \t, \n and \r.
//   json   one object: {"columns": ["a", ...], "rows": [["1", ...], ...]}; every
//          cell a string.
//   sql    a script that loads the texts into a table of the same name whose
//          columns have no declared type: every cell a text literal.
//
// Output is buffered and written in large blocks; End() flushes.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "catalog/database_catalog.h"
#include "catalog/typed_value.h"
#include "export/output_buffer.h"
#include "export/sql_script_writer.h"
#include "platform/cstring.h"

enum class RowFormat { Csv, Tsv, Json, Sql };

// "csv", "tsv", "json" or "sql"; nothing for anything else.
std::optional<RowFormat> ParseRowFormat(std::string_view name);
// The file name extension of a format, without the dot.
const char* RowFormatExtension(RowFormat format);

// Receives a table's display rows in the order they are decoded.
class DisplayRowWriter {
 public:
  virtual ~DisplayRowWriter() = default;
  virtual void Begin(const std::vector<CString>& headings) = 0;
  virtual void Row(const std::vector<CString>& cells) = 0;
  virtual void End() = 0;
  // False once a write to the stream has failed (a full disk, a closed pipe).
  virtual bool ok() const = 0;
};

// Base of the csv, tsv and json writers: a buffer that goes to the stream in large
// blocks.
class BufferedRowWriter : public DisplayRowWriter {
 public:
  explicit BufferedRowWriter(std::FILE* out);
  ~BufferedRowWriter() override;

  bool ok() const override { return ok_; }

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

// The texts as text literals, through the script writer of typed values, into a
// table of the same name and column names whose columns declare no type (so the
// engine keeps every text as it is). Rows get new row ids.
class DisplaySqlWriter final : public DisplayRowWriter {
 public:
  DisplaySqlWriter(std::FILE* out, const CatalogTable& table);
  void Begin(const std::vector<CString>& headings) override;
  void Row(const std::vector<CString>& cells) override;
  void End() override;
  bool ok() const override { return ok_; }

 private:
  FileByteSink sink_;
  SqlScriptWriter writer_;
  CatalogTable table_;
  RecordRow row_;
  std::string scratch_;
  bool ok_ = true;
};

// A writer of `format` onto `out`, which stays open and owned by the caller;
// `table` names the table and its columns in the sql format.
std::unique_ptr<DisplayRowWriter> MakeRowWriter(RowFormat format, std::FILE* out,
                                                const CatalogTable& table);
