// quorlex-cli rows FILE TABLE [--format csv|tsv|json|sql] [--display] [--recovered]: a table's
// rows in the order they are decoded (b-tree order), typed values by default (see
// export/), the record list's texts with --display. TABLE is an item text of the
// tree or the name the engine knows.
#include <cstdio>
#include <string>

#include "cli/command_session.h"
#include "cli/exit_status.h"
#include "cli/row_options.h"
#include "cli/console_open.h"

namespace {

constexpr const char* kUsage =
    "rows FILE TABLE [--format csv|tsv|json|sql] [--display] [--recovered]";

// The lost-and-found set named `name`, or null.
const RecoveredSet* LostAndFound(const RecoveredData* recovered, const CString& name) {
  if (recovered == nullptr) return nullptr;
  for (const RecoveredSet& set : recovered->lost_and_found)
    if (set.name == name) return &set;
  return nullptr;
}

}  // namespace

int RunRowsCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const bool recovered = TakeSwitch(args, "--recovered");
  const std::optional<RowOutput> output = TakeRowOutput(args, kUsage);
  if (!output) return 2;
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;

  ConsoleProgress progress(true);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], monitor);
  if (!database) return 1;
  const CString name = platform::Utf8ToUtf16(line->operands[1]);
  const CatalogTable* table = database->FindTable(name);
  if (table == nullptr || recovered) {
    // Rows found outside the live trees: a table's recovered rows, or a set of
    // rows that fit no table.
    ScanOnConsole(*database, monitor);
    const RecoveredData* found = database->recovered();
    const RecoveredSet* set = table != nullptr
                                  ? (found ? found->ForTable(database->IndexOf(*table)) : nullptr)
                                  : LostAndFound(found, name);
    // A dropped table, by its name, has the columns its statement declared.
    const std::optional<size_t> dropped =
        table == nullptr && set == nullptr && found != nullptr ? found->dropped.FindTable(name) : std::nullopt;
    if (dropped) table = &found->dropped.tables[*dropped];
    if (dropped) set = found->ForDroppedTable(*dropped);
    if (table == nullptr && set == nullptr) {
      PrintError("no table named " + line->operands[1]);
      return 1;
    }
    const RecoveredSet empty{};
    const RecoveredSet& rows = set != nullptr ? *set : empty;
    const CatalogTable shape = table != nullptr ? *table : ShapeOfSet(database->catalog(), rows);
    if (!WriteRecoveredRows(shape, rows, *output, stdout).ok) {
      PrintError("the rows could not be written");
      return 1;
    }
    return FinishRead(monitor.damage());
  }
  if (!WriteTableRows(*database, *table, monitor, *output, stdout).ok) {
    PrintError("the rows could not be written");
    return 1;
  }
  return FinishRead(monitor.damage());
}
