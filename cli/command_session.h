// What the commands of quorlex-cli share: their command lines, the probe with its
// messages on standard error, and opening a file the way the window opens it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "file_access/format_probe.h"
#include "viewer/session_steps.h"

// A command line split into its operands and the --json switch. "--" ends the
// switches, so an operand may begin with "-".
struct CommandLine {
  std::vector<std::string> operands;
  bool json = false;
};

// Nothing (after printing `usage` to standard error) when the operand count is not
// `operands` or a switch is unknown; --json is known only when `json_allowed`.
std::optional<CommandLine> ParseCommandLine(const CommandArguments& args, size_t operands,
                                            bool json_allowed, const char* usage);

// The probe's dialog for the command line: message boxes go to standard error as
// "Quorlex v18.0: text"; buttons and the page-size box show nothing.
class StderrProbeDialog : public ProbeDialog {
 public:
  void SetVersionButtons(bool, bool) override {}
  void SetEncodingButtons(bool, bool) override {}
  void SetPageSizeText(const CString&) override {}
  void ShowMessage(const CString& text) override;
};

// As the file dialog's browse: a name that does not exist shows "Please select
// valid database file." and gives nothing; otherwise the probe's settings (a format
// version of 0 when the probe did not detect one).
std::optional<FileSettings> ProbeFile(const std::string& path);

// Probe, then Open and the parse worker on `host`, as the window runs them after
// the dialog's OK. False (after the messages the steps showed) when the format was
// not detected or the session could not open the file; true when the tree was
// built, whatever the parse found.
bool OpenDatabase(const std::string& path, ConsoleHost& host, ProcessState& process);

// One object under the four groups of the tree.
struct TreeObject {
  const char* kind;  // "table", "index", "view", "trigger"
  TreeItem item;
  CString name;      // the item's text
  int32_t entry;     // the item's data: its index in the catalog list of its kind
};

// Every object under the groups, in tree order, group by group.
std::vector<TreeObject> TreeObjects(RecordingHost& host);

// An item's text without the white space around it (table items keep blanks).
std::u16string_view TrimmedItemText(std::u16string_view text);
// The same without one pair of quotes around it ([...], "...", `...`).
std::u16string_view ItemName(std::u16string_view text);

// The first object of `kind` whose item text, trimmed, is `name`; failing that, the
// first whose trimmed text is `name` in one pair of quotes ([...], "...", `...`).
const TreeObject* FindTreeObject(const std::vector<TreeObject>& objects, std::string_view kind,
                                 const CString& name);

// `text` as a JSON string literal, quotes included (UTF-8).
std::string JsonString(std::u16string_view text);

// Writes `text` to standard output.
void PrintOut(std::string_view text);
