/*
 * Builds SQLite test files whose items table is filled by SQL and then partly deleted or updated,
 * and recomputes in C++ each row's values and the record bytes a freed cell keeps, so a raw byte
 * search can tell which rows are still in the file. FillSql and ItemOf must produce identical
 * values. RecordTail encodes those values in the record layout. DeletionScenarios pairs each
 * scenario's SQL with predicates naming the rows it deletes or changes. MakeDeletionFile and
 * MakeDroppedTableFile run the SQL through Sqlite, and BytesHold does the search.
 */
#include "tests/support/deletion_maker.h"

#include <algorithm>

#include "tests/support/test_files.h"

namespace testing_support {

namespace {

constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// The fill, as ItemOf computes it again.
std::string FillSql() {
  // Row ids are set to i explicitly so that rowid, i and the id given to ItemOf agree, which every
  // scenario predicate relies on. substr is 1-based with length i % 26, so i = 28 gives 'note 28
  // ab', as ItemOf's substr(0, 2) does; at i % 26 == 0 it yields an empty string, leaving 'note 26
  // ' with its trailing space.
  return "CREATE TABLE items(code INTEGER, name TEXT, qty INTEGER, note TEXT);\n"
         "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" +
         std::to_string(kItemRows) +
         ")\n"
         "INSERT INTO items(rowid, code, name, qty, note) SELECT i, 20000 + i, 'item-' || i,\n"
         "  (i * 37) % 1000 - 300,\n"
         "  CASE WHEN i % 7 = 0 THEN NULL ELSE 'note ' || i || ' ' || substr('" +
         std::string(kAlphabet) + "', 1, i % 26) END FROM s;\n";
}

int IntegerWidth(int64_t value) {
  // Byte count of the integer serial types 1, 2 and 3. Values here never need more than two: code
  // runs 20001 to 23000 and qty -300 to 699.
  return value >= -128 && value <= 127 ? 1 : value >= -32768 && value <= 32767 ? 2 : 3;
}

// Serial types 8 and 9 are the constants 0 and 1; 1, 2, 3 integers of that many bytes.
uint8_t IntegerType(int64_t value) {
  // For example, qty 100 gives type 1, qty 600 gives type 2, and qty 0 gives type 8.
  if (value == 0 || value == 1) return static_cast<uint8_t>(8 + value);
  return static_cast<uint8_t>(IntegerWidth(value));
}

void AppendInteger(std::vector<uint8_t>& body, int64_t value) {
  if (value == 0 || value == 1) return;  // serial types 8 and 9 hold no bytes
  const int width = IntegerWidth(value);
  // Writes the low `width` bytes, most significant first; the uint8_t cast keeps each shifted
  // value's low byte, so -300 (FED4 in 16 bits) is written FE D4.
  for (int i = width - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendText(std::vector<uint8_t>& body, const std::optional<std::string>& text) {
  // A NULL note, serial type 0, adds no body bytes.
  if (text) body.insert(body.end(), text->begin(), text->end());
}

}  // namespace

ItemValues ItemOf(int64_t id) {
  // Must match FillSql's expressions term for term; note stays nullopt for every id divisible by
  // 7.
  ItemValues values{20000 + id, "item-" + std::to_string(id), (id * 37) % 1000 - 300, {}};
  if (id % 7 != 0) values.note = "note " + std::to_string(id) + " " + std::string(kAlphabet).substr(0, id % 26);
  return values;
}

ItemValues UpdatedItemOf(int64_t id, const std::string& note) {
  ItemValues values = ItemOf(id);
  values.note = note;
  return values;
}

std::vector<uint8_t> RecordTail(const ItemValues& values) {
  std::vector<uint8_t> body;
  // The serial types after code's: name's, qty's, note's.
  body.push_back(static_cast<uint8_t>(13 + 2 * values.name.size()));
  body.push_back(IntegerType(values.qty));
  // Text serial type is 13 + 2 * length, as for the name: 'item-12' has 7 bytes and so gets 27. A
  // missing note gets type 0.
  body.push_back(values.note ? static_cast<uint8_t>(13 + 2 * values.note->size()) : 0);
  // The body begins with code's bytes even though code's serial type is left out of the header
  // part above.
  AppendInteger(body, values.code);
  body.insert(body.end(), values.name.begin(), values.name.end());
  AppendInteger(body, values.qty);
  AppendText(body, values.note);
  return body;
}

std::vector<DeletionScenario> DeletionScenarios() {
  const auto none = [](int64_t) { return false; };
  const auto unchanged = [](int64_t) -> std::optional<std::string> { return std::nullopt; };
  const auto longer = [](int64_t id) -> std::optional<std::string> {
    // Mirrors the UPDATE's WHERE clause and its coalesce, so a row whose note was NULL becomes
    // 'revised:  and a few more words', with two spaces.
    if (id % 9 != 4) return std::nullopt;
    return "revised: " + ItemOf(id).note.value_or("") + " and a few more words";
  };
  const auto shorter = [](int64_t id) -> std::optional<std::string> {
    if (id % 11 != 2) return std::nullopt;
    return std::string("x");
  };
  // Each entry's deleted and new_note predicates must select exactly the rows its SQL touches.
  // Entries without a page size use 1024. In the last entry, a row matching both updates keeps the
  // longer note because of the second UPDATE's rowid % 9 != 4, so its lambda checks % 9 first.
  return {
      {"SingleRows", "DELETE FROM items WHERE rowid % 10 = 3;",
       [](int64_t id) { return id % 10 == 3; }, unchanged},
      {"Neighbours", "DELETE FROM items WHERE rowid % 10 IN (5, 6, 7);",
       [](int64_t id) { return id % 10 >= 5 && id % 10 <= 7; }, unchanged},
      {"Range", "DELETE FROM items WHERE rowid BETWEEN 1200 AND 1700;",
       [](int64_t id) { return id >= 1200 && id <= 1700; }, unchanged},
      // The freed pages taken by another table, one large cell each, written from
      // the page's end: the deleted rows below it stay. Some lose their start to the
      // new page's header and pointer.
      {"RangeThenPagesReused",
       "DELETE FROM items WHERE rowid BETWEEN 1200 AND 1700;\n"
       "CREATE TABLE other(x BLOB);\n"
       "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<40)\n"
       "INSERT INTO other SELECT randomblob(600) FROM s;",
       [](int64_t id) { return id >= 1200 && id <= 1700; }, unchanged},
      {"UpdatedLonger",
       "UPDATE items SET note = 'revised: ' || coalesce(note, '') || ' and a few more words' WHERE rowid % 9 = 4;",
       none, longer},
      {"UpdatedShorter", "UPDATE items SET note = 'x' WHERE rowid % 11 = 2;", none, shorter},
      {"RangeOnLargePages", "DELETE FROM items WHERE rowid BETWEEN 1200 AND 1700;",
       [](int64_t id) { return id >= 1200 && id <= 1700; }, unchanged, 65536},
      {"UpdatedOnLargePages",
       "UPDATE items SET note = 'revised: ' || coalesce(note, '') || ' and a few more words' WHERE rowid % 9 = 4;\n"
       "UPDATE items SET note = 'x' WHERE rowid % 11 = 2 AND rowid % 9 != 4;",
       none, [longer, shorter](int64_t id) { return id % 9 == 4 ? longer(id) : shorter(id); }, 65536},
  };
}

void MakeDeletionFile(const std::filesystem::path& file, const DeletionScenario& scenario,
                      bool secure_delete) {
  Sqlite(file, "PRAGMA page_size=" + std::to_string(scenario.page_size) + "; PRAGMA secure_delete=" +
                   (secure_delete ? "ON;\n" : "OFF;\n") + FillSql() + scenario.writes);
}

void MakeDroppedTableFile(const std::filesystem::path& file, bool secure_delete) {
  // DROP TABLE also removes the table's index and trigger, so only the view needs its own DROP.
  Sqlite(file, std::string("PRAGMA page_size=1024; PRAGMA secure_delete=") + (secure_delete ? "ON;\n" : "OFF;\n") +
                   "CREATE TABLE gone(id INTEGER PRIMARY KEY, word TEXT, amount REAL);\n"
                   "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM s WHERE i<" +
                   std::to_string(kGoneRows) +
                   ")\n"
                   "INSERT INTO gone SELECT i, 'word-' || i, i / 4.0 FROM s;\n"
                   "CREATE INDEX gone_word ON gone(word);\n"
                   "CREATE VIEW gone_view AS SELECT word FROM gone;\n"
                   "CREATE TRIGGER gone_trigger AFTER INSERT ON gone BEGIN SELECT 1; END;\n" +
                   FillSql() + "DROP VIEW gone_view;\nDROP TABLE gone;\n");
}

bool BytesHold(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
  // An empty needle counts as found in any non-empty haystack.
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace testing_support
