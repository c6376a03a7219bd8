// quorlex-cli sql FILE KIND NAME: the stored SQL text that the viewer shows for an
// index, view or trigger.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command_session.h"

namespace {

constexpr const char* kUsage = "sql FILE index|view|trigger NAME";

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

std::u16string_view Trimmed(std::u16string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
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

// The first object of `kind` whose trimmed text is `name`; failing that, the first
// whose trimmed text is `name` in quotes.
const TreeObject* FindObject(const std::vector<TreeObject>& objects, std::string_view kind,
                             const CString& name) {
  for (const TreeObject& object : objects)
    if (kind == object.kind && Trimmed(object.name) == name) return &object;
  for (const TreeObject& object : objects)
    if (kind == object.kind && Unquoted(Trimmed(object.name)) == std::u16string_view(name))
      return &object;
  return nullptr;
}

}  // namespace

int RunSqlCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 3, false, kUsage);
  if (!line) return 2;
  const std::string& kind = line->operands[1];
  if (kind != "index" && kind != "view" && kind != "trigger") {
    std::fprintf(stderr, "quorlex-cli: KIND is index, view or trigger (a table's rows: rows)\n");
    return 2;
  }
  ConsoleHost host;
  ProcessState process;
  if (!OpenDatabase(line->operands[0], host, process)) return 1;

  const std::vector<TreeObject> objects = TreeObjects(host);
  const TreeObject* object = FindObject(objects, kind, platform::Utf8ToUtf16(line->operands[2]));
  if (object == nullptr) {
    std::fprintf(stderr, "quorlex-cli: no %s named %s\n", kind.c_str(), line->operands[2].c_str());
    return 1;
  }
  host.SelectTreeItem(object->item);
  PrepareLoad(host, process, object->item);
  RunRowsWorker(host, process);
  PrintOut(platform::Utf16ToUtf8(host.SqlText()) + "\n");
  return 0;
}
