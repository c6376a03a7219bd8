/*
 * Opens a file as a byte source, works out the page size, page count and text choices from the
 * options or from the format 3 header at the signature offset, sets the parser's text flags and
 * parses, all in the constructor. Load and Scan then reuse the same source and sizes, each with a
 * fresh ReadContext that ContextFor builds around its own report, so the parse report and each
 * load's report stay apart.
 */
#include "tests/support/parsed_file.h"

#include <gtest/gtest.h>

#include "catalog/database_catalog.h"
#include "tests/support/collect_rows.h"

namespace testing_support {

namespace {

// The page size a format 3 header states (bytes 16-17, big-endian; 1 for 65536).
int64_t HeaderPageSize(Reader& source, uint64_t signature_offset) {
  uint8_t field[2] = {};
  // A short read gives 0, which leaves the constructor's page count at 0.
  if (!source.ReadAt(signature_offset + 16, field, sizeof field)) return 0;
  // Bytes 0x10 0x00 give 4096; bytes 0x00 0x01 give 65536.
  const int64_t stored = (int64_t{field[0]} << 8) | field[1];
  return stored == 1 ? 65536 : stored;
}

// The text choices the probe makes from the header's encoding (byte 59 of the
// big-endian field at 56).
TextChoice ProbedText(Reader& source, uint64_t signature_offset) {
  uint8_t encoding = 0;
  // A failed read sets both choices false, and so does encoding 3 (UTF-16be) or any other value.
  if (!source.ReadAt(signature_offset + 59, &encoding, 1)) return {};
  return {encoding == 1, encoding == 2};
}

}  // namespace

ParsedFile::ParsedFile(std::unique_ptr<sqlite_base> parser, const std::filesystem::path& file,
                       ReadOptions options)
    : parser_(std::move(parser)), options_(options) {
  source_ = OpenReader(file.u16string());
  if (source_ == nullptr) {
    ADD_FAILURE() << "cannot open " << file;
    return;
  }
  // value_or evaluates its argument first, so the header is read even when the options state a
  // page size.
  page_size_ = options_.page_size.value_or(HeaderPageSize(*source_, options_.signature_offset));
  // Only whole pages after the signature offset count: a 3172-byte file at offset 0 with 1024-byte
  // pages has 3.
  if (page_size_ > 0 && source_->size > options_.signature_offset)
    page_count_ = static_cast<int64_t>((source_->size - options_.signature_offset) /
                                       static_cast<uint64_t>(page_size_));
  const TextChoice text = options_.text.value_or(ProbedText(*source_, options_.signature_offset));
  parser_->TextIsUtf8 = text.utf8;
  parser_->TextIsUtf16 = text.utf16;
  ReadContext context = ContextFor(parse_report_);
  outcome_ = parser_->Parse(context);
}

// Dereferences source_, so a caller must already know it is open. Load and Scan check this, and
// the constructor returns before this call when it is not.
ReadContext ParsedFile::ContextFor(ReadMonitor& monitor) {
  return ReadContext{*source_, monitor, options_.signature_offset, page_size_, page_count_};
}

const CatalogTable* ParsedFile::Table(const std::string& name) const {
  const auto index = catalog().FindTable(platform::Utf8ToUtf16(name));
  // The pointer is into the catalog's table vector and stays valid only while that vector is not
  // changed.
  return index ? &catalog().tables[*index] : nullptr;
}

LoadedRows ParsedFile::Load(const CatalogTable& table, size_t stop_after) {
  LoadedRows loaded;
  if (source_ == nullptr) return loaded;
  // The check reads the rows already collected, so it reports stop once that many rows are in
  // loaded.rows. Without a limit, stop stays unset.
  if (stop_after != 0)
    loaded.report.stop = [&loaded, stop_after] { return loaded.rows.size() >= stop_after; };
  CollectRows sink(loaded.rows);
  ReadContext context = ContextFor(loaded.report);
  parser_->LoadRows(context, table, sink);
  loaded.report.stop = nullptr;  // it refers to this object, which is moved out
  return loaded;
}

CollectedReport ParsedFile::Scan() {
  CollectedReport report;
  if (source_ == nullptr) return report;
  ReadContext context = ContextFor(report);
  parser_->ScanForRecoverable(context);
  return report;
}

// Only the column at key_column is marked as the row key, so -1 or any value outside 0..columns-1
// leaves every column unmarked.
CatalogTable TableAt(uint32_t root, int32_t columns, int32_t key_column) {
  CatalogTable table;
  table.name = table.name_as_written = u"t";
  table.root_page = root;
  table.key_column = key_column;
  for (int32_t i = 0; i < columns; ++i) {
    CatalogColumn column;
    column.name = column.name_as_written = u"c" + platform::ToDecimal(i);
    column.is_row_key = i == key_column;
    table.columns.push_back(column);
  }
  return table;
}

}  // namespace testing_support
