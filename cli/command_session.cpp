#include "cli/command_session.h"

#include <cstdio>

#include "viewer/host.h"
#include "platform/cfile.h"

namespace {

constexpr char16_t kNoSuchFile[] = u"Please select valid database file.";

constexpr const char* kGroupKinds[4] = {"table", "index", "view", "trigger"};

void PrintErr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// `text` without one pair of surrounding quotes ([...], "...", `...`), or nothing.
std::optional<std::u16string_view> Unquoted(std::u16string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char16_t open = text.front();
  const char16_t close = text.back();
  if ((open == u'[' && close == u']') || (open == u'"' && close == u'"') ||
      (open == u'`' && close == u'`'))
    return text.substr(1, text.size() - 2);
  return std::nullopt;
}

}  // namespace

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

void StderrProbeDialog::ShowMessage(const CString& text) {
  PrintErr(platform::Utf16ToUtf8(kAppCaption) + ": " + platform::Utf16ToUtf8(text) + "\n");
}

std::optional<FileSettings> ProbeFile(const std::string& path) {
  StderrProbeDialog dialog;
  FileSettings settings;
  settings.DatabasePath = platform::Utf8ToUtf16(path);
  CFileStatus status;
  if (!CFile::GetStatus(settings.DatabasePath, status)) {
    dialog.ShowMessage(kNoSuchFile);
    return std::nullopt;
  }
  ProbeDatabaseFile(settings, dialog);
  return settings;
}

bool OpenDatabase(const std::string& path, ConsoleHost& host, ProcessState& process) {
  const std::optional<FileSettings> settings = ProbeFile(path);
  if (!settings || settings->FormatVersion == 0) return false;
  PrepareOpen(host, process, *settings);
  RunParseWorker(host, process);
  // The parse worker builds the groups only once it holds the file and a page size.
  return host.Session().GroupItems[kTablesGroup] != kNoTreeItem;
}

std::vector<TreeObject> TreeObjects(RecordingHost& host) {
  std::vector<TreeObject> objects;
  for (size_t group = 0; group < std::size(kGroupKinds); ++group) {
    const TreeItem group_item = host.Session().GroupItems[group];
    if (group_item == kNoTreeItem) continue;
    // Depth first, children in their order; the stack holds them reversed.
    const std::vector<TreeItem> children = host.Node(group_item).children;
    std::vector<TreeItem> pending(children.rbegin(), children.rend());
    while (!pending.empty()) {
      const TreeItem item = pending.back();
      pending.pop_back();
      const RecordingHost::TreeNode node = host.Node(item);
      objects.push_back({kGroupKinds[group], item, node.text, node.data});
      pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
    }
  }
  return objects;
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

void PrintOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::u16string_view TrimmedItemText(std::u16string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::u16string_view ItemName(std::u16string_view text) {
  const std::u16string_view trimmed = TrimmedItemText(text);
  return Unquoted(trimmed).value_or(trimmed);
}

const TreeObject* FindTreeObject(const std::vector<TreeObject>& objects, std::string_view kind,
                                 const CString& name) {
  for (const TreeObject& object : objects)
    if (kind == object.kind && TrimmedItemText(object.name) == name) return &object;
  for (const TreeObject& object : objects)
    if (kind == object.kind && Unquoted(TrimmedItemText(object.name)) == std::u16string_view(name))
      return &object;
  return nullptr;
}
