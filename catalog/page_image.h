// Copies of database pages kept outside what the database shows.
//
// A write-ahead log keeps frames the shown database does not use (frames after the
// last commit, committed frames a later commit replaced, frames past a break in the
// checksums), and a rollback journal left by an interrupted write keeps the pages as
// they were before it. Their bytes are evidence: the recovery scan reads the rows of
// the table leaves among them and offers them as recovered rows, never as live ones.
#pragma once

#include <cstdint>

#include "catalog/typed_value.h"
#include "file_access/reader.h"

struct PageImage {
  RowSource source = RowSource::LogFrame;  // LogFrame or RollbackJournal
  // True when the image shows the page as it was before what the database shows (a
  // replaced committed frame, a journal page): its rows that are no longer live were
  // deleted since. False for frames whose writes never committed or could not be
  // checked: what became of their rows is not known.
  bool older = true;
  // The number a recovered row's origin names: the frame's number for a log frame,
  // the database page for a journal page.
  uint64_t number = 0;
  uint32_t page = 0;        // the database page it is an image of (from 1)
  Reader* file = nullptr;   // the side file holding it; outlives the scan
  uint64_t offset = 0;      // where its bytes begin in `file`
  uint32_t size = 0;        // its bytes: the page size of the side file
};
