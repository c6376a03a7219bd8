// A format 3 table's rows read again from their table leaf cells, for a consumer
// that kept only where each row lies (catalog/row_places.h).
//
// The reader serves itself from the file's bytes in memory (a heap copy or the
// mapped view), which the shared byte source keeps alive for as long as the reader
// lives, so that it needs none of the source's seek-and-read state and the worker
// that walks the table can go on reading it meanwhile. A file read on demand from
// disk gets no such reader: its rows are kept as copies.
//
// Each read is the walk's own decoding of the cell (record_decoder.h), bounds and
// overflow chains included, with the cell's extent left to the end of the usable
// area: a row the walk marked rereadable fits its cell, and then the extent decides
// nothing. Findings of a read go nowhere; the walk reported them once.
#pragma once

#include <cstdint>
#include <memory>

#include "catalog/read_monitor.h"
#include "catalog/row_places.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/record_decoder.h"

class CellRowReader final : public RowPlaceReader {
 public:
  // Null when `source` does not hold the whole file in one run of memory.
  static std::unique_ptr<CellRowReader> Create(std::shared_ptr<Reader> source, const PageGeometry& geometry,
                                               RecordLayout layout, TextEncoding encoding);

  [[nodiscard]] bool Read(uint32_t page, uint32_t cell_offset, RecordRow& out) override;

 private:
  // Keeps the one row the decoder hands over.
  class KeepRow final : public RowSink {
   public:
    explicit KeepRow(RecordRow*& out) : out_(out) {}
    void Accept(const RecordRow& row) override;

   private:
    RecordRow*& out_;
  };

  CellRowReader(std::shared_ptr<Reader> source, const uint8_t* bytes, const PageGeometry& geometry,
                RecordLayout layout, TextEncoding encoding);

  std::shared_ptr<Reader> owner_;  // keeps `memory_`'s bytes alive
  Reader_Memory memory_;
  PageGeometry geometry_;
  RecordLayout layout_;
  ReadMonitor quiet_;
  RecordDecoder decoder_;
  RecordRow* out_ = nullptr;  // the row being read, during Read only
  KeepRow keep_{out_};
};
