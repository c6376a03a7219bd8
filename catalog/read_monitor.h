// What a reader reports while it works, and where its rows go.
//
// The readers reach nothing of a window: they report progress, notes (the lines the
// log shows while a file is read), findings, and ask whether to stop, through a
// `ReadMonitor`; rows go to a `RowSink`. Both are called on the reader's thread, in
// the order things happen.
#pragma once

#include <cstdint>

#include "catalog/findings.h"
#include "catalog/typed_value.h"
#include "platform/cstring.h"

class ReadMonitor {
 public:
  virtual ~ReadMonitor() = default;
  virtual bool StopRequested() { return false; }
  virtual void SetProgressRange(uint64_t upper) { (void)upper; }
  virtual void SetProgressPosition(uint64_t position) { (void)position; }
  // A line for the log: what is being read, what was found.
  virtual void Note(const CString& line) { (void)line; }
  virtual void Report(const Finding& finding) { (void)finding; }
  // Rows of a damaged structure that were read from elsewhere than the structure
  // names (a page no pointer reaches that holds the table's rows), for the closing
  // message's count.
  virtual void RowsFromElsewhere(uint64_t rows) { (void)rows; }
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Accept(const RecordRow& row) = 0;
};
