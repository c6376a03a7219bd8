/*
 * Drives the viewer's open and table-load steps for a format 2.1 file over a RecordingHost, then
 * reads back what the host recorded. The constructor fills in the settings and runs the parse
 * worker. After that, Objects lists tree items, and LoadTable selects an item and runs the rows
 * worker. Both read from the same host, either the session's own or one passed in.
 */
#include "tests/support/format2_session.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testing_support {

V2Session::V2Session(const std::filesystem::path& file, uint64_t signature_offset)
    : V2Session(own_host_, file, signature_offset) {}

V2Session::V2Session(RecordingHost& host, const std::filesystem::path& file,
                     uint64_t signature_offset)
    : host_(&host) {
  host_->TranscribeRows(false);
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(file.string());
  settings.SignatureOffset = signature_offset;
  // The settings are fixed to 1024-byte pages and UTF-8 text, matching V2Image::kPageSize.
  settings.FormatVersion = 1;
  settings.PageSize = 1024;
  settings.TextIsUtf8 = true;
  PrepareOpen(*host_, process_, settings);
  RunParseWorker(*host_, process_);
}

sqlite_ver2& V2Session::parser() {
  auto* parser = dynamic_cast<sqlite_ver2*>(host_->Session().Parser.get());
  if (parser == nullptr) ADD_FAILURE() << "no format 2.1 parser";
  return *parser;
}

std::vector<V2Session::Object> V2Session::Objects(int group) const {
  std::vector<Object> objects;
  const TreeItem group_item = host_->Session().GroupItems[static_cast<size_t>(group)];
  for (TreeItem item : host_->Node(group_item).children) {
    const RecordingHost::TreeNode node = host_->Node(item);
    objects.push_back({node.text, node.data, item});
  }
  return objects;
}

std::vector<std::vector<CString>> V2Session::LoadTable(const Object& table) {
  host_->SelectTreeItem(table.item);
  PrepareLoad(*host_, process_, table.item);
  RunRowsWorker(*host_, process_);
  return host_->DeliveredRows();
}

std::vector<std::vector<std::string>> SortedUtf8(const std::vector<std::vector<CString>>& rows) {
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    std::vector<std::string> texts;
    for (const CString& cell : row) texts.push_back(platform::Utf16ToUtf8(cell));
    out.push_back(std::move(texts));
  }
  // Sorting makes the comparison ignore delivery order while keeping duplicate rows.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace testing_support
