// A file whose page 1 is zeroed, header and schema root with it, where the schema
// had outgrown page 1: its leaves survive on other pages. The file is read without
// a header, the tables are named from those leaves and read from their own roots:
// `objects` lists them, `recover` writes each under its name with exactly its rows.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/damage_maker.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HealthyRows;
using testing_support::OutputLines;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;

// Enough tables of long statements to fill several schema leaves at either page size.
std::string Schema(uint32_t page_size, int tables) {
  std::string sql = "PRAGMA page_size=" + std::to_string(page_size) + ";\n";
  for (int t = 0; t < tables; ++t) {
    sql += "CREATE TABLE wide" + std::to_string(t) + "(id INTEGER PRIMARY KEY";
    for (int c = 0; c < 8; ++c) sql += ", column_number_" + std::to_string(c) + " TEXT";
    sql += ");\n";
  }
  return sql + R"sql(
CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, age INTEGER, score REAL);
CREATE TABLE notes(topic TEXT, body TEXT);
CREATE INDEX people_name ON people(name);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000)
  INSERT INTO people SELECT i, printf('person-%05d', i), i % 90, i * 1.5 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 700)
  INSERT INTO notes SELECT printf('topic %d', i % 13), printf('body of note %d', i) FROM c;
INSERT INTO wide3(column_number_0, column_number_7) VALUES ('a', 'z'), ('b', 'y');
)sql";
}

struct HeaderlessCase {
  const char* name;
  uint32_t page_size;
  int tables;
};

void PrintTo(const HeaderlessCase& c, std::ostream* os) { *os << c.name; }

class HeaderlessSchemaTest : public ::testing::TestWithParam<HeaderlessCase> {};

TEST_P(HeaderlessSchemaTest, TablesAreNamedFromTheSchemaLeavesThatSurvive) {
  const HeaderlessCase& c = GetParam();
  TempDir dir;
  const fs::path healthy = dir / "healthy.db";
  Sqlite(healthy, Schema(c.page_size, c.tables));
  testing_support::Bytes bytes = testing_support::ReadBytes(healthy);
  ASSERT_EQ(bytes.at(100), 5) << "the schema must have outgrown page 1";
  std::fill(bytes.begin(), bytes.begin() + c.page_size, uint8_t{0});
  const fs::path damaged = dir / "damaged.db";
  testing_support::WriteBytes(damaged, bytes);

  std::string objects;
  EXPECT_EQ(RunCli({"objects", damaged.string()}, &objects), 3);
  for (const char* name : {"people", "notes", "wide0", "people_name"})
    EXPECT_NE(objects.find(name), std::string::npos) << name << "\n" << objects;

  const fs::path out = dir / "out.db";
  std::string err;
  EXPECT_EQ(RunCli({"recover", damaged.string(), out.string()}, nullptr, &err), 3) << err;
  for (const char* table : {"people", "notes", "wide3"}) {
    SCOPED_TRACE(table);
    const std::vector<std::string> lines =
        OutputLines(Sqlite(out, "SELECT * FROM \"" + std::string(table) + "\";", "-csv"));
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), HealthyRows(healthy, table)) << err;
    EXPECT_EQ(lines.size(), HealthyRows(healthy, table).size());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HeaderlessSchemaTest,
                         ::testing::Values(HeaderlessCase{"PageOneZeroed1024", 1024, 12},
                                           HeaderlessCase{"PageOneZeroed4096", 4096, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
