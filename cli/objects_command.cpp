// quorlex-cli objects FILE [--json]: the objects that schema discovery puts into
// the tree, in tree order.
#include <string>

#include "cli/command_session.h"
#include "cli/console_open.h"

namespace {

const char* KindWord(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Table: return "table";
    case ObjectKind::Index: return "index";
    case ObjectKind::View: return "view";
    case ObjectKind::Trigger: return "trigger";
    case ObjectKind::RecoveredRows: return "recovered";
    case ObjectKind::LostAndFound: break;
  }
  return "lost_and_found";
}

}  // namespace

int RunObjectsCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 1, true, "objects FILE [--json]");
  if (!line) return 2;
  ConsoleProgress progress(false);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], monitor);
  if (!database) return 1;
  // Rows found outside the live trees that fit no table are listed too: readable
  // with `rows`.
  ScanOnConsole(*database, monitor);
  const RecoveredData* recovered = database->recovered();

  std::string out = line->json ? "[" : "";
  bool first = true;
  for (const SessionObject& object : database->Objects()) {
    // A table's recovered rows are had with `rows --recovered`.
    if (object.kind == ObjectKind::RecoveredRows) continue;
    const std::string entry = std::to_string(object.entry);
    if (line->json) {
      out += first ? "\n  " : ",\n  ";
      out += std::string("{\"kind\": \"") + KindWord(object.kind) + "\", \"name\": " +
             JsonString(object.name) + ", \"entry\": " + entry;
      if (object.kind == ObjectKind::LostAndFound && recovered != nullptr) {
        const RecoveredSet& set = recovered->lost_and_found[static_cast<size_t>(object.entry)];
        out += ", \"columns\": " + std::to_string(set.columns.size()) +
               ", \"rows\": " + std::to_string(set.rows.size());
      }
      out += "}";
    } else {
      out += std::string(KindWord(object.kind)) + "\t" + entry + "\t" +
             platform::Utf16ToUtf8(object.name) + "\n";
    }
    first = false;
  }
  if (line->json) out += first ? "]\n" : "\n]\n";
  PrintOut(out);
  return 0;
}
