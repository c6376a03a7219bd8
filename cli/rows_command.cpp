// quorlex-cli rows FILE TABLE [--format csv|tsv|json|sql] [--display]: a table's
// rows in the order they are decoded (b-tree order), typed values by default (see
// export/), the record list's texts with --display. TABLE is an item text of the
// tree or the name the engine knows.
#include <cstdio>
#include <string>

#include "cli/command_session.h"
#include "cli/row_options.h"

namespace {

constexpr const char* kUsage = "rows FILE TABLE [--format csv|tsv|json|sql] [--display]";

}  // namespace

int RunRowsCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const std::optional<RowOutput> output = TakeRowOutput(args, kUsage);
  if (!output) return 2;
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;

  ConsoleProgress progress(true);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<OpenedDatabase> database = OpenedDatabase::Open(line->operands[0], monitor);
  if (!database) return 1;
  const CatalogTable* table = database->FindTable(platform::Utf8ToUtf16(line->operands[1]));
  if (table == nullptr) {
    PrintError("no table named " + line->operands[1]);
    return 1;
  }
  if (!WriteTableRows(*database, *table, monitor, *output, stdout).ok) {
    PrintError("the rows could not be written");
    return 1;
  }
  return 0;
}
