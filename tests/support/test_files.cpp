#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace testing_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorlex-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path DataFile(const std::string& relative) {
  return std::filesystem::path(QUORLEX_TEST_DATA_DIR) / relative;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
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
  const std::string full = "(" + command + ") >" + ShellQuote(out_file.string()) + " 2>" +
                           ShellQuote(err_file.string()) + " </dev/null";
  const int status = std::system(full.c_str());
  if (out != nullptr) *out = Slurp(out_file);
  if (err != nullptr) *err = Slurp(err_file);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Sqlite(const std::filesystem::path& db, const std::string& sql,
                   const std::string& options) {
  TempDir scratch;
  const auto script = scratch / "script.sql";
  {
    std::ofstream file(script, std::ios::binary);
    file << sql;
  }
  std::string out, err;
  const int status = RunCommand("sqlite3 -batch -bail " + options + " " + ShellQuote(db.string()) +
                                    " <" + ShellQuote(script.string()),
                                &out, &err);
  EXPECT_EQ(status, 0) << "sqlite3 failed: " << err;
  return out;
}

int RunCli(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::string command = ShellQuote(QUORLEX_CLI_PATH);
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return RunCommand(command, out, err);
}

}  // namespace testing_support
