/*
 * Supplies file and process helpers for tests: scratch folders that delete themselves, per-process
 * copies of the shipped fixtures, byte-level reads and writes, and shell commands with captured
 * output. RunCommand is the common path: Sqlite and RunCli build a command line from ShellQuote-d
 * pieces, and RunCommand sends that command's output into files in a scratch TempDir and reads
 * them back before the folder is removed.
 */
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <iterator>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorlex-test-XXXXXX").string();
  // A failed mkdtemp marks the test failed but lets it go on; the destructor's removal ignores
  // errors.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are swallowed so that destruction never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Database files are opened exclusively, and sqlite3 takes record locks while it
// reads: two test programs running side by side on one shipped fixture would refuse
// each other. Each process therefore works on its own copies.
class PrivateDataCopies {
 public:
  ~PrivateDataCopies() {
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  // The folder is made once, on the first request, under the mutex, so concurrent callers share
  // it; each fixture is copied only if its copy does not exist yet.
  std::filesystem::path Get(const std::string& relative) {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "quorlex-data-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        // Without a private folder the shipped original is handed back, so the test still runs, on
        // the fixture itself.
        return std::filesystem::path(QUORLEX_TEST_DATA_DIR) / relative;
      }
      folder_ = pattern;
    }
    const auto original = std::filesystem::path(QUORLEX_TEST_DATA_DIR) / relative;
    const auto copy = folder_ / relative;
    std::error_code error;
    if (!std::filesystem::exists(copy, error) && std::filesystem::exists(original, error)) {
      std::filesystem::create_directories(copy.parent_path(), error);
      // Recursive, so a relative path naming a folder brings its whole tree.
      std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive, error);
      if (error) ADD_FAILURE() << "cannot copy " << original << ": " << error.message();
    }
    // A copy that failed falls back to the original path.
    return std::filesystem::exists(copy, error) ? copy : original;
  }

 private:
  std::mutex mutex_;
  std::filesystem::path folder_;
};

}  // namespace

std::filesystem::path DataFile(const std::string& relative) {
  // A function-local static: built on first use, destroyed at exit, when its destructor removes
  // the folder and every copy in it.
  static PrivateDataCopies copies;
  return copies.Get(relative);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> OutputLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline yields no empty last line after a final newline, so "a\r\nb\n" gives "a" and "b".
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // Each quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

namespace {
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

int RunCommand(const std::string& command, std::string* out, std::string* err) {
  TempDir scratch;
  const auto out_file = scratch / "stdout";
  const auto err_file = scratch / "stderr";
  // The parentheses make the redirections apply to the whole command, pipes and lists included;
  // standard input comes from /dev/null so a command that reads input ends at once.
  const std::string full = "(" + command + ") >" + ShellQuote(out_file.string()) + " 2>" +
                           ShellQuote(err_file.string()) + " </dev/null";
  const int status = std::system(full.c_str());
  // The files are read here, before scratch is destroyed at the end of the function.
  if (out != nullptr) *out = Slurp(out_file);
  if (err != nullptr) *err = Slurp(err_file);
  if (status == -1) return -1;
  // Follows the shell's convention: a normal exit gives its code, a signal gives 128 plus its
  // number, and -1 means system itself could not run the command.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Sqlite(const std::filesystem::path& db, const std::string& sql,
                   const std::string& options) {
  TempDir scratch;
  const auto script = scratch / "script.sql";
  {
    // The block closes the file, flushing the script, before sqlite3 reads it.
    std::ofstream file(script, std::ios::binary);
    file << sql;
  }
  std::string out, err;
  // -bail stops at the first failing statement; options is inserted unquoted so it can carry
  // several flags.
  const int status = RunCommand("sqlite3 -batch -bail " + options + " " + ShellQuote(db.string()) +
                                    " <" + ShellQuote(script.string()),
                                &out, &err);
  // Non-fatal, so the output is still returned after a failure.
  EXPECT_EQ(status, 0) << "sqlite3 failed: " << err;
  return out;
}

int RunCli(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::string command = ShellQuote(QUORLEX_CLI_PATH);
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return RunCommand(command, out, err);
}

}  // namespace testing_support
