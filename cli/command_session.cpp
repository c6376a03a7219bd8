/*
 * Command-line helpers shared by quorlex-cli's commands. TakeSwitch and TakeValueSwitch remove
 * their switches from the argument list in place. They must run before ParseCommandLine for any
 * switch it does not know, since it rejects any other "-" argument that comes before "--".
 * ProbeFile checks that the path exists, then runs the format probe with a dialog that prints to
 * standard error. The output and JSON helpers write UTF-8.
 */
#include "cli/command_session.h"

#include <cstdio>

#include "platform/cfile.h"
#include "session/session_texts.h"

namespace {

constexpr char16_t kNoSuchFile[] = u"Please select valid database file.";

void PrintErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Makes one pass: before "--", "--json" (when allowed) and "--verbose" set flags, and any other
// argument longer than one character that starts with "-" marks the line wrong. A lone "-" and
// everything after "--" are operands. For example, {"-x", "a"} prints the usage line and gives
// nothing.
std::optional<CommandLine> ParseCommandLine(const CommandArguments& args, size_t operands,
                                            bool json_allowed, const char* usage) {
  CommandLine line;
  bool switches_ended = false;
  bool wrong = false;
  for (const std::string& arg : args) {
    if (!switches_ended && arg == "--") {
      switches_ended = true;
    } else if (!switches_ended && json_allowed && arg == "--json") {
      line.json = true;
    } else if (!switches_ended && arg == "--verbose") {
      line.verbose = true;
    } else if (!switches_ended && arg.size() > 1 && arg[0] == '-') {
      wrong = true;
    } else {
      line.operands.push_back(arg);
    }
  }
  if (wrong || line.operands.size() != operands) {
    PrintErr(std::string("usage: quorlex-cli ") + usage + "\n");
    return std::nullopt;
  }
  return line;
}

// On a match the element is erased and i stays put, so the element that shifts into place is
// examined next.
bool TakeSwitch(CommandArguments& args, std::string_view name) {
  bool found = false;
  for (size_t i = 0; i < args.size() && args[i] != "--";) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

// A bare NAME takes the next argument as its value, even one starting with "-", unless that
// argument is "--" or absent; then the value is "" and only NAME is removed. Later occurrences
// overwrite earlier ones: {"--out", "a", "--out=b"} gives "b" and leaves args empty.
std::optional<std::string> TakeValueSwitch(CommandArguments& args, std::string_view name) {
  std::optional<std::string> value;
  const std::string with_equals = std::string(name) + "=";
  for (size_t i = 0; i < args.size() && args[i] != "--";) {
    size_t taken = 0;
    if (args[i] == name) {
      const bool has_value = i + 1 < args.size() && args[i + 1] != "--";
      value = has_value ? args[i + 1] : std::string();
      taken = has_value ? 2 : 1;
    } else if (args[i].starts_with(with_equals)) {
      value = args[i].substr(with_equals.size());
      taken = 1;
    } else {
      ++i;
      continue;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
  }
  return value;
}

void StderrProbeDialog::ShowMessage(const CString& text) {
  PrintErr(platform::Utf16ToUtf8(kAppCaption) + ": " + platform::Utf16ToUtf8(text) + "\n");
}

// Settings are returned whatever the probe found; the opened reader is moved into *source only
// after the probe has read it.
std::optional<FileSettings> ProbeFile(const std::string& path, std::unique_ptr<Reader>* source) {
  StderrProbeDialog dialog;
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(path);
  CFileStatus status;
  if (!CFile::GetStatus(settings.DatabasePath, status)) {
    dialog.ShowMessage(kNoSuchFile);
    return std::nullopt;
  }
  std::unique_ptr<Reader> probed = OpenReader(settings.DatabasePath);
  ProbeDatabaseSource(probed.get(), settings, dialog);
  if (source != nullptr) *source = std::move(probed);
  return settings;
}

std::string JsonString(std::u16string_view text) {
  const std::string utf8 = platform::Utf16ToUtf8(text);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// Unlike the error path, standard output is not flushed here.
void PrintOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintError(std::string_view text) {
  PrintErr(std::string("quorlex-cli: ") + std::string(text) + "\n");
}
