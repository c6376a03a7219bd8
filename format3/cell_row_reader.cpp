/*
 * Rereads single rows from a file held whole in memory. Create refuses a source that cannot give
 * the file as one run of bytes. Read points out_ at the caller's row, decodes the cell through
 * keep_ (which copies the decoder's row into it), then clears out_.
 */
#include "format3/cell_row_reader.h"

#include <utility>

std::unique_ptr<CellRowReader> CellRowReader::Create(std::shared_ptr<Reader> source, const PageGeometry& geometry,
                                                     RecordLayout layout, TextEncoding encoding) {
  if (source == nullptr || source->size == 0 || geometry.page_size == 0) return nullptr;
  const uint8_t* bytes = source->MemoryAt(0, source->size);
  if (bytes == nullptr) return nullptr;
  return std::unique_ptr<CellRowReader>(
      new CellRowReader(std::move(source), bytes, geometry, std::move(layout), encoding));
}

CellRowReader::CellRowReader(std::shared_ptr<Reader> source, const uint8_t* bytes, const PageGeometry& geometry,
                             RecordLayout layout, TextEncoding encoding)
    : owner_(std::move(source)),
      memory_(bytes, owner_->size),
      geometry_(geometry),
      layout_(std::move(layout)),
      decoder_(memory_, geometry_, quiet_, encoding) {}

void CellRowReader::KeepRow::Accept(const RecordRow& row) {
  if (out_ != nullptr) *out_ = row;
}

bool CellRowReader::Read(uint32_t page, uint32_t cell_offset, RecordRow& out) {
  out.Clear();
  if (!geometry_.IsPage(page) || cell_offset >= geometry_.usable_size) return false;
  // keep_ holds a reference to out_, so setting it here is what routes the decoded row into `out`.
  out_ = &out;
  const auto outcome = decoder_.Decode(page, cell_offset, 0, layout_, keep_);
  out_ = nullptr;
  // A row counts only when the decoder finished it and it is marked rereadable; anything else
  // leaves `out` as cleared or partly written, and returns false.
  return outcome == RecordDecoder::Outcome::RecordDone && out.rereadable;
}
