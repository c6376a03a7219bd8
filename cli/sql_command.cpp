// quorlex-cli sql FILE KIND NAME: the stored SQL text that the viewer shows for an
// index, view or trigger. NAME is an item text of the tree or the name the engine
// knows (an index by its bare name, any quoting).
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/command_session.h"
#include "cli/console_open.h"
#include "cli/exit_status.h"

namespace {

constexpr const char* kUsage = "sql FILE index|view|trigger NAME";

}  // namespace

int RunSqlCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 3, false, kUsage);
  if (!line) return 2;
  const std::string& kind = line->operands[1];
  if (kind != "index" && kind != "view" && kind != "trigger") {
    PrintError("KIND is index, view or trigger (a table's rows: rows)");
    return 2;
  }
  ConsoleProgress progress(false);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], monitor);
  if (!database) return 1;

  const ObjectKind object_kind = kind == "index" ? ObjectKind::Index
                                 : kind == "view" ? ObjectKind::View
                                                  : ObjectKind::Trigger;
  const std::optional<CString> sql =
      database->FindObjectSql(object_kind, platform::Utf8ToUtf16(line->operands[2]));
  if (!sql) {
    PrintError("no " + kind + " named " + line->operands[2]);
    return 1;
  }
  PrintOut(platform::Utf16ToUtf8(*sql) + "\n");
  return FinishRead(monitor.damage());
}
