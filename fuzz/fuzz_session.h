// What the whole-open fuzz target does with one input: puts the bytes in a file,
// opens it the way the window does (Open, the parse worker, then a click on every
// object of the tree and the rows worker), all on the calling thread through the
// recording host. Whatever the bytes are, each step must end, in bounded time and
// memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "file_access/file_settings.h"
#include "file_access/format_probe.h"
#include "fuzz/input_file.h"
#include "session/database_source.h"
#include "tests/support/recording_host.h"
#include "viewer/session_state.h"
#include "viewer/session_steps.h"

namespace fuzzing {

// The recording host without its records of message boxes and log lines: a
// damaged file can raise one box per cell, and keeping each (with its transcript
// line) would cost more than reading the file. Boxes get the answer a user's
// first button gives.
class FuzzHost : public RecordingHost {
 public:
  MessageAnswer ShowMessage(const MessageBoxRequest& request) override {
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  }
  void AppendLogLine(const CString&) override {}
};

// Reads every page image the session keeps as evidence from its side file, as the
// recovery of rows will.
inline void ReadEvidence(const SideFileEvidence& evidence) {
  std::vector<uint8_t> image;
  for (const EvidencePage& page : evidence.pages) {
    Reader* source = evidence.SourceOf(page);
    if (source == nullptr) std::abort();  // a listed image without its file
    image.assign(evidence.PageSizeOf(page), 0);
    (void)source->ReadAt(page.data_offset, image.data(), static_cast<uint32_t>(image.size()));
  }
}

// Open with `settings`, parse, read the evidence, then select every object under
// the four groups and run the rows worker for it, as clicks in the tree would.
inline void OpenParseAndLoadAll(const FileSettings& settings) {
  FuzzHost host;
  host.TranscribeRows(false);
  ProcessState process;
  PrepareOpen(host, process, settings);
  RunParseWorker(host, process);
  ReadEvidence(host.Session().Evidence);
  for (const TreeItem group : host.Session().GroupItems) {
    if (group == kNoTreeItem) continue;
    for (const TreeItem item : host.Node(group).children) {
      host.SelectTreeItem(item);
      PrepareLoad(host, process, item);
      RunRowsWorker(host, process);
    }
  }
  ReleaseOpenFile(host.Session());
}

}  // namespace fuzzing
