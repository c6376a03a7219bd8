// quorlex-cli dump FILE DIR: every table into DIR as CSV, one file per table,
// written as `rows --format csv` writes it. Prints one line per file written:
// the file's name, a TAB and its number of rows.
//
// File names come from the tables' item texts, made safe for the file system:
//   - white space and one pair of quotes around the name are dropped; "/", NUL
//     and control characters become "_";
//   - an empty name, "." and ".." get a leading "_";
//   - at most kMaxNameBytes bytes of UTF-8, cut at a character boundary;
//   - ".csv" is appended; a name already given (compared ignoring ASCII case, for
//     file systems that do) gets "~2", "~3", ... before it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "cli/command_session.h"
#include "cli/row_writers.h"

namespace {

constexpr const char* kUsage = "dump FILE DIR";
// Leaves room for a collision number and ".csv" within the usual 255-byte limit.
constexpr size_t kMaxNameBytes = 200;

std::string SafeBaseName(std::u16string_view item_text) {
  CString name(ItemName(item_text));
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

std::string UniqueFileName(const std::string& base, std::set<std::string>& taken) {
  std::string name = base + ".csv";
  for (int n = 2; !taken.insert(AsciiLower(name)).second; ++n)
    name = base + "~" + std::to_string(n) + ".csv";
  return name;
}

}  // namespace

int RunDumpCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;
  const std::filesystem::path dir(line->operands[1]);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir, error)) {
    std::fprintf(stderr, "quorlex-cli: %s is not a folder that can be written\n",
                 line->operands[1].c_str());
    return 1;
  }

  ConsoleHost host;
  ProcessState process;
  if (!OpenDatabase(line->operands[0], host, process)) return 1;
  host.ShowProgressBar(isatty(STDERR_FILENO) != 0);

  std::set<std::string> taken;
  int status = 0;
  for (const TreeObject& object : TreeObjects(host)) {
    if (std::string_view(object.kind) != "table") continue;
    const std::string name = UniqueFileName(SafeBaseName(object.name), taken);
    const std::filesystem::path file = dir / name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "quorlex-cli: cannot write %s\n", file.c_str());
      status = 1;
      continue;
    }
    int64_t rows = 0;
    bool written = false;
    {
      const std::unique_ptr<BufferedRowWriter> writer = MakeRowWriter(RowFormat::Csv, out);
      rows = StreamTableRows(host, process, object.item, *writer);
      written = writer->ok();
    }
    written = std::fclose(out) == 0 && written;
    if (!written) {
      std::fprintf(stderr, "quorlex-cli: cannot write %s\n", file.c_str());
      status = 1;
      continue;
    }
    PrintOut(name + "\t" + std::to_string(rows) + "\n");
  }
  return status;
}
