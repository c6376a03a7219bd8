// Opening a file the whole way the window does, for tests of how the program copes
// with broken files; the damaging itself is in format3_pages.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "file_access/file_settings.h"
#include "platform/cstring.h"
#include "tests/support/format3_pages.h"

namespace testing_support {

// What a whole session showed: the objects under each group (item texts without
// their surrounding blanks) and, per table, the rows a click on it delivered.
struct SessionOutcome {
  std::vector<std::string> tables, indexes, views, triggers;
  std::map<std::string, std::vector<std::vector<CString>>> rows;
  std::vector<std::string> messages;  // texts of every message box, in order
  std::vector<std::string> damaged_tables;  // tables the tree marks as read with damage
};

// The settings the file dialog's probe gives `file`.
FileSettings ProbeSettings(const std::filesystem::path& file);

// Open with `settings`, the parse worker, then a click on every object and the rows
// worker for it, on the calling thread through a recording host.
SessionOutcome OpenParseAndLoadAll(const FileSettings& settings);

// The same on a thread of its own, for at most `limit_seconds`: a session that
// does not end by then cannot be stopped, so the test program ends there (abort,
// naming `what`).
SessionOutcome OpenParseAndLoadAllWithin(const std::string& what, const FileSettings& settings,
                                         int limit_seconds = 20);

}  // namespace testing_support
