// Tables of every kind of value made by the sqlite3 program, over the page sizes,
// encodings and histories (churn, vacuum, columns added) that shape their pages:
// for comparing what is read of them with what the engine holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace testing_support {

// A table of mixed values: every integer width, reals that "%f" shows and that it
// does not, texts of every length (some spilling over several overflow pages, with
// further columns behind them), blobs, NULLs, non-ASCII text. Column id is the
// INTEGER PRIMARY KEY.
std::string MixedTable(const std::string& name, int rows);

struct MixedCase {
  const char* name;
  std::string setup;  // before the table
  std::string sql;    // creates and fills table t
  // Rows with a row id up to this lack the columns from `first_added_column` on:
  // they were written before the columns were added.
  int64_t rows_before_widening = 0;
  size_t first_added_column = 0;
  std::string shell_options = "";
};
inline void PrintTo(const MixedCase& c, std::ostream* os) { *os << c.name; }

// Table t at 512 to 65536 bytes a page, in UTF-16 both ways, churned by deletes and
// updates, under auto-vacuum, widened by ALTER TABLE, with reserved bytes.
std::vector<MixedCase> MixedCases();

// Deletes and updates that leave free blocks and fragments on t's pages.
std::string ChurnSql();
std::string PageSizeSql(int size);

struct EngineShape {
  uint32_t root = 0;
  std::vector<std::string> columns;
  int key_column = -1;  // the INTEGER PRIMARY KEY column
};

// The root page, columns and row-key column of `table`, as the engine lists them.
EngineShape Describe(const std::filesystem::path& db, const std::string& table);

// Rows read against the engine's, each a row of cells in the same notation: a
// failure names the count and the first few rows that differ, column by column.
void ExpectSameRows(const std::vector<std::vector<std::string>>& read,
                    const std::vector<std::vector<std::string>>& engine);

// A test over each case: its database made, table t described.
class MixedTableTest : public ::testing::TestWithParam<MixedCase> {
 protected:
  void SetUp() override;

  TempDir dir_;
  std::filesystem::path db_;
  EngineShape shape_;
};

// The lines of `text` split at `separator`.
std::vector<std::string> SplitText(const std::string& text, char separator);

}  // namespace testing_support
