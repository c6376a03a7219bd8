/*
 * Reads the row-output switches. A --format value that ParseRowFormat rejects prints the usage
 * line and yields nothing; --display is a plain flag.
 */
#include "cli/row_options.h"

#include <string>

#include "cli/command_session.h"

std::optional<RowOutput> TakeRowOutput(CommandArguments& args, const char* usage) {
  RowOutput output;
  if (const std::optional<std::string> name = TakeValueSwitch(args, "--format")) {
    const std::optional<RowFormat> format = ParseRowFormat(*name);
    if (!format) {
      std::fprintf(stderr, "usage: quorlex-cli %s\n", usage);
      return std::nullopt;
    }
    output.format = *format;
  }
  output.display = TakeSwitch(args, "--display");
  return output;
}
