// quorlex-cli sql FILE KIND NAME: the stored SQL text that the viewer shows for an
// index, view or trigger.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command_session.h"

namespace {

constexpr const char* kUsage = "sql FILE index|view|trigger NAME";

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
  const TreeObject* object =
      FindTreeObject(objects, kind, platform::Utf8ToUtf16(line->operands[2]));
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
