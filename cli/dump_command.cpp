// quorlex-cli dump FILE DIR [--format csv|tsv|json|sql] [--display]: every table of
// the tree into DIR, one file per table, each written as `rows` writes it. Prints
// one line per file written: the file's name, a TAB and its number of rows.
//
// File names come from the names the engine knows, made safe for the file system:
//   - "/", NUL and control characters become "_";
//   - an empty name, "." and ".." get a leading "_";
//   - at most kMaxNameBytes bytes of UTF-8, cut at a character boundary;
//   - the format's extension (".csv" ...) is appended; a name already given
//     (compared ignoring ASCII case, for file systems that do) gets "~2", "~3", ...
//     before it.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "cli/command_session.h"
#include "cli/exit_status.h"
#include "cli/row_options.h"
#include "cli/console_open.h"

namespace {

constexpr const char* kUsage = "dump FILE DIR [--format csv|tsv|json|sql] [--display]";
// Leaves room for a collision number and the extension within the usual 255-byte
// limit.
constexpr size_t kMaxNameBytes = 200;

std::string SafeBaseName(const CString& table_name) {
  CString name = table_name;
  for (char16_t& c : name) {
    if (c == u'/' || c < 0x20 || c == 0x7F) c = u'_';
  }
  std::string utf8 = platform::Utf16ToUtf8(name);
  if (utf8.size() > kMaxNameBytes) {
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  if (utf8.empty() || utf8 == "." || utf8 == "..") utf8.insert(0, "_");
  return utf8;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string UniqueFileName(const std::string& base, const std::string& extension,
                           std::set<std::string>& taken) {
  std::string name = base + extension;
  for (int n = 2; !taken.insert(AsciiLower(name)).second; ++n)
    name = base + "~" + std::to_string(n) + extension;
  return name;
}

}  // namespace

int RunDumpCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const std::optional<RowOutput> output = TakeRowOutput(args, kUsage);
  if (!output) return 2;
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;
  const std::filesystem::path dir(line->operands[1]);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir, error)) {
    PrintError(line->operands[1] + " is not a folder that can be written");
    return 1;
  }

  ConsoleProgress progress(true);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], monitor);
  if (!database) return 1;

  const std::string extension = std::string(".") + RowFormatExtension(output->format);
  std::set<std::string> taken;
  int status = 0;
  for (const SessionObject& object : database->Objects()) {
    if (object.kind != ObjectKind::Table) continue;
    const auto& tables = database->catalog().tables;
    if (object.entry < 0 || static_cast<size_t>(object.entry) >= tables.size()) continue;
    const CatalogTable& table = tables[static_cast<size_t>(object.entry)];
    const std::string name = UniqueFileName(SafeBaseName(table.name), extension, taken);
    const std::filesystem::path file = dir / name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
      PrintError("cannot write " + file.string());
      status = 1;
      continue;
    }
    const TableRowsResult result = WriteTableRows(*database, table, monitor, *output, out);
    if (std::fclose(out) != 0 || !result.ok) {
      PrintError("cannot write " + file.string());
      status = 1;
      continue;
    }
    PrintOut(name + "\t" + std::to_string(result.rows) + "\n");
  }
  return status != 0 ? status : FinishRead(monitor.damage());
}
