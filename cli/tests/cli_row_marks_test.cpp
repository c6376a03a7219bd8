// quorlex-cli rows marks the rows that are not sure: values guessed while reading a
// record whose header disagrees with its cell, a row whose overflow chain broke off.
// JSON lists them in "marks"; CSV, TSV and sql keep their shape and name the same
// rows on standard error. A sound file's output carries no mark in any format.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/damage_maker.h"
#include "tests/support/json_value.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DamageMaker;
using testing_support::JsonValue;
using testing_support::OutputLines;
using testing_support::ParseJson;
using testing_support::RunCli;
using testing_support::Sqlite;
using testing_support::TempDir;

const char kSchema[] = R"sql(
PRAGMA page_size=1024;
CREATE TABLE t1(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, note TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400)
  INSERT INTO t1 SELECT i, 'name-' || i, i * 7,
    substr(replace(hex(zeroblob(60)), '00', 'xy'), 1, i % 20) FROM c;
CREATE TABLE big(id INTEGER PRIMARY KEY, body TEXT);
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3)
  INSERT INTO big SELECT i, 'body-' || i || ' ' || replace(hex(zeroblob(3000)), '00', 'ab') FROM c;
)sql";

// A mark as both forms can say it: the row's place (from 0), the columns guessed
// (their names), whether it is incomplete.
using Mark = std::tuple<size_t, std::string, bool>;

const std::vector<std::string> kColumns[] = {{"id", "name", "n", "note"}, {"id", "body"}};

std::set<Mark> MarksOfJson(const JsonValue& output, const std::vector<std::string>& columns) {
  std::set<Mark> marks;
  for (const JsonValue& entry : output["marks"].items) {
    std::string names;
    for (const JsonValue& index : entry["uncertain"].items)
      names += (names.empty() ? "" : ", ") + columns.at(std::stoul(index.text));
    marks.insert({std::stoul(entry["row"].text), names, entry["incomplete"].boolean});
  }
  return marks;
}

// The lines "quorlex-cli: TABLE, row N (row id R): uncertain values in A, B; incomplete, ..."
std::set<Mark> MarksOfNotes(const std::string& err, const std::string& table) {
  static const std::regex kNote(R"(^quorlex-cli: (\w+), row (\d+)(?: \(row id -?\d+\))?:(?: uncertain values in ([^;]+))?(;)?( incomplete, its record could not be read to its end)?$)");
  std::set<Mark> marks;
  for (const std::string& line : OutputLines(err)) {
    std::smatch match;
    if (!std::regex_match(line, match, kNote)) continue;
    EXPECT_EQ(match[1], table) << line;
    marks.insert({std::stoul(match[2]) - 1, match[3], match[5].matched});
  }
  return marks;
}

struct Damaged {
  TempDir dir;
  fs::path healthy = dir / "healthy.db";
  fs::path damaged = dir / "damaged.db";
  uint32_t altered = 0;
};

void Make(Damaged& files) {
  Sqlite(files.healthy, kSchema);
  DamageMaker maker(files.healthy);
  // A UTF-8 integer one byte wider reads as plausibly as the text before it one
  // byte shorter: both values come back guessed.
  files.altered = maker.AlterRecordHeaders(maker.PagesOf("t1", "leaf").at(1), DamageMaker::Header::NumberWider);
  maker.ZeroOverflowPage("big");
  maker.Write(files.damaged);
}

TEST(RowMarksTest, EveryFormatMarksTheSameRowsAndKeepsItsShape) {
  Damaged files;
  Make(files);
  ASSERT_GT(files.altered, 0u);
  const std::string tables[] = {"t1", "big"};
  for (size_t table = 0; table < 2; ++table) {
    SCOPED_TRACE(tables[table]);
    // A guessed value is damage met: the read says so though no page was lost.
    const int status = 3;
    std::string json, err;
    EXPECT_EQ(RunCli({"rows", files.damaged.string(), tables[table], "--format", "json"}, &json, &err), status) << err;
    if (table == 0) {
      // Each page of mended records named, and the closing line counts them apart
      // from pages that could not be read.
      EXPECT_NE(err.find(": the record header of the cell at offset "), std::string::npos) << err;
      EXPECT_NE(err.find("The read met damage: records on "), std::string::npos) << err;
      EXPECT_EQ(err.find("could not be read;"), std::string::npos) << err;
    }
    const JsonValue output = ParseJson(json);
    const std::set<Mark> marks = MarksOfJson(output, kColumns[table]);
    ASSERT_FALSE(marks.empty()) << json;
    for (const auto& [row, names, incomplete] : marks) {
      EXPECT_LT(row, output["rows"].items.size());
      if (table == 0) {
        // The readings differ in the altered text and integer and what follows
        // them; never in the row id.
        EXPECT_FALSE(names.empty());
        EXPECT_EQ(names.find("id"), std::string::npos) << names;
      } else {
        // The one row whose chain lost a page: cut, not guessed.
        EXPECT_TRUE(incomplete);
        EXPECT_EQ(names, "");
      }
    }
    EXPECT_LE(marks.size(), table == 0 ? files.altered : 1u);

    for (const char* format : {"csv", "tsv", "sql"}) {
      SCOPED_TRACE(format);
      std::string out, notes;
      EXPECT_EQ(RunCli({"rows", files.damaged.string(), tables[table], "--format", format}, &out, &notes), status);
      EXPECT_EQ(MarksOfNotes(notes, tables[table]), marks) << notes;
      if (std::string(format) != "sql") {
        EXPECT_EQ(OutputLines(out).size(), output["rows"].items.size() + 1);  // the heading, one line a row
      }
    }
    std::string display, display_err;
    RunCli({"rows", files.damaged.string(), tables[table], "--format", "json", "--display"}, &display, &display_err);
    EXPECT_EQ(MarksOfJson(ParseJson(display), kColumns[table]), marks);
  }
}

TEST(RowMarksTest, ASoundFileHasNoMarks) {
  TempDir dir;
  const fs::path db = dir / "sound.db";
  Sqlite(db, kSchema);
  for (const char* table : {"t1", "big"}) {
    for (const char* format : {"json", "csv"}) {
      std::string out, err;
      ASSERT_EQ(RunCli({"rows", db.string(), table, "--format", format}, &out, &err), 0) << err;
      EXPECT_EQ(out.find("\"marks\""), std::string::npos);
      EXPECT_TRUE(MarksOfNotes(err, table).empty()) << err;
      EXPECT_EQ(err.find(", row "), std::string::npos) << err;
    }
  }
}

}  // namespace
