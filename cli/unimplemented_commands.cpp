// Commands not built yet answer as a wrong command line. Each command moves to a
// file of its own as it is built.
#include <cstdio>

#include "cli/commands.h"

namespace {
int NotYet(const char* name) {
  std::fprintf(stderr, "quorlex-cli: %s is not available yet\n", name);
  return 2;
}
}  // namespace

int RunRowsCommand(const CommandArguments&) { return NotYet("rows"); }
int RunDumpCommand(const CommandArguments&) { return NotYet("dump"); }
