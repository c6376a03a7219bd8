/*
 * Builds the parameterized fixtures that compare decoded rows with what the sqlite3 program holds.
 * MixedCases lists each scenario as setup SQL plus table SQL. MixedTableTest::SetUp runs both
 * through Sqlite to create t.db in the fixture's temporary directory, then calls Describe to ask
 * the engine for t's root page, column names and integer key column. Tests then read the file on
 * their own and pass both row sets to ExpectSameRows, which reports differences column by column.
 */
#include "tests/support/mixed_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/test_files.h"

namespace testing_support {

std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

void ExpectSameRows(const std::vector<std::vector<std::string>>& read,
                    const std::vector<std::vector<std::string>>& engine) {
  // The check is non-fatal, so rows that differ within the common prefix are still reported when
  // the counts disagree.
  EXPECT_EQ(read.size(), engine.size());
  int shown = 0;
  // Stops after the fifth differing row, so a large table does not bury the first differences.
  for (size_t i = 0; i < std::min(read.size(), engine.size()) && shown < 5; ++i) {
    if (read[i] == engine[i]) continue;
    ++shown;
    ADD_FAILURE() << "row " << i << " differs";
    for (size_t c = 0; c < std::max(read[i].size(), engine[i].size()); ++c) {
      const std::string r = c < read[i].size() ? read[i][c] : "<none>";
      const std::string e = c < engine[i].size() ? engine[i][c] : "<none>";
      // Each cell is cut to 80 characters in the message, because notes thousands of characters
      // long would otherwise flood it.
      if (r != e) ADD_FAILURE() << "  column " << c << ": read [" << r.substr(0, 80) << "] engine [" << e.substr(0, 80) << "]";
    }
  }
}

std::string MixedTable(const std::string& name, int rows) {
  // The recursive CTE n yields 1 through rows, and each column cycles on i modulo a small number.
  // For example, row 50 gets price 0.1 (i % 8 = 2), qty null (i % 5 = 0), a 50-byte random blob, a
  // note of 3050 'L' characters followed by 50, big 127 and misc null. SQLite's printf repeats the
  // %c character as many times as the precision says.
  return "create table " + name +
         "(id integer primary key, label text, price, qty integer, data blob, note text, "
         "big integer, misc);\n"
         "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
         std::to_string(rows) +
         ")\n"
         "insert into " + name + "(label, price, qty, data, note, big, misc) select\n"
         " 'label ' || i || ' \xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80',\n"
         " case i % 8 when 0 then 1e-7 when 1 then 52.52000659 when 2 then 0.1 when 3 then 1e20\n"
         "   when 4 then -2.5 when 5 then i * 0.37 when 6 then 1.0 / i else 1e300 end,\n"
         " case i % 5 when 0 then null when 1 then -i when 2 then i * 1000 when 3 then i * 100000000\n"
         "   else 0 end,\n"
         " case when i % 4 = 0 then null else randomblob(i % 300) end,\n"
         " case when i % 50 = 0 then printf('%.*c', 3000 + i, 'L') || i\n"
         "   when i % 7 = 0 then printf('%.*c', 400 + i % 300, 'm') else 'n' || i end,\n"
         " case i % 6 when 0 then 9223372036854775807 when 1 then -9223372036854775808\n"
         "   when 2 then 127 when 3 then -32768 when 4 then 8388607 else 1 end,\n"
         " case i % 3 when 0 then 'x''y,\"z\"' when 1 then i else null end\n"
         "from n;\n";
}

void MixedTableTest::SetUp() {
  const MixedCase& c = GetParam();
  db_ = dir_ / "t.db";
  // Setup and table SQL run in one shell call with setup first, because page size and encoding
  // must be set before the first table is created.
  Sqlite(db_, c.setup + c.sql, c.shell_options);
  // The shape comes from the engine and not from the case, so churned and widened tables are
  // described as they ended up.
  shape_ = Describe(db_, "t");
}

std::string PageSizeSql(int size) { return "pragma page_size=" + std::to_string(size) + ";\n"; }

std::string ChurnSql() {
  // The steps run in order, so the updates skip ids already deleted: id 6 matches id % 5 = 1 but
  // is gone by then. The final insert adds new rows for ids divisible by 17.
  return "delete from t where id % 3 = 0;\n"
         "update t set label = substr(label, 1, 3) where id % 5 = 1;\n"
         "update t set note = note || 'grown' where id % 11 = 2;\n"
         "update t set misc = 'ab' where id % 13 = 4;\n"
         "insert into t(label, note) select 'again ' || id, printf('%.*c', id % 5, 'q') from t where id % 17 = 0;\n";
}

std::vector<MixedCase> MixedCases() {
  // Built once and appended to several cases.
  const std::string churn = ChurnSql();
  // "widened" passes 1200 and 8: rows 1 to 1200 were written before the ALTER TABLE and lack extra
  // and more, columns 8 and 9, while the late row has them. "reserved_bytes" passes a shell option
  // so each page keeps 40 reserved bytes at its end.
  return {
      MixedCase{"page512", PageSizeSql(512), MixedTable("t", 1500)},
      MixedCase{"page1024", PageSizeSql(1024), MixedTable("t", 3000)},
      MixedCase{"page4096", PageSizeSql(4096), MixedTable("t", 3000)},
      MixedCase{"page65536", PageSizeSql(65536), MixedTable("t", 3000)},
      MixedCase{"utf16le", "pragma encoding='UTF-16le';\n" + PageSizeSql(1024), MixedTable("t", 1500)},
      MixedCase{"utf16be", "pragma encoding='UTF-16be';\n" + PageSizeSql(2048), MixedTable("t", 1500)},
      MixedCase{"churned", PageSizeSql(1024), MixedTable("t", 3000) + churn},
      MixedCase{"autovacuum", "pragma auto_vacuum=full;\n" + PageSizeSql(1024),
                "create table filler(x);\ninsert into filler values(zeroblob(5000));\n" +
                    MixedTable("t", 1500) + "drop table filler;\n" + churn},
      MixedCase{"incremental_vacuum", "pragma auto_vacuum=incremental;\n" + PageSizeSql(512),
                MixedTable("t", 800) + churn + "pragma incremental_vacuum(5);\n"},
      MixedCase{"widened", PageSizeSql(1024),
                MixedTable("t", 1200) +
                    "alter table t add column extra text default 'dflt';\n"
                    "alter table t add column more;\n"
                    "insert into t(label, extra, more) values('late', 'e', 2.5);\n",
                1200, 8},
      MixedCase{"reserved_bytes", PageSizeSql(1024), MixedTable("t", 1500), 0, 0,
                "-cmd '.filectrl reserve_bytes 40'"},
  };
}

EngineShape Describe(const std::filesystem::path& db, const std::string& table) {
  EngineShape shape;
  // std::stoul throws std::invalid_argument when the output has no leading digits, which fails the
  // test during setup.
  shape.root = static_cast<uint32_t>(std::stoul(
      Sqlite(db, "select rootpage from sqlite_master where type='table' and name='" + table + "';")));
  // The second column is 1 only for a lone primary key column declared INTEGER in any case, so "id
  // integer primary key" gives the line "id|1". A composite key or another type gives 0 on every
  // line.
  const std::string info = Sqlite(
      db, "select name, (pk = 1 and upper(type) = 'INTEGER' and (select count(*) from "
          "pragma_table_info('" + table + "') where pk > 0) = 1) from pragma_table_info('" +
              table + "');");
  for (const std::string& line : SplitText(info, '\n')) {
    // rfind splits at the last bar, so a name containing '|' stays whole. A line with no bar gives
    // npos, and npos + 1 wraps to 0, so the whole line is compared with "1" and taken as the name.
    const auto bar = line.rfind('|');
    // The key index is the position this name is about to take, for example 0 for id.
    if (line.substr(bar + 1) == "1") shape.key_column = static_cast<int>(shape.columns.size());
    shape.columns.push_back(line.substr(0, bar));
  }
  return shape;
}

}  // namespace testing_support
