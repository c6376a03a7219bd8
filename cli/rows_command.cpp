// quorlex-cli rows FILE TABLE [--format csv|tsv|json]: a table's rows as the record
// list receives them, in the order they are decoded (b-tree order), headings first.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/command_session.h"
#include "cli/row_writers.h"

namespace {

constexpr const char* kUsage = "rows FILE TABLE [--format csv|tsv|json]";

// Takes "--format NAME" / "--format=NAME" out of `args`. False (after the usage
// line) for a missing or unknown format.
bool TakeFormat(CommandArguments& args, RowFormat& format) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") break;
    std::string name;
    size_t taken = 0;
    if (args[i] == "--format" && i + 1 < args.size()) {
      name = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--format=", 0) == 0) {
      name = args[i].substr(9);
      taken = 1;
    } else if (args[i] == "--format") {
      taken = 1;  // no name follows
    } else {
      continue;
    }
    const auto parsed = ParseRowFormat(name);
    if (!parsed) {
      std::fprintf(stderr, "usage: quorlex-cli %s\n", kUsage);
      return false;
    }
    format = *parsed;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }
  return true;
}

}  // namespace

int RunRowsCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  RowFormat format = RowFormat::Csv;
  if (!TakeFormat(args, format)) return 2;
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;

  ConsoleHost host;
  ProcessState process;
  if (!OpenDatabase(line->operands[0], host, process)) return 1;
  const std::vector<TreeObject> objects = TreeObjects(host);
  const TreeObject* table =
      FindTreeObject(objects, "table", platform::Utf8ToUtf16(line->operands[1]));
  if (table == nullptr) {
    std::fprintf(stderr, "quorlex-cli: no table named %s\n", line->operands[1].c_str());
    return 1;
  }

  host.ShowProgressBar(isatty(STDERR_FILENO) != 0);
  const std::unique_ptr<BufferedRowWriter> writer = MakeRowWriter(format, stdout);
  StreamTableRows(host, process, table->item, *writer);
  if (!writer->ok()) {
    std::fprintf(stderr, "quorlex-cli: the rows could not be written\n");
    return 1;
  }
  return 0;
}
