/*
 * Finds and takes apart CREATE statements stored in schema texts by scanning positions rather than
 * parsing SQL, with the sqlscan helpers handling quoted texts, comments, parentheses and top-level
 * commas. The start that ClassifyStatement returns is the position the Analyse functions take,
 * each offsetting it by the length of its keyword. AnalyseTable passes each column item through
 * ReadColumn and each table-constraint item through TableKeyColumns, then decides the row key and
 * the primary key once the options after the list are known. StoredColumnOrder works only from the
 * TableStatement that AnalyseTable filled, and the ItemSpan functions work separately on finished
 * catalog entries.
 */
#include "catalog/create_statement.h"

#include <cstdint>
#include <string_view>
#include <utility>

using sqlscan::npos;
using sqlscan::Span;
using sqlscan::Text;
using sqlscan::Unit;

namespace {

// One classification rule: the text compared at a scan position and the kind a match decides.
struct Keyword {
  std::string_view text;
  StatementKind kind;
};

// ClassifyStatement tries every keyword at one position before moving to the next, so the earliest
// position in the text wins; this order only matters among keywords that match at the same
// position.
constexpr Keyword kKeywords[] = {
    {"CREATE TABLE", StatementKind::Table},
    {"CREATE INDEX", StatementKind::Index},
    {"CREATE UNIQUE INDEX", StatementKind::UniqueIndex},
    {"CREATE VIRTUAL TABLE", StatementKind::VirtualTable},
    {"_autoindex", StatementKind::AutomaticIndex},
    {"autoindex", StatementKind::AutomaticIndex},
    {"CREATE VIEW", StatementKind::View},
    {"%REATE VIEW", StatementKind::View},
    {"CREATE TRIGGER", StatementKind::Trigger},
    {"&REATE TRIGGER", StatementKind::Trigger},
};

// Words that end a column's declared type: the starts of column constraints.
constexpr std::string_view kColumnConstraintWords[] = {
    "CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
    "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS",
};

// Items of a column list that are table constraints, not columns.
constexpr std::string_view kTableConstraintWords[] = {
    "CONSTRAINT", "FOREIGN KEY", "UNIQUE", "CHECK", "PRIMARY KEY",
};

// WordsAt returns npos for no match, so any other result means the item begins a table constraint.
template <class Char>
bool StartsTableConstraint(Text<Char> text, size_t pos, size_t end) {
  for (std::string_view words : kTableConstraintWords) {
    if (sqlscan::WordsAt(text, pos, words, end) != npos) return true;
  }
  return false;
}

// "AS" is listed so that a generated column's "AS (expr)" ends its declared type.
template <class Char>
bool StartsColumnConstraint(Text<Char> text, size_t pos, size_t end) {
  for (std::string_view word : kColumnConstraintWords) {
    if (sqlscan::WordsAt(text, pos, word, end) != npos) return true;
  }
  return false;
}

// What one column definition item says about the row key.
struct ColumnFacts {
  ColumnDefinition definition;
  bool integer_type = false;    // declared type exactly INTEGER
  bool primary_key = false;     // PRIMARY KEY on the column
  bool descending_key = false;  // ... followed by DESC
};

// Whether the column constraints in [pos, end) make the column a generated one: an
// "AS (" (alone or as "GENERATED ALWAYS AS") outside quoted texts and parentheses,
// so that a CAST(x AS y) inside a CHECK or DEFAULT does not count. The word after
// the expression's ")" tells VIRTUAL from STORED.
template <class Char>
GeneratedKind ReadGenerated(Text<Char> text, size_t pos, size_t end) {
  // The predicate writes this on every call, so after the search it holds the "(" found after the
  // last candidate tried, or npos.
  size_t open = npos;
  const size_t as = sqlscan::FindOutsideQuotes(text, pos, end, true, [&](size_t p) {
    size_t after = sqlscan::WordsAt(text, p, "GENERATED ALWAYS AS", end);
    const bool generated = after != npos;
    // A bare AS counts only with "(" after it, while "GENERATED ALWAYS AS" counts even when the
    // text ends before its "(".
    if (!generated) after = sqlscan::WordsAt(text, p, "AS", end);
    if (after == npos) return false;
    after = sqlscan::SkipSpace(text, after, end);
    open = after < end && Unit(text[after]) == '(' ? after : npos;
    return generated || open != npos;
  });
  if (as == npos) return GeneratedKind::No;
  if (open == npos) return GeneratedKind::Virtual;  // cut short before its expression
  const size_t close = sqlscan::MatchingParenthesis(text, open, end);
  if (close == npos) return GeneratedKind::Virtual;
  // Example: "AS (a + b) STORED" finds "STORED" after the ")" and gives Stored; "AS (a + b)" with
  // nothing after it gives Virtual.
  const size_t word = sqlscan::SkipSpace(text, close + 1, end);
  return sqlscan::WordsAt(text, word, "STORED", end) != npos ? GeneratedKind::Stored
                                                              : GeneratedKind::Virtual;
}

// The column definition in [a, end), a at its first character: its name, then the
// declared type up to the first column constraint, then the constraints.
template <class Char>
ColumnFacts ReadColumn(Text<Char> text, size_t a, size_t end) {
  ColumnFacts facts;
  const size_t name_end = sqlscan::TokenEnd(text, a, end);
  facts.definition.name = {a, name_end};

  // The declared type: names and parenthesised sizes up to a constraint word.
  size_t pos = sqlscan::SkipSpace(text, name_end, end);
  const size_t type_begin = pos;
  size_t type_end = pos;
  // Each step takes a parenthesised group whole or one token. Example: "VARCHAR(10) NOT NULL"
  // stops at NOT with the type "VARCHAR(10)"; an unclosed "(" makes the type run to `end`.
  while (pos < end && !StartsColumnConstraint(text, pos, end)) {
    size_t next = pos;
    if (Unit(text[pos]) == '(') {
      const size_t close = sqlscan::MatchingParenthesis(text, pos, end);
      next = close == npos ? end : close + 1;
    } else {
      next = sqlscan::TokenEnd(text, pos, end);
      // Without this step the loop would make no progress on a character that is no token.
      if (next == pos) next = pos + 1;  // a stray ")" or ","
    }
    // type_end is taken before SkipSpace, so white space before the first constraint stays out of
    // the type.
    type_end = next;
    pos = sqlscan::SkipSpace(text, next, end);
  }
  facts.definition.type = {type_begin, type_end};
  // The length check plus a match ending exactly at type_end accept "INTEGER" only; "INT",
  // "INTEGER(8)" and "UNSIGNED INTEGER" fail.
  facts.integer_type = type_end - type_begin == 7 &&
                       sqlscan::WordsAt(text, type_begin, "INTEGER", type_end) == type_end;

  // PRIMARY KEY among the constraints, outside quoted texts and parentheses.
  const size_t key = sqlscan::FindOutsideQuotes(text, pos, end, true, [&](size_t p) {
    // The search starts at the first constraint word, so the declared type is never searched.
    return sqlscan::WordsAt(text, p, "PRIMARY KEY", end) != npos;
  });
  if (key != npos) {
    facts.primary_key = true;
    // WordsAt is repeated only to get the position after the phrase; it matched at `key` in the
    // search just made.
    const size_t after = sqlscan::SkipSpace(text, sqlscan::WordsAt(text, key, "PRIMARY KEY", end), end);
    // "id INTEGER PRIMARY KEY DESC" sets this, which later keeps the column from being the row
    // key.
    facts.descending_key = sqlscan::WordsAt(text, after, "DESC", end) != npos;
  }
  facts.definition.generated = ReadGenerated(text, pos, end);
  return facts;
}

// The names listed by a "PRIMARY KEY (...)" table constraint in [pos, end), each
// the first token of its item (COLLATE, ASC and DESC after it left out); empty when
// the item is no such constraint.
template <class Char>
std::vector<Span> TableKeyColumns(Text<Char> text, size_t pos, size_t end) {
  // An optional "CONSTRAINT name" is skipped: the word, then the name token after it.
  pos = sqlscan::SkipSpace(text, pos, end);
  if (const size_t after = sqlscan::WordsAt(text, pos, "CONSTRAINT", end); after != npos) {
    pos = sqlscan::SkipSpace(text, after, end);
    pos = sqlscan::SkipSpace(text, sqlscan::TokenEnd(text, pos, end), end);
  }
  const size_t after_key = sqlscan::WordsAt(text, pos, "PRIMARY KEY", end);
  if (after_key == npos) return {};
  const size_t open = sqlscan::SkipSpace(text, after_key, end);
  // A "PRIMARY KEY" with no "(" after it has no list to read.
  if (open >= end || Unit(text[open]) != '(') return {};
  const size_t close = sqlscan::MatchingParenthesis(text, open, end);
  if (close == npos) return {};
  std::vector<Span> names;
  // Example: "PRIMARY KEY (a COLLATE nocase, "b" DESC)" gives the spans a and "b"; items holding
  // only white space give nothing.
  for (const Span item : sqlscan::SplitTopLevel(text, open + 1, close)) {
    const size_t name = sqlscan::SkipSpace(text, item.begin, item.end);
    if (name < item.end) names.push_back({name, sqlscan::TokenEnd(text, name, item.end)});
  }
  return names;
}

template <class Char>
bool SameName(Text<Char> text, Span a, Span b) {
  // Quotes are removed before comparing, so "Id" and id match.
  const auto left = sqlscan::Unquote(text.substr(a.begin, a.size()));
  const auto right = sqlscan::Unquote(text.substr(b.begin, b.size()));
  return sqlscan::EqualIgnoreCase(Text<Char>(left), Text<Char>(right));
}

// The table options from `pos`, just after the column list: WITHOUT ROWID and STRICT,
// separated by commas. Anything else ends them.
template <class Char>
void ReadTableOptions(Text<Char> text, size_t pos, TableStatement& table) {
  // The options may run to the end of the whole text, not just the statement.
  const size_t end = text.size();
  for (;;) {
    pos = sqlscan::SkipSpace(text, pos, end);
    if (const size_t after = sqlscan::WordsAt(text, pos, "WITHOUT ROWID", end); after != npos) {
      table.without_rowid = true;
      pos = after;
    } else if (const size_t after_strict = sqlscan::WordsAt(text, pos, "STRICT", end);
               after_strict != npos) {
      table.strict = true;
      pos = after_strict;
    } else {
      return;
    }
    pos = sqlscan::SkipSpace(text, pos, end);
    // Only a comma continues the list. Example: ") WITHOUT ROWID, STRICT;" sets both flags and
    // stops at ";".
    if (pos >= end || Unit(text[pos]) != ',') return;
    ++pos;
  }
}

// The end of a part of a possibly qualified name: a quoted text whole, or a run of
// characters up to white space, ".", "(", ")", "," or ";".
template <class Char>
size_t NamePartEnd(Text<Char> text, size_t pos, size_t end) {
  if (pos >= end) return pos;
  // A quoted part is taken whole, so a "." inside the quotes does not split the name.
  if (sqlscan::ClosingQuote(text[pos]) != 0) return sqlscan::SkipOpaque(text, pos, end);
  while (pos < end) {
    const uint32_t u = Unit(text[pos]);
    if (sqlscan::IsSpace(text[pos]) || u == '.' || u == '(' || u == ')' || u == ',' || u == ';')
      break;
    // The start of a comment also ends the part.
    if (sqlscan::MatchesAt(text, pos, "--", end) || sqlscan::MatchesAt(text, pos, "/*", end))
      break;
    ++pos;
  }
  return pos;
}

// The position after the word at the first (case-insensitive) occurrence of `word`
// in `entry`, or npos.
template <class Char>
size_t AfterWord(Text<Char> entry, std::string_view word) {
  // This is a substring match, not a whole-word one, so the first occurrence may lie inside a
  // longer word.
  for (size_t p = 0; p + word.size() <= entry.size(); ++p) {
    if (sqlscan::MatchesAt(entry, p, word)) return p + word.size();
  }
  return npos;
}

template <class Char>
size_t FindOpenParenthesis(Text<Char> text, size_t from) {
  // The first "(" at or after `from` outside quoted texts, or npos.
  return sqlscan::FindOutsideQuotes(text, from, text.size(), false,
                                    [&](size_t p) { return Unit(text[p]) == '('; });
}

// The white space that precedes a view's AS keyword, searched from `from`; npos.
template <class Char>
size_t FindViewAs(Text<Char> text, size_t from) {
  return sqlscan::FindOutsideQuotes(text, from, text.size(), true, [&](size_t p) {
    // The predicate accepts the white space itself, so for "v  AS" the result is the first of the
    // two blanks, the run's start.
    return sqlscan::IsSpace(text[p]) &&
           sqlscan::WordsAt(text, sqlscan::SkipSpace(text, p, text.size()), "AS") != npos;
  });
}

template <class Char>
ItemSpan SpanUpTo(Text<Char> entry, size_t begin, size_t end) {
  // found is always true here; an npos end means the span runs to the end of the entry.
  return {true, {begin, end == npos ? entry.size() : end}};
}

}  // namespace

template <class Char>
Classification ClassifyStatement(Text<Char> text, size_t scan_start) {
  // The position loop is outer, so the earliest keyword in the text decides; it stops one
  // character before the end.
  for (size_t p = scan_start; p + 1 < text.size(); ++p) {
    for (const Keyword& keyword : kKeywords) {
      if (sqlscan::MatchesAt(text, p, keyword.text)) return {keyword.kind, p};
    }
  }
  return {};
}

template <class Char>
AnalysisResult AnalyseTable(Text<Char> text, size_t start, TableNameEnd name_rule,
                            TableStatement& table) {
  table = {};
  const size_t name_begin = start + 13;  // "CREATE TABLE" and one blank
  if (name_begin >= text.size()) return AnalysisResult::RanPastEnd;
  if (Unit(text[name_begin]) == ')') return AnalysisResult::Skipped;

  // With AtParenthesis only "(" ends the name, so blanks before it stay in the span.
  const size_t name_end =
      sqlscan::FindOutsideQuotes(text, name_begin, text.size(), false, [&](size_t p) {
        return Unit(text[p]) == '(' ||
               (name_rule == TableNameEnd::AtSpaceOrParenthesis && sqlscan::IsSpace(text[p]));
      });
  if (name_end == npos) return AnalysisResult::RanPastEnd;
  table.name = {name_begin, name_end};

  // Searched from the name's end, so with AtSpaceOrParenthesis the "(" after the blank is still
  // found.
  const size_t open = FindOpenParenthesis(text, name_end);
  if (open == npos) return AnalysisResult::RanPastEnd;
  const size_t close = sqlscan::MatchingParenthesis(text, open);
  if (close == npos) return AnalysisResult::RanPastEnd;
  table.sql_end = close;

  std::vector<ColumnFacts> columns;
  Span key_by_constraint;       // the last one-column key constraint's name
  std::vector<Span> key_names;  // the last key constraint's names
  bool in_constraints = false;
  // Once one item starts a table constraint, every later item is treated as a constraint too, so a
  // column listed after a constraint is not read as a column.
  for (const Span item : sqlscan::SplitTopLevel(text, open + 1, close)) {
    const size_t a = sqlscan::SkipSpace(text, item.begin, item.end);
    if (a >= item.end) continue;  // an empty item of a damaged list
    if (!in_constraints && StartsTableConstraint(text, a, item.end)) in_constraints = true;
    if (in_constraints) {
      std::vector<Span> named = TableKeyColumns(text, a, item.end);
      // Only a one-column list can make a row key, so "PRIMARY KEY (a, b)" sets key_names but not
      // key_by_constraint.
      if (named.size() == 1) key_by_constraint = named[0];
      if (!named.empty()) key_names = std::move(named);
      continue;
    }
    columns.push_back(ReadColumn(text, a, item.end));
  }

  // This must run before the loop below, because is_key needs without_rowid.
  ReadTableOptions(text, close + 1, table);
  for (ColumnFacts& column : columns) {
    const bool inline_key = column.primary_key && !column.descending_key;
    const bool constraint_key =
        !key_by_constraint.empty() && SameName(text, column.definition.name, key_by_constraint);
    // Example: "id INTEGER PRIMARY KEY" in a rowid table is the key; the same column in a WITHOUT
    // ROWID table, or declared "id INT PRIMARY KEY", is not.
    column.definition.is_key =
        !table.without_rowid && column.integer_type && (inline_key || constraint_key);
    table.columns.push_back(column.definition);
  }

  // The linear scan keeps each index once and at its first place; key lists are short.
  const auto add_key_column = [&](size_t index) {
    for (size_t listed : table.primary_key_columns) {
      if (listed == index) return;  // a column named twice is one key column
    }
    table.primary_key_columns.push_back(index);
  };
  // A constraint's list replaces the columns' own PRIMARY KEY marks; a name that matches no column
  // adds nothing.
  if (!key_names.empty()) {
    for (const Span key_name : key_names) {
      for (size_t i = 0; i < table.columns.size(); ++i) {
        if (SameName(text, table.columns[i].name, key_name)) {
          add_key_column(i);
          break;
        }
      }
    }
  } else {
    // columns and table.columns were filled in the same order, so the indexes agree.
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].primary_key) add_key_column(i);
    }
  }
  return AnalysisResult::Ok;
}

template <class Char>
AnalysisResult AnalyseIndex(Text<Char> text, size_t start, bool unique, IndexStatement& index) {
  index = {};
  // 13 is "CREATE INDEX" (12) plus a blank; 20 is "CREATE UNIQUE INDEX" (19) plus a blank.
  const size_t name_begin = start + (unique ? 20 : 13);  // the keyword and one blank
  if (name_begin >= text.size()) return AnalysisResult::RanPastEnd;
  const size_t name_end = sqlscan::TokenEnd(text, name_begin, text.size());
  index.name = {name_begin, name_end};

  size_t pos = sqlscan::SkipSpace(text, name_end, text.size());
  // ON is optional; without it the token after the name is taken as the table.
  if (const size_t after_on = sqlscan::WordsAt(text, pos, "ON"); after_on != npos) pos = after_on;
  pos = sqlscan::SkipSpace(text, pos, text.size());
  index.table = {pos, sqlscan::TokenEnd(text, pos, text.size())};
  const size_t open = FindOpenParenthesis(text, index.table.end);
  if (open == npos) return AnalysisResult::RanPastEnd;
  const size_t close = sqlscan::MatchingParenthesis(text, open);
  if (close == npos) return AnalysisResult::RanPastEnd;

  for (const Span item : sqlscan::SplitTopLevel(text, open + 1, close)) {
    // Items holding only white space are skipped, and each end is taken after trimming. Example:
    // "CREATE INDEX i ON t(a, b )" records the ends just after "a" and just after "b".
    if (sqlscan::SkipSpace(text, item.begin, item.end) >= item.end) continue;
    index.entry_ends.push_back(sqlscan::TrimEnd(text, item).end);
  }
  return AnalysisResult::Ok;
}

template <class Char>
AnalysisResult AnalyseView(Text<Char> text, size_t start) {
  // 11 is the length of "CREATE VIEW"; no blank is added because FindViewAs looks for the white
  // space itself.
  return FindViewAs(text, start + 11) == npos ? AnalysisResult::NoAsClause : AnalysisResult::Ok;
}

template <class Char>
AnalysisResult AnalyseVirtualTable(Text<Char> text, size_t start, VirtualTableStatement& table) {
  table = {};
  const size_t end = text.size();
  // No blank is added here; the SkipSpace below takes any white space there is.
  size_t pos = start + 20;  // "CREATE VIRTUAL TABLE"
  if (pos >= end) return AnalysisResult::RanPastEnd;
  pos = sqlscan::SkipSpace(text, pos, end);
  if (const size_t after = sqlscan::WordsAt(text, pos, "IF NOT EXISTS", end); after != npos)
    pos = sqlscan::SkipSpace(text, after, end);

  // [schema.]name: the part before a "." is the schema.
  size_t name_end = NamePartEnd(text, pos, end);
  // Only a non-empty first part followed by "." makes a schema prefix; the part after the "."
  // becomes the name and the schema is dropped.
  if (const size_t dot = sqlscan::SkipSpace(text, name_end, end);
      name_end > pos && dot < end && Unit(text[dot]) == '.') {
    pos = sqlscan::SkipSpace(text, dot + 1, end);
    name_end = NamePartEnd(text, pos, end);
  }
  // An empty part means no name was found at this position.
  if (name_end == pos) return AnalysisResult::RanPastEnd;
  table.name = {pos, name_end};

  pos = sqlscan::SkipSpace(text, name_end, end);
  const size_t after_using = sqlscan::WordsAt(text, pos, "USING", end);
  if (after_using == npos) return AnalysisResult::RanPastEnd;
  pos = sqlscan::SkipSpace(text, after_using, end);
  const size_t module_end = NamePartEnd(text, pos, end);
  if (module_end == pos) return AnalysisResult::RanPastEnd;
  table.module = {pos, module_end};
  // These defaults stand when the module has no argument list.
  table.arguments = {module_end, module_end};
  table.sql_end = module_end;

  const size_t open = sqlscan::SkipSpace(text, module_end, end);
  // A module without "(" is complete as it is.
  if (open >= end || Unit(text[open]) != '(') return AnalysisResult::Ok;
  const size_t close = sqlscan::MatchingParenthesis(text, open, end);
  if (close == npos) return AnalysisResult::RanPastEnd;
  table.arguments = {open + 1, close};
  table.sql_end = close + 1;
  return AnalysisResult::Ok;
}

std::vector<int32_t> StoredColumnOrder(const TableStatement& table) {
  std::vector<int32_t> order;
  // `placed` keeps each column to one place, so key columns placed first are skipped in the
  // declared-order pass; key indexes out of range are ignored.
  std::vector<bool> placed(table.columns.size(), false);
  const auto place = [&](size_t index) {
    if (index >= table.columns.size() || placed[index]) return;
    placed[index] = true;
    // A VIRTUAL column is still marked placed, so it is never emitted.
    if (table.columns[index].generated != GeneratedKind::Virtual)
      order.push_back(static_cast<int32_t>(index));
  };
  // Example: columns a, b, c with b VIRTUAL and a WITHOUT ROWID key (c, a) give {2, 0}; as a rowid
  // table the same columns give {0, 2}.
  if (table.without_rowid) {
    for (size_t index : table.primary_key_columns) place(index);
  }
  for (size_t index = 0; index < table.columns.size(); ++index) place(index);
  return order;
}

// From just after `word` up to the first "(": the item text of tables and indexes.
template <class Char>
ItemSpan SpanAfterWordToParenthesis(Text<Char> entry, const char* word) {
  const size_t begin = AfterWord(entry, word);
  if (begin == npos) return {};
  // An npos from the search makes the span run to the end of the entry.
  return SpanUpTo(entry, begin, FindOpenParenthesis(entry, begin));
}

template <class Char>
ItemSpan TableItemSpan(Text<Char> entry) {
  return SpanAfterWordToParenthesis(entry, "TABLE");
}

template <class Char>
ItemSpan IndexItemSpan(Text<Char> entry) {
  return SpanAfterWordToParenthesis(entry, "INDEX");
}

template <class Char>
ItemSpan ViewItemSpan(Text<Char> entry) {
  const size_t begin = AfterWord(entry, "VIEW");
  if (begin == npos) return {};
  return SpanUpTo(entry, begin, FindViewAs(entry, begin));
}

template <class Char>
ItemSpan TriggerItemSpan(Text<Char> entry) {
  size_t begin = AfterWord(entry, "TRIGGER");
  if (begin == npos) return {};
  while (begin < entry.size() && sqlscan::IsSpace(entry[begin])) ++begin;
  return SpanUpTo(entry, begin,
                  sqlscan::FindOutsideQuotes(entry, begin, entry.size(), false,
                                             [&](size_t p) { return sqlscan::IsSpace(entry[p]); }));
}

// The functions defined here are templates, so these explicit instantiations are what callers in
// other files link against; StoredColumnOrder is no template and needs none.
#define QUORLEX_INSTANTIATE_CREATE_STATEMENT(Char)                                              \
  template Classification ClassifyStatement<Char>(Text<Char>, size_t);                         \
  template AnalysisResult AnalyseTable<Char>(Text<Char>, size_t, TableNameEnd, TableStatement&); \
  template AnalysisResult AnalyseIndex<Char>(Text<Char>, size_t, bool, IndexStatement&);       \
  template AnalysisResult AnalyseView<Char>(Text<Char>, size_t);                               \
  template AnalysisResult AnalyseVirtualTable<Char>(Text<Char>, size_t, VirtualTableStatement&); \
  template ItemSpan TableItemSpan<Char>(Text<Char>);                                           \
  template ItemSpan IndexItemSpan<Char>(Text<Char>);                                           \
  template ItemSpan ViewItemSpan<Char>(Text<Char>);                                            \
  template ItemSpan TriggerItemSpan<Char>(Text<Char>);

QUORLEX_INSTANTIATE_CREATE_STATEMENT(char)
QUORLEX_INSTANTIATE_CREATE_STATEMENT(char16_t)
