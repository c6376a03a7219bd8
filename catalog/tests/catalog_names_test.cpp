// The typed catalog's rules: affinity by declared type and the engine's names.
#include <gtest/gtest.h>

#include "catalog/database_catalog.h"

namespace {

// One row of the affinity table: a label, a declared type, and the affinity it must give.
struct AffinityCase {
  const char* name;
  const char16_t* declared;
  ColumnAffinity affinity;
};

// gtest prints a failing parameter with this, so it is reported by its label.
void PrintTo(const AffinityCase& c, std::ostream* out) { *out << c.name; }

class AffinityTest : public ::testing::TestWithParam<AffinityCase> {};

TEST_P(AffinityTest, DeclaredTypeGivesTheEnginesAffinity) {
  EXPECT_EQ(AffinityOfDeclaredType(GetParam().declared), GetParam().affinity);
}

// The cases cover letter case (bigint, float), size suffixes (VARCHAR(20), NUMERIC(10,2)), an
// empty type giving Blob, and types matching no keyword (DATE, BOOLEAN) falling to Numeric.
INSTANTIATE_TEST_SUITE_P(
    Types, AffinityTest,
    ::testing::Values(AffinityCase{"Integer", u"INTEGER", ColumnAffinity::Integer},
                      AffinityCase{"BigIntLowerCase", u"bigint", ColumnAffinity::Integer},
                      // INT wins over everything after it, even inside another word.
                      AffinityCase{"FloatingPointHasInt", u"FLOATING POINT", ColumnAffinity::Integer},
                      AffinityCase{"Varchar", u"VARCHAR(20)", ColumnAffinity::Text},
                      AffinityCase{"Clob", u"CLOB", ColumnAffinity::Text},
                      AffinityCase{"Blob", u"BLOB", ColumnAffinity::Blob},
                      AffinityCase{"NoType", u"", ColumnAffinity::Blob},
                      AffinityCase{"Real", u"REAL", ColumnAffinity::Real},
                      AffinityCase{"Float", u"float", ColumnAffinity::Real},
                      AffinityCase{"DoublePrecision", u"DOUBLE PRECISION", ColumnAffinity::Real},
                      AffinityCase{"Numeric", u"NUMERIC(10,2)", ColumnAffinity::Numeric},
                      AffinityCase{"Date", u"DATE", ColumnAffinity::Numeric},
                      AffinityCase{"Boolean", u"BOOLEAN", ColumnAffinity::Numeric}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the name table: a label, the name as written in SQL, and the name EngineName must
// return.
struct NameCase {
  const char* name;
  const char16_t* written;
  const char16_t* engine;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class EngineNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EngineNameTest, OneQuotePairGoesAndDoubledQuotesAreUndone) {
  EXPECT_EQ(EngineName(GetParam().written), GetParam().engine);
}

// The cases cover each quote style, a doubled quote undone inside double quotes, "]]" kept inside
// brackets, a trailing blank dropped, and unbalanced or empty names returned as given.
INSTANTIATE_TEST_SUITE_P(
    Names, EngineNameTest,
    ::testing::Values(NameCase{"Bare", u"fid", u"fid"},
                      NameCase{"BlankAfter", u"t1 ", u"t1"},
                      NameCase{"DoubleQuotes", u"\"fid\"", u"fid"},
                      NameCase{"DoubledInside", u"\"a\"\"b\"", u"a\"b"},
                      NameCase{"SingleQuotes", u"'Packages'", u"Packages"},
                      NameCase{"Brackets", u"[Order Date]", u"Order Date"},
                      NameCase{"BracketInside", u"[a]]", u"a]"},
                      NameCase{"Backticks", u"`srid`", u"srid"},
                      NameCase{"Unbalanced", u"\"open", u"\"open"},
                      NameCase{"Empty", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Three tables are written in different quote styles and then looked up by names that differ in
// case or in quoting. FindTable returns the table's index, or nullopt for an unknown name. For
// example, "[Order Items]" finds index 1, the table written with double quotes.
TEST(CatalogLookup, TablesAreFoundByTheEnginesNameIgnoringCase) {
  DatabaseCatalog catalog;
  for (const char16_t* written : {u"'Packages'", u"\"Order Items\"", u"plain"}) {
    CatalogTable table;
    table.name_as_written = written;
    // name holds the unquoted form, which the lookups are expected to match.
    table.name = EngineName(written);
    catalog.tables.push_back(table);
  }
  EXPECT_EQ(catalog.FindTable(u"packages"), 0u);
  EXPECT_EQ(catalog.FindTable(u"'Packages'"), 0u);
  EXPECT_EQ(catalog.FindTable(u"[Order Items]"), 1u);
  EXPECT_EQ(catalog.FindTable(u"PLAIN"), 2u);
  EXPECT_EQ(catalog.FindTable(u"missing"), std::nullopt);
}

}  // namespace
