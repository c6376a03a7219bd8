// Format 2.1 files written by a real 2.x engine: the objects and rows the viewer
// recovers must be the ones the engine itself returned (tests/data/format2/*.json),
// whether the database starts the file or follows 512 bytes of other data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/table_key.h"
#include "tests/support/format2_session.h"
#include "tests/support/json_value.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::JsonValue;
using testing_support::V2Session;

// Checks the viewer against format 2.1 fixture files and the JSON the engine wrote for each. Every
// fixture is copied into a temporary directory, either as it is or behind 512 filler bytes. It is
// then opened in a V2Session or run through the command-line tool. One test compares the object
// names per tree group, one compares each loaded table's headings and rows, and two compare the
// tool's JSON output with and without display texts. The helpers strip blanks, brackets, quotes,
// an index item's ON clause and the key marker so that names from every source compare equal; rows
// are compared as sorted multisets.
std::string Trim(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Only spaces are trimmed: for "  ab " first is 2 and the last non-blank is at 3, so 3 - 2 + 1 =
  // 2 characters are kept.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A name as the engine reports it: without blanks around it and without the
// brackets or quotes it was declared with.
std::string Bare(std::string name) {
  name = Trim(std::move(name));
  // The size check keeps a lone bracket or quote from being stripped, and only one matching pair
  // is removed, so "[odd table]" becomes "odd table".
  if (name.size() >= 2 && ((name.front() == '[' && name.back() == ']') ||
                           (name.front() == '"' && name.back() == '"') ||
                           (name.front() == '\'' && name.back() == '\'')))
    name = name.substr(1, name.size() - 2);
  return name;
}

// The object name within a tree item's text: an index item reads "name ON table".
std::string ObjectName(const CString& item_text, int group) {
  std::string text = Trim(platform::Utf16ToUtf8(item_text));
  // The text before the first " ON " is kept; when there is none, find gives npos and substr keeps
  // the whole text.
  if (group == kIndexesGroup) text = text.substr(0, text.find(" ON "));
  return Bare(text);
}

std::string HeadingName(const CString& heading) {
  std::string text = platform::Utf16ToUtf8(heading);
  // Erases every occurrence of the 7-character key marker, so a heading such as "id < P.K >" is
  // left as "id " and then trimmed by Bare to the plain column name.
  for (size_t mark; (mark = text.find("< P.K >")) != std::string::npos;) text.erase(mark, 7);
  return Bare(text);
}

std::vector<std::vector<std::string>> ExpectedRows(const JsonValue& rows) {
  std::vector<std::vector<std::string>> out;
  for (const JsonValue& row : rows.items) {
    std::vector<std::string> values;
    // A JSON null becomes the text NULL, which is what the viewer shows for a missing value.
    for (const JsonValue& value : row.items) values.push_back(value.is_null() ? "NULL" : value.text);
    out.push_back(std::move(values));
  }
  // The rows are sorted because ExpectSameRows compares them with set_difference, which needs both
  // inputs in the same order.
  std::sort(out.begin(), out.end());
  return out;
}

// Reports a multiset difference by its first few rows, not by dumping thousands.
void ExpectSameRows(const std::vector<std::vector<std::string>>& expected,
                    const std::vector<std::vector<std::string>>& actual, const std::string& table) {
  std::vector<std::vector<std::string>> missing, extra;
  // On sorted vectors set_difference acts as a multiset difference, so a row shown twice but
  // expected once lands in extra.
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(missing));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  // At most three rows are listed, with each value cut to 40 characters.
  auto show = [](const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (size_t i = 0; i < std::min<size_t>(rows.size(), 3); ++i) {
      text += "\n   ";
      for (const std::string& value : rows[i]) text += " [" + value.substr(0, 40) + "]";
    }
    return text;
  };
  EXPECT_TRUE(missing.empty() && extra.empty())
      << table << ": " << expected.size() << " rows expected, " << actual.size() << " shown; "
      << missing.size() << " missing:" << show(missing) << "\n  " << extra.size()
      << " not expected:" << show(extra);
}

struct FixtureCase {
  std::string name;
  // The number of filler bytes, each 0x5a, written before the database; 0 puts the database at the
  // start of the file.
  size_t prefix;
};

void PrintTo(const FixtureCase& c, std::ostream* out) {
  *out << c.name << (c.prefix ? " after other data" : "");
}

// Gives the instance names, for example basic and basic_after_other_data.
std::string CaseName(const testing::TestParamInfo<FixtureCase>& info) {
  return info.param.name + (info.param.prefix ? "_after_other_data" : "");
}

class Format2FixtureTest : public testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    const FixtureCase& fixture = GetParam();
    expected_ = testing_support::ReadJsonFile(
        testing_support::DataFile("format2/" + fixture.name + ".expected.json"));
    auto bytes = testing_support::ReadBytes(testing_support::DataFile("format2/" + fixture.name + ".db"));
    // The filler comes first and the fixture bytes follow it, so with prefix 512 the database
    // starts at byte 512 of the written file.
    std::vector<uint8_t> file(fixture.prefix, 0x5a);
    file.insert(file.end(), bytes.begin(), bytes.end());
    path_ = dir_ / (fixture.name + ".db");
    testing_support::WriteBytes(path_, file);
  }

  testing_support::TempDir dir_;
  std::filesystem::path path_;
  JsonValue expected_;
};

TEST_P(Format2FixtureTest, ListsTheObjectsTheEngineListed) {
  // The session is given the prefix, so it reads the database from that offset.
  V2Session session(path_, GetParam().prefix);
  const std::map<std::string, int> groups = {
      {"table", kTablesGroup}, {"index", kIndexesGroup}, {"view", kViewsGroup}, {"trigger", kTriggersGroup}};
  std::map<int, std::vector<std::string>> expected, shown;
  for (const JsonValue& entry : expected_["master"].items) {
    // Entries without exactly five fields are skipped as well; of the rest, the kind in items[0]
    // picks the group and items[1] is the name.
    if (entry.items.size() != 5 || entry.items[4].is_null()) continue;  // automatic index
    expected[groups.at(entry.items[0].text)].push_back(entry.items[1].text);
  }
  // operator[] creates an empty list for a group that has no objects, so an empty group compares
  // equal to an empty expectation.
  for (const auto& [kind, group] : groups) {
    for (const V2Session::Object& object : session.Objects(group))
      shown[group].push_back(ObjectName(object.text, group));
    // Both sides are sorted, so the order in which objects are listed is not compared.
    std::sort(expected[group].begin(), expected[group].end());
    std::sort(shown[group].begin(), shown[group].end());
    EXPECT_EQ(shown[group], expected[group]) << kind;
  }
}

TEST_P(Format2FixtureTest, LoadsEveryTableAsTheEngineReturnedIt) {
  V2Session session(path_, GetParam().prefix);
  const JsonValue& tables = expected_["tables"];
  std::vector<std::string> loaded;
  for (const V2Session::Object& object : session.Objects(kTablesGroup)) {
    const std::string name = ObjectName(object.text, kTablesGroup);
    const JsonValue* table = nullptr;
    // The fixture keeps table names as declared, brackets or quotes included, so each one is
    // stripped before comparing; if two of them match, the last one wins.
    for (const auto& [declared, value] : tables.members)
      if (Bare(declared) == name) table = &value;
    if (table == nullptr) {
      ADD_FAILURE() << "no such table in the fixture: " << name;
      continue;
    }
    loaded.push_back(name);

    // LoadTable fills the host's columns, which are read right after it; headings are compared in
    // order, while rows are compared as a multiset.
    const auto rows = session.LoadTable(object);
    std::vector<std::string> headings, columns;
    for (const CString& heading : session.host().Columns()) headings.push_back(HeadingName(heading));
    for (const JsonValue& column : (*table)["columns"].items) columns.push_back(column.text);
    EXPECT_EQ(headings, columns) << name;
    ExpectSameRows(ExpectedRows((*table)["rows"]), testing_support::SortedUtf8(rows), name);
  }
  // The tree must list as many tables as the fixture holds, so a fixture table that never appears
  // fails here.
  EXPECT_EQ(loaded.size(), tables.members.size());
}

// The same through quorlex-cli, as a user runs it: the probe finds the database
// (also behind other data), "objects" lists it, "rows" prints each table.
TEST_P(Format2FixtureTest, CommandLineToolShowsTheSame) {
  std::string out, err;
  ASSERT_EQ(testing_support::RunCli({"objects", path_.string(), "--json"}, &out, &err), 0) << err;
  const JsonValue objects = testing_support::ParseJson(out);
  std::map<std::string, std::vector<std::string>> expected, shown;
  for (const JsonValue& entry : expected_["master"].items)
    if (entry.items.size() == 5 && !entry.items[4].is_null())
      expected[entry.items[0].text].push_back(entry.items[1].text);
  for (const JsonValue& object : objects.items) {
    const std::string& kind = object["kind"].text;
    // Any kind other than table or index goes to the views group; ObjectName treats only the index
    // group differently, so this choice matters only for cutting off an index's ON clause.
    const int group = kind == "table" ? kTablesGroup : kind == "index" ? kIndexesGroup : kViewsGroup;
    shown[kind].push_back(ObjectName(platform::Utf8ToUtf16(object["name"].text), group));
  }
  // Every list on both sides is sorted, so the comparison ignores listing order.
  for (auto* names : {&expected, &shown})
    for (auto& [kind, list] : *names) std::sort(list.begin(), list.end());
  EXPECT_EQ(shown, expected);

  for (const auto& [declared, table] : expected_["tables"].members) {
    ASSERT_EQ(testing_support::RunCli({"rows", path_.string(), Bare(declared), "--format", "json", "--display"},
                                      &out, &err),
              0)
        << declared << ": " << err;
    const JsonValue printed = testing_support::ParseJson(out);
    std::vector<std::vector<std::string>> rows;
    for (const JsonValue& row : printed["rows"].items) {
      rows.emplace_back();
      // Values are taken as text unchanged, so in this output a null must already read NULL to
      // match ExpectedRows.
      for (const JsonValue& value : row.items) rows.back().push_back(value.text);
    }
    std::sort(rows.begin(), rows.end());
    ExpectSameRows(ExpectedRows(table["rows"]), rows, declared);
  }
}

// What the command line writes as data (not the display texts) is the values the
// engine returned: a field's text without the zero byte that closes it in the file.
TEST_P(Format2FixtureTest, CommandLineWritesTheEnginesValues) {
  for (const auto& [declared, table] : expected_["tables"].members) {
    std::string out, err;
    ASSERT_EQ(testing_support::RunCli({"rows", path_.string(), Bare(declared), "--format", "json"}, &out, &err), 0)
        << declared << ": " << err;
    const JsonValue printed = testing_support::ParseJson(out);
    std::vector<std::vector<std::string>> rows;
    for (const JsonValue& row : printed["rows"].items) {
      rows.emplace_back();
      // Here the test itself maps a JSON null to NULL, as ExpectedRows does, so nulls must come
      // out as JSON nulls and not as text.
      for (const JsonValue& value : row.items) rows.back().push_back(value.is_null() ? "NULL" : value.text);
    }
    std::sort(rows.begin(), rows.end());
    ExpectSameRows(ExpectedRows(table["rows"]), rows, declared);
  }
}

std::vector<FixtureCase> AllFixtures() {
  std::vector<FixtureCase> cases;
  // Six fixtures, each at offset 0 and after 512 filler bytes, make twelve cases in all.
  for (const char* name : {"basic", "columns", "longrows", "manyrows", "bigschema", "deleted"})
    for (size_t prefix : {0, 512}) cases.push_back({name, prefix});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Format2FixtureTest, testing::ValuesIn(AllFixtures()), CaseName);

}  // namespace
