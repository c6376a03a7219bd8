// quorlex-cli: the viewer's core on the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/console_open.h"
#include "cli/exit_status.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const CommandArguments&);
  const char* usage;
};

// This one table drives both dispatch, by an exact match of the first argument, and the usage
// text, so a command added here is listed in help too.
constexpr Command kCommands[] = {
    {"probe", RunProbeCommand, "probe FILE [--json]"},
    {"objects", RunObjectsCommand, "objects FILE [--json]"},
    {"sql", RunSqlCommand, "sql FILE KIND NAME"},
    {"rows", RunRowsCommand,
     "rows FILE TABLE [--format csv|tsv|json|sql] [--display] [--recovered]"},
    {"dump", RunDumpCommand, "dump FILE DIR [--format csv|tsv|json|sql] [--display]"},
    {"recover", RunRecoverCommand, "recover FILE OUT.db [--force]"},
    {"query", RunQueryCommand, "query FILE SQL [--format csv|tsv|json]"},
};

void PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage:\n");
  for (const Command& command : kCommands) std::fprintf(to, "  quorlex-cli %s\n", command.usage);
  std::fprintf(to, "  --no-wal: read a database file alone, without its write-ahead log\n");
  std::fprintf(to,
               "rows and dump mark the rows that are not sure (values guessed, a record read\n"
               "  short): json lists them in \"marks\" ({\"row\": N from 0, \"uncertain\": [column\n"
               "  indexes], \"incomplete\": true}); csv, tsv and sql name them on standard\n"
               "  error, one line each: \"quorlex-cli: TABLE, row N (row id R): uncertain values in COLUMNS;\n"
               "  incomplete, ...\", N counted from 1\n");
  std::fprintf(to,
               "exit status: 0 read whole; 1 the file, object or output cannot be had;\n"
               "  2 a wrong command line; 3 read, with damage (each damaged page named on\n"
               "  standard error, pages whose records were read with guessed values too)\n");
}

// Prints help to standard error and gives status 2; used when no command is given or the name
// matches none.
int Usage() {
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  // Help that is asked for goes to standard output with status 0, unlike help for a wrong command
  // line.
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return kExitDone;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) == 0) {
      // Only the arguments after the command name; each command parses its own operands and
      // switches.
      CommandArguments args(argv + 2, argv + argc);
      // --no-wal belongs to every command that opens a database.
      for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--no-wal") continue;
        // Set before the command runs, so it holds when the command opens its database.
        SetConsoleReadsWriteAheadLog(false);
        // Only the first --no-wal before any "--" is removed, so the command never sees it; a
        // second one, or one after "--", is passed on unchanged.
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      return command.run(args);
    }
  }
  return Usage();
}
