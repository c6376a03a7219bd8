// The commands of quorlex-cli. Each takes the arguments after its own name and
// returns the process's exit status (cli/exit_status.h): 0 done, 1 the file or
// object cannot be had, 2 a wrong command line, 3 read with damage.
#pragma once

#include <string>
#include <vector>

using CommandArguments = std::vector<std::string>;

int RunProbeCommand(const CommandArguments& args);
int RunObjectsCommand(const CommandArguments& args);
int RunSqlCommand(const CommandArguments& args);
int RunRowsCommand(const CommandArguments& args);
int RunDumpCommand(const CommandArguments& args);
int RunRecoverCommand(const CommandArguments& args);
// 0 answered, 1 refused or failed (the reason on standard error), 2 a wrong command line.
int RunQueryCommand(const CommandArguments& args);
