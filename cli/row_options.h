// The switches of the commands that write rows: --format NAME and --display.
#pragma once

#include <optional>

#include "cli/commands.h"
#include "cli/table_rows.h"

// Takes --format (csv, tsv, json, sql; csv when not given) and --display out of
// `args`. Nothing (after the usage line) for a missing or unknown format.
std::optional<RowOutput> TakeRowOutput(CommandArguments& args, const char* usage);
