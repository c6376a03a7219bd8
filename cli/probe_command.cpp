// quorlex-cli probe FILE [--json]: the format probe of the file dialog.
#include <string>

#include "cli/command_session.h"

namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

// Both forms give the same five fields in the same order: the JSON as one object on one line, the
// plain form as one "name: value" line each.
std::string SettingsText(const FileSettings& settings, bool json) {
  const std::string version = std::to_string(settings.FormatVersion);
  const std::string offset = std::to_string(settings.SignatureOffset);
  const std::string page_size = std::to_string(settings.PageSize);
  if (json) {
    return "{\"format_version\": " + version + ", \"signature_offset\": " + offset +
           ", \"page_size\": " + page_size + ", \"text_is_utf8\": " + Bool(settings.TextIsUtf8) +
           ", \"text_is_utf16\": " + Bool(settings.TextIsUtf16) + "}\n";
  }
  return "format_version: " + version + "\nsignature_offset: " + offset +
         "\npage_size: " + page_size + "\ntext_is_utf8: " + Bool(settings.TextIsUtf8) +
         "\ntext_is_utf16: " + Bool(settings.TextIsUtf16) + "\n";
}

}  // namespace

int RunProbeCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 1, true, "probe FILE [--json]");
  if (!line) return 2;
  // With no settings at all the status is 1 and nothing is printed. Settings with format version 0
  // are still printed before status 1, so the output shows what the probe saw in a file where it
  // found no format.
  const std::optional<FileSettings> settings = ProbeFile(line->operands[0]);
  if (!settings) return 1;
  PrintOut(SettingsText(*settings, line->json));
  return settings->FormatVersion != 0 ? 0 : 1;
}
