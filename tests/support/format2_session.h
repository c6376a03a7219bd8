// Opens a format 2.1 file the way the viewer does (Open, the parse worker, a click
// on a table and the rows worker) over a recording host, for tests of the parser.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "format2/sqlite_ver2.h"
#include "tests/support/recording_host.h"
#include "viewer/session_steps.h"

namespace testing_support {

class V2Session {
 public:
  struct Object {
    CString text;  // the tree item's text
    int32_t index = 0;  // its item data: the catalog index
    TreeItem item = kNoTreeItem;
  };

  // Opens `file`, whose database begins `signature_offset` bytes in, and parses it.
  // `host` may be a subclass that scripts the session (a stop request, ...).
  explicit V2Session(const std::filesystem::path& file, uint64_t signature_offset = 0);
  V2Session(RecordingHost& host, const std::filesystem::path& file, uint64_t signature_offset = 0);

  RecordingHost& host() { return *host_; }
  sqlite_ver2& parser();

  // The objects under a group (kTablesGroup ...), in tree order.
  std::vector<Object> Objects(int group) const;
  // Loads the table of a TABLES item as a click on it does: its rows in delivery order.
  std::vector<std::vector<CString>> LoadTable(const Object& table);

 private:
  RecordingHost own_host_;
  RecordingHost* host_;
  ProcessState process_;
};

// Rows as UTF-8 texts, sorted: a multiset to compare.
std::vector<std::vector<std::string>> SortedUtf8(const std::vector<std::vector<CString>>& rows);

}  // namespace testing_support
