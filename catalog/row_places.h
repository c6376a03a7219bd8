// Rows read again from where they lie in the file.
//
// A table's walk hands each row over once; a consumer that shows millions of them
// (the window's record list) keeps only where each lies (page, cell offset: the
// row's RowOrigin) and asks for the row again when it is needed. A row is asked for
// again only when the walk marked it `rereadable`: its cell fits its place on the
// page and its record was read whole, so decoding the same cell again gives the
// same row, whatever else lies on the page.
#pragma once

#include <cstdint>

#include "catalog/typed_value.h"

class RowPlaceReader {
 public:
  virtual ~RowPlaceReader() = default;

  // The row whose cell starts at `cell_offset` of `page`, decoded as the table's
  // walk decoded it, into `out`. False when the place holds no row that can be read
  // whole (a place the walk never gave); `out` is then unspecified. Not safe to
  // call from two threads at once: a caller shares one reader under its own lock.
  [[nodiscard]] virtual bool Read(uint32_t page, uint32_t cell_offset, RecordRow& out) = 0;
};
