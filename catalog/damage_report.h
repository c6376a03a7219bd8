// The damage one operation (a parse, a table load, an export) met, as data.
//
// The monitors pass every finding through Record; the findings that say something
// of the file could not be read count, the log-only ones do not. Each page is
// listed once, with what was expected of it the first time it failed. The faces
// turn the tally into their closing message (the window) or their exit status and
// one line per page (the command line); a report that met nothing leaves the
// success text alone.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "catalog/findings.h"
#include "platform/cstring.h"

// Whether a finding of `kind` says something could not be read.
bool IsDamage(FindingKind kind);

struct DamagedPage {
  uint64_t page = 0;
  CString what;  // a line naming the page, what was expected of it and what it held
};

class DamageReport {
 public:
  void Record(const Finding& finding);
  // Rows of the damaged structures that came back from elsewhere (the recovery
  // scan, the log).
  void AddRowsFromElsewhere(uint64_t rows) { rows_from_elsewhere_ += rows; }
  void Clear();

  bool met() const { return findings_ != 0; }
  uint64_t findings() const { return findings_; }
  uint64_t rows_from_elsewhere() const { return rows_from_elsewhere_; }
  // The pages that could not be read or whose records had to be mended, in the
  // order they were met.
  const std::vector<DamagedPage>& pages() const { return pages_; }

  // "<what> met damage: N pages could not be read[; records on K pages disagreed
  // with their cells (…)][; the freeblock chains of F pages led into their cells
  // (…)][; M rows were given back from elsewhere]." for the closing message of an
  // operation; the first part is left out when every listed page was read, its
  // records mended or its chain set aside.
  CString ClosingText(std::u16string_view what) const;

 private:
  uint64_t findings_ = 0;
  uint64_t rows_from_elsewhere_ = 0;
  uint64_t pages_mended_ = 0;  // of pages_, those listed for a mended record
  uint64_t pages_with_stray_chain_ = 0;  // of pages_, those listed for their freeblock chain
  std::vector<DamagedPage> pages_;
  std::set<uint64_t> listed_;
};
