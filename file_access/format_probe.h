// The format probe: which format a file holds, where its database begins, its text
// encoding and page size.
#pragma once

#include <cstdint>

#include "file_access/file_settings.h"
#include "file_access/reader.h"

// What the probe does to the file dialog: its radio buttons, its page-size box and
// its message boxes (caption "Quorlex v18.0", information icon, OK). The dialog
// implements it; tests and the command-line tool record or print the calls.
class ProbeDialog {
 public:
  virtual ~ProbeDialog() = default;
  virtual void SetVersionButtons(bool version2, bool version3) = 0;
  virtual void SetEncodingButtons(bool utf8, bool utf16) = 0;
  virtual void SetPageSizeText(const CString& text) = 0;
  virtual void ShowMessage(const CString& text) = 0;
};

// A dialog that shows nothing: for probing without a window (fuzzing, benchmarks,
// tests that only want the settings).
class SilentProbeDialog : public ProbeDialog {
 public:
  void SetVersionButtons(bool, bool) override {}
  void SetEncodingButtons(bool, bool) override {}
  void SetPageSizeText(const CString&) override {}
  void ShowMessage(const CString&) override {}
};

// Returns 0 (not detected, after showing its message), 1 (format 2.1) or 2
// (format 3), and sets settings.SignatureOffset.
int32_t DetectFormatVersion(Reader& source, FileSettings& settings, ProbeDialog& dialog);

// The whole probe for settings.DatabasePath, filling `settings` and the dialog.
void ProbeDatabaseFile(FileSettings& settings, ProbeDialog& dialog);

// The same probe of bytes already open as `source` (null: the file could not be
// opened); settings.DatabasePath is left as it is.
void ProbeDatabaseSource(Reader* source, FileSettings& settings, ProbeDialog& dialog);
