/*
 * Reads a virtual table's module name and argument text into a VirtualTableShape: its columns, the
 * R*Tree auxiliary count and the FTS content table. The catalog-entry overload analyses the stored
 * CREATE statement to find the module and argument spans. The two-string overload classes the
 * module and splits the arguments into pieces. It then hands them to the FTS or R*Tree reader, and
 * both readers use ReadArgument to get each piece's first token and whether "=" follows it. A
 * module classed Other returns with no columns.
 */
#include "catalog/virtual_table_shape.h"

#include <array>

#include "catalog/create_statement.h"
#include "catalog/sql_scan.h"

namespace {

using sqlscan::Span;
using Text = std::u16string_view;

// Compares without regard to case by upper-casing each unit of both sides; the lengths must match
// first, so "FTS4" equals "fts4" but "fts" never matches "fts4".
bool SameAscii(Text text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (sqlscan::UpperUnit(text[i]) != sqlscan::UpperUnit(ascii[i])) return false;
  }
  return true;
}

// An argument's first token and whether it is an option (the token followed by
// "="); the token is empty for an empty argument.
struct Argument {
  Text token;
  bool option = false;
  Text value;  // an option's value, as written
};

// Takes the span's first token after leading blanks; when "=" follows it, the argument is an
// option and its value is the rest of the span with blanks trimmed at both ends. For example,
// "content = 'docs' " gives token "content", option true and value "'docs'", quotes kept.
Argument ReadArgument(Text text, Span item) {
  Argument argument;
  const size_t begin = sqlscan::SkipSpace(text, item.begin, item.end);
  const size_t end = sqlscan::TokenEnd(text, begin, item.end);
  // A span that is empty or all blanks gives an empty token, which both readers skip.
  if (end <= begin) return argument;
  argument.token = text.substr(begin, end - begin);
  // "name=value" written without blanks is one token up to the "="; split it there.
  if (sqlscan::ClosingQuote(argument.token.front()) == 0) {
    if (const size_t equals = argument.token.find(u'='); equals != Text::npos) {
      argument.option = true;
      argument.token = argument.token.substr(0, equals);
      const Span rest = sqlscan::TrimEnd(text, {sqlscan::SkipSpace(text, begin + equals + 1, item.end), item.end});
      argument.value = text.substr(rest.begin, rest.size());
      return argument;
    }
  }
  // Handles blanks before the "=", as in "tokenize = porter": the token ends at the blank and the
  // "=" is found after skipping blanks.
  const size_t after = sqlscan::SkipSpace(text, end, item.end);
  if (after < item.end && text[after] == u'=') {
    argument.option = true;
    const Span rest = sqlscan::TrimEnd(text, {sqlscan::SkipSpace(text, after + 1, item.end), item.end});
    argument.value = text.substr(rest.begin, rest.size());
  }
  return argument;
}

CatalogColumn Column(Text written, ColumnAffinity affinity) {
  CatalogColumn column;
  column.name_as_written = CString(written);
  column.name = EngineName(written);
  column.affinity = affinity;
  return column;
}

// Each non-option argument becomes a Blob column named by its first token alone, so "body TEXT"
// gives a column "body". Of the options only content= is kept, and a later content= replaces an
// earlier one.
void AddFtsColumns(Text text, const std::vector<Span>& items, VirtualTableShape& shape) {
  for (const Span& item : items) {
    const Argument argument = ReadArgument(text, item);
    if (argument.token.empty()) continue;
    if (!argument.option) {
      shape.columns.push_back(Column(argument.token, ColumnAffinity::Blob));
    } else if (SameAscii(argument.token, "content")) {
      shape.content_table = EngineName(argument.value);
    }
  }
}

// The first plain column gets Integer (the id), and each later plain column gets Real for rtree
// and Integer for rtree_i32. Arguments starting with "+" are held aside as Blob columns and
// appended after all plain ones. For example, rtree "id, x0, +label, x1" gives id Integer, x0
// Real, x1 Real, label Blob, and an auxiliary count of 1.
void AddRtreeColumns(Text text, const std::vector<Span>& items, VirtualTableShape& shape) {
  const ColumnAffinity coordinate =
      shape.module == VirtualModule::Rtree ? ColumnAffinity::Real : ColumnAffinity::Integer;
  std::vector<CatalogColumn> auxiliary;
  for (const Span& item : items) {
    const size_t begin = sqlscan::SkipSpace(text, item.begin, item.end);
    if (begin < item.end && text[begin] == u'+') {
      const Argument argument = ReadArgument(text, {begin + 1, item.end});
      if (!argument.token.empty()) auxiliary.push_back(Column(argument.token, ColumnAffinity::Blob));
      continue;
    }
    const Argument argument = ReadArgument(text, item);
    if (argument.token.empty()) continue;
    shape.columns.push_back(
        Column(argument.token, shape.columns.empty() ? ColumnAffinity::Integer : coordinate));
  }
  shape.auxiliary_columns = static_cast<int32_t>(auxiliary.size());
  for (CatalogColumn& column : auxiliary) shape.columns.push_back(std::move(column));
}

}  // namespace

// Puts the name into engine form, then compares it without regard to case against the five known
// module names; any other name is Other.
VirtualModule VirtualModuleOf(std::u16string_view module) {
  const CString name = EngineName(module);
  static constexpr std::array<std::pair<std::string_view, VirtualModule>, 5> kModules = {{
      {"fts3", VirtualModule::Fts3},
      {"fts4", VirtualModule::Fts4},
      {"fts5", VirtualModule::Fts5},
      {"rtree", VirtualModule::Rtree},
      {"rtree_i32", VirtualModule::RtreeI32},
  }};
  for (const auto& [word, kind] : kModules) {
    if (SameAscii(name, word)) return kind;
  }
  return VirtualModule::Other;
}

VirtualTableShape VirtualTableShapeOf(std::u16string_view module, std::u16string_view arguments) {
  VirtualTableShape shape;
  shape.module = VirtualModuleOf(module);
  if (shape.module == VirtualModule::Other) return shape;
  // One span per top-level argument of the text; each reader sees the pieces in written order.
  const std::vector<Span> items = sqlscan::SplitTopLevel(arguments, 0, arguments.size());
  if (shape.module == VirtualModule::Rtree || shape.module == VirtualModule::RtreeI32)
    AddRtreeColumns(arguments, items, shape);
  else
    AddFtsColumns(arguments, items, shape);
  return shape;
}

// Gives the default shape (module Other, no columns) for a non-virtual entry or a statement that
// does not analyse as Ok; the module and argument spans both index into the same stored statement.
VirtualTableShape VirtualTableShapeOf(const CatalogTable& table) {
  if (!table.is_virtual) return {};
  // The catalog keeps the statement from its CREATE on.
  const Text statement = table.statement;
  VirtualTableStatement parsed;
  if (AnalyseVirtualTable<char16_t>(statement, 0, parsed) != AnalysisResult::Ok) return {};
  return VirtualTableShapeOf(statement.substr(parsed.module.begin, parsed.module.size()),
                             statement.substr(parsed.arguments.begin, parsed.arguments.size()));
}
