// The large file the recovery and search benchmarks read: written by the sqlite3
// program into the temporary folder, never stored.
//
// 4096-byte pages, one table of mixed rows (an integer key, a text of 20 to 120
// characters, an integer, a real), about 100 bytes a row, filled to about
// `megabytes` megabytes, then a quarter of its rows deleted with secure_delete off.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// The file's path, named after `prefix` and the process. Ends the process when
// sqlite3 cannot make it.
inline std::filesystem::path MakeDeletedRowsFile(const std::string& prefix, uint64_t megabytes) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + ".db");
  const uint64_t rows = megabytes * 1024 * 1024 / 100;
  const std::string sql =
      "PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL);"
      "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" + std::to_string(rows) + ") "
      "INSERT INTO t SELECT i, substr(printf('%.120c', 'a') || i, 1, 20 + i % 100), i * 7919, i / 3.0 FROM s;"
      "DELETE FROM t WHERE id % 4 = 1;";
  const std::string command = "sqlite3 " + file.string() + " \"" + sql + "\"";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sqlite3 could not make the benchmark file %s\n", file.c_str());
    std::exit(1);
  }
  return file;
}
