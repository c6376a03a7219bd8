// CSV, TSV and JSON writers: exact texts for the small cases, and what a reader of
// each format gets back for the hard ones.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "export/csv_writer.h"
#include "export/json_writer.h"
#include "export/row_format.h"
#include "export/value_text.h"
#include "export_test_support.h"

using exporttest::RowBuilder;
using exporttest::W;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string RealText(double value) {
  char text[exporttext::kMaxRealText];
  return std::string(text, exporttext::WriteRealText(value, text));
}

// --- real texts --------------------------------------------------------------------------

struct RealCase {
  std::string name;
  double value;
  std::string text;
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class RealTextTest : public testing::TestWithParam<RealCase> {};

// Comparing bit patterns rather than doubles tells -0.0 from 0.0, which == would treat as equal.
// The exact-text check comes first, so a wrong but round-tripping text still fails.
TEST_P(RealTextTest, IsShortestAndReadsBackAsTheSameDouble) {
  const RealCase& c = GetParam();
  const std::string text = RealText(c.value);
  EXPECT_EQ(text, c.text);
  double back = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
  // from_chars must consume the whole text. If it stopped early, `back` would hold a prefix's
  // value and the bit comparison below would mislead, so this is an ASSERT.
  ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
  EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(c.value)) << text;
}

// The cases pin the switch between fixed and exponent form: 1e14 prints fixed as
// "100000000000000.0" but 1e15 prints "1.0e+15", and 0.0001 is fixed while 1e-7 is "1.0e-07".
// Whole values always carry ".0", and exponents carry a sign and at least two digits.
INSTANTIATE_TEST_SUITE_P(
    Values, RealTextTest,
    testing::Values(RealCase{"WholeNumberKeepsPoint", 1.0, "1.0"},
                    RealCase{"Hundred", 100.0, "100.0"},
                    RealCase{"Half", 2.5, "2.5"},
                    RealCase{"NegativeZero", -0.0, "-0.0"},
                    RealCase{"SumNeedingSeventeenDigits", 0.1 + 0.2, "0.30000000000000004"},
                    RealCase{"SmallFixed", 0.0001, "0.0001"},
                    RealCase{"BelowFixedRange", 1e-7, "1.0e-07"},
                    RealCase{"LargestFixed", 1e14, "100000000000000.0"},
                    RealCase{"FirstExponent", 1e15, "1.0e+15"},
                    RealCase{"Large", 1e20, "1.0e+20"},
                    RealCase{"FixedWithManyDigits", 123456789012345.67, "123456789012345.67"},
                    RealCase{"NegativeHuge", -1.5e300, "-1.5e+300"},
                    RealCase{"Subnormal", 1e-310, "1.0e-310"},
                    RealCase{"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), "5.0e-324"},
                    RealCase{"SmallestNormal", DBL_MIN, "2.2250738585072014e-308"},
                    RealCase{"Largest", DBL_MAX, "1.7976931348623157e+308"}),
    [](const testing::TestParamInfo<RealCase>& info) { return info.param.name; });

// Any finite double: reads back bit for bit, and reads as a real (a "." or an
// exponent), never as an integer.
TEST(RealTextTest, RandomBitPatternsReadBackAndStayReal) {
  // The fixed seed makes any failure repeat. Each draw reinterprets 64 random bits as a double, so
  // every exponent, subnormals included, gets tried; NaN and infinity patterns are skipped because
  // they have no text that reads back to them.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 200000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = RealText(value);
    double back = 0;
    // Unlike the parameterized test, this one does not check the parse end position; only the
    // value read back is compared.
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << text;
    // A text such as "1" would read back as the same value but as an integer, so each text must
    // contain a point or an exponent marker.
    ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
  }
}

// --- CSV and TSV ---------------------------------------------------------------------

std::string WriteDelimited(DelimitedStyle style, const std::vector<CString>& names,
                           const std::vector<RecordRow>& rows) {
  // WriteDelimited runs Begin, one Row per record, then End into an in-memory string. A false End
  // records a failure in the calling test but still returns whatever text was written.
  std::string out;
  StringByteSink sink(out);
  CsvWriter writer(sink, style);
  writer.Begin(CatalogTable{}, names);
  for (const RecordRow& row : rows) writer.Row(row);
  EXPECT_TRUE(writer.End());
  return out;
}

struct FieldCase {
  std::string name;
  RecordRow row;  // one value
  // csv and tsv hold the expected field text alone; the test adds the "v" header line and the
  // record end.
  std::string csv;
  std::string tsv;
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class DelimitedFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(DelimitedFieldTest, WritesTheFieldAsTheShellDoes) {
  const FieldCase& c = GetParam();
  // CSV ends every record, the header included, with "\r\n", while TSV ends each record with "\n".
  EXPECT_EQ(WriteDelimited(kCsvStyle, {u"v"}, {c.row}), "v\r\n" + c.csv + "\r\n");
  EXPECT_EQ(WriteDelimited(kTsvStyle, {u"v"}, {c.row}), "v\n" + c.tsv + "\n");
}

// Null, Absent and NaN write nothing, but empty text and an empty blob write a quoted empty field,
// so a reader can tell them from null. Comma forces quotes only in CSV, while tab, quote, line
// breaks and a leading space force them in both styles, and inner quotes are doubled. UTF-16 texts
// come out as UTF-8, and blobs as lowercase hex.
INSTANTIATE_TEST_SUITE_P(
    Values, DelimitedFieldTest,
    testing::Values(
        FieldCase{"Null", RowBuilder().Null(), "", ""},
        FieldCase{"Absent", RowBuilder().Absent(), "", ""},
        FieldCase{"SmallestInteger", RowBuilder().Int(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
        FieldCase{"WholeReal", RowBuilder().Real(1.0), "1.0", "1.0"},
        FieldCase{"Infinity", RowBuilder().Real(kInf), "Inf", "Inf"},
        FieldCase{"NegativeInfinity", RowBuilder().Real(-kInf), "-Inf", "-Inf"},
        FieldCase{"NaNIsNull", RowBuilder().Real(kNaN), "", ""},
        FieldCase{"PlainText", RowBuilder().Text("abc"), "abc", "abc"},
        FieldCase{"EmptyTextDiffersFromNull", RowBuilder().Text(""), "\"\"", "\"\""},
        FieldCase{"Comma", RowBuilder().Text("a,b"), "\"a,b\"", "a,b"},
        FieldCase{"Tab", RowBuilder().Text("a\tb"), "\"a\tb\"", "\"a\tb\""},
        FieldCase{"Quote", RowBuilder().Text("say \"hi\""), "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        FieldCase{"LineBreaks", RowBuilder().Text("a\r\nb"), "\"a\r\nb\"", "\"a\r\nb\""},
        FieldCase{"Space", RowBuilder().Text(" x"), "\" x\"", "\" x\""},
        FieldCase{"NonAsciiUnquoted", RowBuilder().Text("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        FieldCase{"InvalidUtf8PassesThrough", RowBuilder().RawText("a\xFF" "b"), "a\xFF" "b", "a\xFF" "b"},
        FieldCase{"Utf16LittleEndian", RowBuilder(TextEncoding::Utf16LittleEndian).Text("\xC3\xA9\xF0\x9F\x98\x80"),
                  "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
        FieldCase{"Utf16BigEndian", RowBuilder(TextEncoding::Utf16BigEndian).Text("x,\xE2\x82\xAC"),
                  "\"x,\xE2\x82\xAC\"", "x,\xE2\x82\xAC"},
        FieldCase{"UnpairedSurrogate", RowBuilder(TextEncoding::Utf16LittleEndian).RawText(std::string("\x00\xD8", 2)),
                  "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        FieldCase{"BlobAsHex", RowBuilder().Blob(std::string("\x00\xFF\x10", 3)), "00ff10", "00ff10"},
        FieldCase{"EmptyBlob", RowBuilder().Blob(""), "\"\"", "\"\""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// The record list's texts (quorlex-cli rows --display): every value a text, kept
// apart by the display rules, not the shell's.
std::string WriteDisplay(RowFormat format, const RecordRow& row) {
  // WriteDisplay is WriteDelimited's sequence for the display writers. MakeDisplayWriter picks the
  // writer by format, and the unique_ptr frees it once End has run.
  std::string out;
  StringByteSink sink(out);
  const std::unique_ptr<TableWriter> writer = MakeDisplayWriter(format, sink);
  writer->Begin(CatalogTable{}, {u"v"});
  writer->Row(row);
  EXPECT_TRUE(writer->End());
  return out;
}

struct DisplayFieldCase {
  std::string name;
  std::string text;
  std::string csv;
  std::string tsv;
  // json holds the expected JSON literal of the single value, which the test wraps in the
  // columns/rows object.
  std::string json;  // the string literal, quotes included
};
void PrintTo(const DisplayFieldCase& c, std::ostream* os) { *os << c.name; }

class DisplayFieldTest : public testing::TestWithParam<DisplayFieldCase> {};

TEST_P(DisplayFieldTest, WritesTheTextAsTheRecordListShowsIt) {
  const DisplayFieldCase& c = GetParam();
  // Every case is a Text value, so "NULL" in the first case is written as a four-letter text,
  // never as a null.
  const RecordRow row = RowBuilder().Text(c.text);
  EXPECT_EQ(WriteDisplay(RowFormat::Csv, row), "v\r\n" + c.csv + "\r\n");
  EXPECT_EQ(WriteDisplay(RowFormat::Tsv, row), "v\n" + c.tsv + "\n");
  EXPECT_EQ(WriteDisplay(RowFormat::Json, row),
            "{\"columns\": [\"v\"], \"rows\": [\n  [" + c.json + "]\n]}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayFieldTest,
    testing::Values(
        DisplayFieldCase{"Plain", "NULL", "NULL", "NULL", "\"NULL\""},
        DisplayFieldCase{"EmptyIsNotQuoted", "", "", "", "\"\""},
        DisplayFieldCase{"SpaceIsNotQuoted", " x ", " x ", " x ", "\" x \""},
        DisplayFieldCase{"Comma", "a,b", "\"a,b\"", "a,b", "\"a,b\""},
        DisplayFieldCase{"Quote", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
        DisplayFieldCase{"LineBreaks", "a\r\nb", "\"a\r\nb\"", "a\\r\\nb", "\"a\\r\\nb\""},
        DisplayFieldCase{"TabAndBackslash", "a\tb\\c", "a\tb\\c", "a\\tb\\\\c", "\"a\\tb\\\\c\""},
        DisplayFieldCase{"OtherControls", "\b\f\x01", "\b\f\x01", "\b\f\x01", "\"\\u0008\\u000c\\u0001\""},
        DisplayFieldCase{"NonAscii", "\xC3\xA9,\xE2\x82\xAC", "\"\xC3\xA9,\xE2\x82\xAC\"", "\xC3\xA9,\xE2\x82\xAC",
                         "\"\xC3\xA9,\xE2\x82\xAC\""}),
    [](const testing::TestParamInfo<DisplayFieldCase>& info) { return info.param.name; });

struct CsvField {
  std::string text;
  // quoted separates a quoted empty field (empty text) from an unquoted one (null), so the
  // defaulted == compares both members.
  bool quoted = false;
  friend bool operator==(const CsvField&, const CsvField&) = default;
};

// RFC 4180, strictly: a quoted field runs to a lone quote, which must be followed
// by the separator or the record end.
std::vector<std::vector<CsvField>> ParseCsv(std::string_view text, char separator,
                                            std::string_view record_end) {
  // Fields gather into `record`, which is moved to `records` only when a record end is seen. A
  // trailing record without its end is therefore reported, not returned.
  std::vector<std::vector<CsvField>> records;
  std::vector<CsvField> record;
  size_t pos = 0;
  while (pos < text.size()) {
    CsvField field;
    if (text[pos] == '"') {
      field.quoted = true;
      ++pos;
      // Inside quotes, a doubled quote yields one literal quote; a lone quote closes the field.
      // Separators and line breaks in between are kept as text.
      for (;;) {
        if (pos >= text.size()) {
          ADD_FAILURE() << "unclosed quote";
          // On a malformed text the records parsed so far are returned, so the caller's comparison
          // fails as well.
          return records;
        }
        if (text[pos] == '"') {
          if (pos + 1 < text.size() && text[pos + 1] == '"') {
            field.text += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        field.text += text[pos++];
      }
    } else {
      // record_end may be two bytes ("\r\n" for CSV), so it is matched with substr. A lone "\r" or
      // "\n" inside an unquoted CSV field therefore stays part of the field.
      while (pos < text.size() && text[pos] != separator && text.substr(pos, record_end.size()) != record_end) {
        // A quote inside an unquoted field is recorded as a failure, but parsing goes on so later
        // mismatches still show.
        EXPECT_NE(text[pos], '"') << "a quote inside an unquoted field";
        field.text += text[pos++];
      }
    }
    record.push_back(field);
    // After each field only a separator or a record end may follow. Text after a closing quote, as
    // in "a"b, lands in the junk branch. An empty last field, as in "a,\r\n", parses as one
    // unquoted empty field.
    if (pos < text.size() && text[pos] == separator) {
      ++pos;
    } else if (text.substr(pos, record_end.size()) == record_end) {
      pos += record_end.size();
      records.push_back(record);
      record.clear();
    } else {
      ADD_FAILURE() << "junk after a field at " << pos;
      return records;
    }
  }
  EXPECT_TRUE(record.empty()) << "the last record has no end";
  return records;
}

TEST(DelimitedWriterTest, RecordsParseBackToTheirValues) {
  std::vector<RecordRow> rows;
  // The Id values appear in no expected record, so each row's columns are the values after its Id.
  rows.push_back(RowBuilder().Id(1).Int(7).Text("line one\nline two").Null().Blob("\x01\x02"));
  rows.push_back(RowBuilder().Id(2).Real(0.1 + 0.2).Text("\"\"").Text("").Text("a,\tb"));
  rows.push_back(RowBuilder().Id(3).Text("\r").Absent());  // short: the rest is Absent
  // The first expected record is the header. Names with a space or a quote are quoted, and Null
  // gives an unquoted empty field where empty text gives a quoted one. The text "\"\"" comes back
  // as two quote characters, quoted.
  const std::vector<std::vector<CsvField>> expected = {
      {{"a b", true}, {"q\"uote", true}, {"c", false}, {"d", false}},
      {{"7", false}, {"line one\nline two", true}, {"", false}, {"0102", false}},
      {{"0.30000000000000004", false}, {"\"\"", true}, {"", true}, {"a,\tb", true}},
      {{"\r", true}, {"", false}, {"", false}, {"", false}},
  };
  const std::vector<CString> names = {u"a b", u"q\"uote", u"c", u"d"};
  // Both styles must parse to the same fields with their own separator and record end. This holds
  // because every text here that needs quoting in CSV also needs it in TSV; "a,\tb" is quoted in
  // TSV for its tab.
  for (DelimitedStyle style : {kCsvStyle, kTsvStyle}) {
    // SCOPED_TRACE tags any failure inside the loop with the style being checked.
    SCOPED_TRACE(style.separator == ',' ? "csv" : "tsv");
    const std::string text = WriteDelimited(style, names, rows);
    EXPECT_EQ(ParseCsv(text, style.separator, style.record_end), expected);
  }
}

class FailingSink : public ByteSink {
 public:
  // The sink reports failure for every write, whatever the size.
  bool Write(const char*, size_t) override { return false; }
};

TEST(DelimitedWriterTest, EndReportsAFailedWrite) {
  FailingSink sink;
  // The results of Begin and Row are not checked, so the failed writes must be reported by End.
  // The JSON writer reuses the same sink with no rows at all.
  CsvWriter csv(sink);
  csv.Begin(CatalogTable{}, {u"a"});
  csv.Row(RowBuilder().Int(1));
  EXPECT_FALSE(csv.End());
  JsonWriter json(sink);
  json.Begin(CatalogTable{}, {u"a"});
  EXPECT_FALSE(json.End());
}

// --- JSON ----------------------------------------------------------------------------

std::string WriteJson(const std::vector<CString>& names, const std::vector<RecordRow>& rows,
                      JsonOptions options = {}) {
  // WriteJson defaults to empty options; the origins test turns on .origins with a designated
  // initializer.
  std::string out;
  StringByteSink sink(out);
  JsonWriter writer(sink, options);
  writer.Begin(CatalogTable{}, names);
  for (const RecordRow& row : rows) writer.Row(row);
  EXPECT_TRUE(writer.End());
  return out;
}

TEST(JsonWriterTest, WritesTypedValuesExactly) {
  // The third row has four values for five columns, and its fifth column comes out null, as do
  // Absent, NaN and both infinities. Reals use the same text as RealText, e.g. 1e20 is "1.0e+20",
  // and blobs are objects holding lowercase hex.
  const std::string text = WriteJson(
      {u"i", u"r", u"t", u"b", u"n"},
      {RowBuilder().Int(INT64_MAX).Real(1.0).Text("x").Blob("\xAB").Null(),
       RowBuilder().Int(INT64_MIN).Real(1e20).Text("").Blob("").Absent(),
       RowBuilder().Int(0).Real(kInf).Real(-kInf).Real(kNaN)});
  EXPECT_EQ(text,
            "{\"columns\": [\"i\", \"r\", \"t\", \"b\", \"n\"], \"rows\": [\n"
            "  [9223372036854775807, 1.0, \"x\", {\"blob\": \"ab\"}, null],\n"
            "  [-9223372036854775808, 1.0e+20, \"\", {\"blob\": \"\"}, null],\n"
            "  [0, null, null, null, null]\n"
            "]}\n");
  // With no rows the array closes on the header line, as "rows": [], with no line breaks.
  EXPECT_EQ(WriteJson({u"a"}, {}), "{\"columns\": [\"a\"], \"rows\": []}\n");
}

TEST(JsonWriterTest, OriginsFollowTheRowsWhenAsked) {
  RowBuilder live;
  live.Int(1);
  RowBuilder freed;
  freed.Int(2);
  RecordRow first = live.row(), second = freed.row();
  // The origin initializers run source, status, page, offset and optional certainty. The first
  // origin omits certainty and is written as "whole-record".
  first.origin = {RowSource::LiveTree, RowStatus::Live, 2, 4000};
  second.origin = {RowSource::FreeBlock, RowStatus::Deleted, 7, 3012, RowCertainty::HeaderRebuilt};
  EXPECT_EQ(WriteJson({u"a"}, {first, second}, {.origins = true}),
            "{\"columns\": [\"a\"], \"rows\": [\n  [1],\n  [2]\n], \"origins\": [\n"
            "  {\"page\": 2, \"offset\": 4000, \"kind\": \"live-tree\", \"status\": \"live\", "
            "\"certainty\": \"whole-record\"},\n"
            "  {\"page\": 7, \"offset\": 3012, \"kind\": \"free-block\", \"status\": \"deleted\", "
            "\"certainty\": \"header-rebuilt\"}\n"
            "]}\n");
  // Without the option no "origins" key is written, even when rows carry origins.
  EXPECT_EQ(WriteJson({u"a"}, {first}).find("origins"), std::string::npos);
}

TEST(JsonWriterTest, MarksFollowOnlyRowsThatAreNotSure) {
  RecordRow sound = RowBuilder().Int(1).Text("a").Int(2).row();
  RecordRow guessed = RowBuilder().Int(2).Text("b").Int(3).row();
  // "row" in a mark is the zero-based row index, and "uncertain" lists the flagged column indexes,
  // so this row gives {"row": 1, "uncertain": [1, 2]}.
  guessed.values[1].uncertain = guessed.values[2].uncertain = true;
  RecordRow cut = RowBuilder().Int(3).Text("c").row();
  // A value cut short still writes its text "c", and the row gets only "incomplete": true, with no
  // uncertain list.
  cut.values[1].cut_short = true;
  RecordRow ended = RowBuilder().Int(4).row();
  // complete=false with one value: the row is padded with nulls and gets both an uncertain list
  // and "incomplete".
  ended.complete = false;
  ended.values[0].uncertain = true;
  RecordRow beyond = RowBuilder().Int(5).Int(6).Int(7).Int(8).row();
  beyond.values[3].uncertain = true;  // a value past the columns written says nothing
  EXPECT_EQ(WriteJson({u"k", u"t", u"n"}, {sound, guessed, cut, ended, beyond}),
            "{\"columns\": [\"k\", \"t\", \"n\"], \"rows\": [\n"
            "  [1, \"a\", 2],\n  [2, \"b\", 3],\n  [3, \"c\", null],\n  [4, null, null],\n  [5, 6, 7]\n"
            "], \"marks\": [\n"
            "  {\"row\": 1, \"uncertain\": [1, 2]},\n"
            "  {\"row\": 2, \"incomplete\": true},\n"
            "  {\"row\": 3, \"uncertain\": [0], \"incomplete\": true}\n"
            "]}\n");
  // Rows without flags get no mark entry, and when no row has one the "marks" key is left out.
  EXPECT_EQ(WriteJson({u"k"}, {sound}).find("marks"), std::string::npos);
}

// A strict JSON reader, enough for the writer's output: every string decoded to
// UTF-8, numbers kept as their text.
class JsonReader {
 public:
  // The reader keeps a string_view, so the text must outlive it.
  explicit JsonReader(std::string_view text) : text_(text) {}

  struct Node {
    // A single Node type serves every kind. text holds a number's characters or a decoded string,
    // items the array elements, and members the object pairs in order with duplicate keys kept.
    enum Kind { Null, Number, String, Array, Object } kind = Null;
    std::string text;
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
  };

  // Read succeeds only if the whole text is one value followed by nothing but whitespace; on
  // failure, error holds the reason and position.
  bool Read(Node& node) {
    if (!Value(node)) return false;
    Space();
    return pos_ == text_.size();
  }
  std::string error;

 private:
  bool Fail(const std::string& why) {
    error = why + " at " + std::to_string(pos_);
    return false;
  }
  void Space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }
  bool Value(Node& node) {
    Space();
    if (pos_ >= text_.size()) return Fail("end of text");
    const char c = text_[pos_];
    // true and false are not recognised and fall through to Number, which fails. The texts read
    // here carry no marks, so they never contain them.
    if (text_.substr(pos_, 4) == "null") {
      pos_ += 4;
      node.kind = Node::Null;
      return true;
    }
    if (c == '"') {
      node.kind = Node::String;
      return String(node.text);
    }
    if (c == '[') {
      node.kind = Node::Array;
      ++pos_;
      Space();
      if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
      for (;;) {
        node.items.emplace_back();
        // After a comma another value is required, so a trailing comma before ']' fails in Number.
        if (!Value(node.items.back())) return false;
        Space();
        if (pos_ < text_.size() && text_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
        return Fail("bad array");
      }
    }
    if (c == '{') {
      node.kind = Node::Object;
      ++pos_;
      Space();
      if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
      for (;;) {
        Space();
        std::pair<std::string, Node> member;
        // Object keys must be strings; String fails on anything else.
        if (!String(member.first)) return false;
        Space();
        if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("no colon");
        ++pos_;
        if (!Value(member.second)) return false;
        node.members.push_back(std::move(member));
        Space();
        if (pos_ < text_.size() && text_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
        return Fail("bad object");
      }
    }
    return Number(node);
  }
  // Number follows the JSON grammar: an optional minus, then a single 0 or a run of digits, then
  // an optional fraction and exponent. "01" stops after the 0, and the caller then fails on the 1.
  // The text is kept as written, never converted.
  bool Number(Node& node) {
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return Fail("bad number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("no digits after the point");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("no exponent digits");
    }
    node.kind = Node::Number;
    node.text = std::string(text_.substr(start, pos_ - start));
    return true;
  }
  // Append encodes the code point as UTF-16 and reuses the platform converter. For example,
  // 0x10000 minus 0x10000 is 0, giving units 0xD800 and 0xDC00.
  static void Append(char32_t cp, std::string& out) {
    out += platform::Utf16ToUtf8(cp < 0x10000 ? std::u16string(1, static_cast<char16_t>(cp))
                                              : std::u16string{static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                                                               static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))});
  }
  // Hex4 reads exactly four characters, most significant first, so "0041" gives 0x41.
  bool Hex4(char32_t& unit) {
    if (pos_ + 4 > text_.size()) return Fail("short escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      unit = unit * 16 + (h >= 'a' ? h - 'a' + 10 : h >= 'A' ? h - 'A' + 10 : h - '0');
    }
    return true;
  }
  bool String(std::string& out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("no string");
    ++pos_;
    // raw_bytes collects only the unescaped bytes. Escapes produce known code points, so only the
    // raw bytes need the UTF-8 check at the end.
    std::string raw_bytes;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      // JSON requires bytes below 0x20 to be escaped, so the writer must never emit them raw.
      if (byte < 0x20) return Fail("raw control character");
      if (byte != '\\') {
        out += text_[pos_];
        raw_bytes += text_[pos_++];
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return Fail("escape at the end");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t unit = 0;
          if (!Hex4(unit)) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return Fail("unpaired surrogate");
            pos_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("unpaired surrogate");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return Fail("unpaired surrogate");
          }
          Append(unit, out);
          break;
        }
        default: return Fail("bad escape");
      }
    }
    if (pos_ >= text_.size()) return Fail("unclosed string");
    ++pos_;
    // The raw bytes must be UTF-8 (which survives a trip through UTF-16 unchanged).
    if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(raw_bytes)) != raw_bytes)
      return Fail("invalid UTF-8");
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

struct JsonTextCase {
  std::string name;
  RecordRow row;        // one text value
  std::string decoded;  // what a JSON reader gets back
};
void PrintTo(const JsonTextCase& c, std::ostream* os) { *os << c.name; }

class JsonTextTest : public testing::TestWithParam<JsonTextCase> {};

TEST_P(JsonTextTest, ReadsBackAsValidJson) {
  const JsonTextCase& c = GetParam();
  // The column name mixes a quote, a backslash and a newline, so each case also checks that the
  // header is escaped.
  const std::string text = WriteJson({u"col\"\\\n"}, {c.row});
  JsonReader reader(text);
  JsonReader::Node root;
  ASSERT_TRUE(reader.Read(root)) << reader.error << "\n" << text;
  ASSERT_EQ(root.kind, JsonReader::Node::Object);
  ASSERT_EQ(root.members.size(), 2u);
  EXPECT_EQ(root.members[0].second.items.at(0).text, "col\"\\\n");
  // members[1] is "rows", and its first item's first item is the single value. .at() throws
  // instead of reading past the end, and gtest reports the throw as a failure.
  const JsonReader::Node& value = root.members[1].second.items.at(0).items.at(0);
  EXPECT_EQ(value.kind, JsonReader::Node::String);
  EXPECT_EQ(value.text, c.decoded);
}

// Every control byte, including 0x7F, must survive the round trip exactly. Each invalid byte
// sequence is replaced rather than dropped, so the output passes the reader's final UTF-8 check. A
// UTF-16 text with an odd trailing byte keeps its whole units and replaces the leftover byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonTextTest,
    testing::Values(
        JsonTextCase{"QuotesAndBackslashes", RowBuilder().Text("a\"b\\c/"), "a\"b\\c/"},
        JsonTextCase{"EveryControlCharacter", RowBuilder().RawText(std::string("\x00\x01\x08\x09\x0A\x0C\x0D\x1F\x7F", 9)),
                     std::string("\x00\x01\x08\x09\x0A\x0C\x0D\x1F\x7F", 9)},
        JsonTextCase{"InvalidUtf8BecomesReplacement", RowBuilder().RawText("a\xC3(\xFF\xED\xA0\x80z"),
                     "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
        JsonTextCase{"OverlongFormIsInvalid", RowBuilder().RawText("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        JsonTextCase{"ValidMultiByteKept", RowBuilder().Text("\xE2\x82\xAC\xF0\x9F\x98\x80"), "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        JsonTextCase{"Utf16LittleEndianPair", RowBuilder(TextEncoding::Utf16LittleEndian).Text("\xF0\x9F\x98\x80x"),
                     "\xF0\x9F\x98\x80x"},
        JsonTextCase{"Utf16BigEndian", RowBuilder(TextEncoding::Utf16BigEndian).Text("\xC3\xA9\"\n"), "\xC3\xA9\"\n"},
        JsonTextCase{"Utf16OddLastByte", RowBuilder(TextEncoding::Utf16LittleEndian).RawText(std::string("a\x00" "b", 3)),
                     "a\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<JsonTextCase>& info) { return info.param.name; });

}  // namespace
