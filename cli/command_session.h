// What the commands of quorlex-cli share: their command lines, the probe with its
// messages on standard error, and output helpers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "file_access/format_probe.h"
#include "file_access/reader.h"

// A command line split into its operands and switches. "--" ends the switches, so
// an operand may begin with "-".
struct CommandLine {
  std::vector<std::string> operands;
  bool json = false;
  bool verbose = false;  // log lines (notes, repeated findings) to standard error
};

// Nothing (after printing `usage` to standard error) when the operand count is not
// `operands` or a switch is unknown. --verbose is always known; --json only when
// `json_allowed`.
std::optional<CommandLine> ParseCommandLine(const CommandArguments& args, size_t operands,
                                            bool json_allowed, const char* usage);

// Takes every "NAME" switch out of `args` (up to "--"); true when there was one.
bool TakeSwitch(CommandArguments& args, std::string_view name);
// Takes "NAME VALUE" / "NAME=VALUE" out of `args` (up to "--"): the last value
// given, "" for a NAME without one, nothing when NAME is not there.
std::optional<std::string> TakeValueSwitch(CommandArguments& args, std::string_view name);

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
// version of 0 when the probe did not detect one). With `source`, the byte source
// the probe read goes there (null when the file could not be opened), for the open
// that follows to read the file through it.
std::optional<FileSettings> ProbeFile(const std::string& path,
                                      std::unique_ptr<Reader>* source = nullptr);

// `text` as a JSON string literal, quotes included (UTF-8).
std::string JsonString(std::u16string_view text);

// Writes `text` to standard output.
void PrintOut(std::string_view text);
// Writes "quorlex-cli: `text`" and a line end to standard error.
void PrintError(std::string_view text);
