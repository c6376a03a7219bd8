// quorlex-cli objects FILE [--json]: the objects that schema discovery puts into
// the tree, in tree order.
#include <string>

#include "cli/command_session.h"
#include "cli/exit_status.h"
#include "cli/opened_database.h"

int RunObjectsCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 1, true, "objects FILE [--json]");
  if (!line) return 2;
  ConsoleProgress progress(false);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<OpenedDatabase> database = OpenedDatabase::Open(line->operands[0], monitor);
  if (!database) return 1;

  std::string out = line->json ? "[" : "";
  bool first = true;
  for (const TreeObject& object : database->Objects()) {
    const std::string entry = std::to_string(object.entry);
    if (line->json) {
      out += first ? "\n  " : ",\n  ";
      out += std::string("{\"kind\": \"") + object.kind + "\", \"name\": " +
             JsonString(object.name) + ", \"entry\": " + entry + "}";
    } else {
      out += std::string(object.kind) + "\t" + entry + "\t" +
             platform::Utf16ToUtf8(object.name) + "\n";
    }
    first = false;
  }
  // Rows found outside the live trees that fit no table: readable with `rows`.
  database->ScanForRecoverable(monitor);
  if (const RecoveredData* recovered = database->recovered(); recovered != nullptr) {
    for (size_t i = 0; i < recovered->lost_and_found.size(); ++i) {
      const RecoveredSet& set = recovered->lost_and_found[i];
      const std::string entry = std::to_string(i);
      if (line->json) {
        out += first ? "\n  " : ",\n  ";
        out += "{\"kind\": \"lost_and_found\", \"name\": " + JsonString(set.name) +
               ", \"entry\": " + entry + ", \"columns\": " + std::to_string(set.columns.size()) +
               ", \"rows\": " + std::to_string(set.rows.size()) + "}";
      } else {
        out += "lost_and_found\t" + entry + "\t" + platform::Utf16ToUtf8(set.name) + "\n";
      }
      first = false;
    }
  }
  if (line->json) out += first ? "]\n" : "\n]\n";
  PrintOut(out);
  return FinishRead(monitor.damage());
}
