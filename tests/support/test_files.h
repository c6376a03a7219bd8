// Files for tests: a scratch folder per test, databases made with the sqlite3
// program, the shipped fixtures, and running quorlex-cli.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A file (or folder) under tests/data, as a private copy for this process.
std::filesystem::path DataFile(const std::string& relative);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Runs the sqlite3 program on `db` with `sql` on its standard input; fails the test
// on an error. Returns its standard output.
std::string Sqlite(const std::filesystem::path& db, const std::string& sql,
                   const std::string& options = "");

// Runs a shell command; returns its exit status and fills stdout/stderr.
int RunCommand(const std::string& command, std::string* out = nullptr, std::string* err = nullptr);

// Runs quorlex-cli with the given arguments (each quoted for the shell).
int RunCli(const std::vector<std::string>& args, std::string* out = nullptr,
           std::string* err = nullptr);

std::string ShellQuote(const std::string& text);

// The lines of a program's output, without their line ends (LF or CR LF).
std::vector<std::string> OutputLines(const std::string& text);

}  // namespace testing_support
