/*
 * Sorts the rows a recovery scan finds into per-table sets, dropped-table sets and lost-and-found
 * sets grouped by value shape, then moves them all into one RecoveredData. SetDropped must come
 * before AddToDropped, since it sizes the dropped sets. Finish moves out every set that has rows
 * and resets the builder. StatusOf and SameValues judge a found row against the live row of the
 * same row id.
 */
#include "catalog/recovered_rows_builder.h"

#include <utility>

namespace {

// NULL and Absent both give 'N', the letter AddLost lets match any kind.
char PatternOf(const Value& value) {
  switch (value.type) {
    case ValueType::Integer: return 'I';
    case ValueType::Real: return 'R';
    case ValueType::Text: return 'T';
    case ValueType::Blob: return 'B';
    case ValueType::Null:
    case ValueType::Absent: break;
  }
  return 'N';
}

// Text and blob bytes are fetched through the row each value belongs to, so `a` must hold `x` and
// `b` must hold `y`. Two NULLs, or two Absents, count as equal.
bool SameValue(const RecordRow& a, const Value& x, const RecordRow& b, const Value& y) {
  if (x.type != y.type) return false;
  switch (x.type) {
    case ValueType::Integer: return x.integer == y.integer;
    case ValueType::Real: return x.real == y.real;
    case ValueType::Text:
    case ValueType::Blob: return a.BytesOf(x) == b.BytesOf(y);
    case ValueType::Null:
    case ValueType::Absent: return true;
  }
  return false;
}

// One set per table of `catalog` with rows in `found` (by table index), in
// catalog order.
void MoveTableSets(const DatabaseCatalog& catalog, std::vector<PackedRows>& found,
                   std::vector<RecoveredSet>& sets) {
  // Empty sets are skipped, but set.table keeps the catalog index. For example, rows only in
  // tables 0 and 2 give two sets, with table 0 and table 2.
  for (size_t table = 0; table < found.size(); ++table) {
    if (found[table].empty()) continue;
    const CatalogTable& entry = catalog.tables[table];
    RecoveredSet set;
    set.name = entry.name;
    set.table = static_cast<int32_t>(table);
    set.columns = entry.columns;
    set.rows = std::move(found[table]);
    sets.push_back(std::move(set));
  }
}

}  // namespace

// found_ starts with one empty set per catalog table, so the Add calls can index it directly.
// catalog_ is a reference, so the catalog must outlive the builder.
RecoveredRowsBuilder::RecoveredRowsBuilder(const DatabaseCatalog& catalog)
    : catalog_(catalog), found_(catalog.tables.size()) {}

void RecoveredRowsBuilder::RemoveFromTable(int32_t table, const std::vector<size_t>& rows) {
  if (rows.empty()) return;
  found_[static_cast<size_t>(table)].Erase(rows);
}

void RecoveredRowsBuilder::AddToTable(int32_t table, const RecordRow& row, const PackedRows::Places* places) {
  PackedRows& rows = found_[static_cast<size_t>(table)];
  const int32_t key = catalog_.tables[static_cast<size_t>(table)].key_column;
  // A row goes in unchanged when its row id is unknown, when the table has no row-key column (key
  // < 0), or when the key column already holds a non-NULL value.
  if (!row.has_row_id || key < 0 || row.At(static_cast<size_t>(key)).type != ValueType::Null) {
    rows.Add(row, places);
    return;
  }
  // The record stores NULL for the row-key column; the row id is its value, as the
  // live rows hand it over.
  keyed_ = row;
  Value& value = keyed_.values[static_cast<size_t>(key)];
  value.type = ValueType::Integer;
  value.integer = row.row_id;
  rows.Add(keyed_, places);
}

void RecoveredRowsBuilder::AddLost(const RecordRow& row, const PackedRows::Places* places) {
  std::vector<char> pattern;
  pattern.reserve(row.values.size());
  for (const Value& value : row.values) pattern.push_back(PatternOf(value));
  // The first compatible set, in opening order, takes the row, and its 'N' columns take the row's
  // letters. For example, a set I R N and a row I N T match, and the set becomes I R T; later rows
  // must then fit that narrower shape.
  for (LostAndFound& set : lost_) {
    if (set.pattern.size() != pattern.size()) continue;
    bool compatible = true;
    for (size_t i = 0; i < pattern.size() && compatible; ++i)
      compatible = pattern[i] == 'N' || set.pattern[i] == 'N' || pattern[i] == set.pattern[i];
    if (!compatible) continue;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (set.pattern[i] == 'N') set.pattern[i] = pattern[i];
    }
    set.rows.Add(row, places);
    return;
  }
  // With no compatible set, a new one opens, and its position gives the number in its name in
  // Finish.
  lost_.push_back(LostAndFound{std::move(pattern), {}});
  lost_.back().rows.Add(row, places);
}

void RecoveredRowsBuilder::SetDropped(DatabaseCatalog dropped) {
  dropped_ = std::move(dropped);
  found_dropped_.clear();
  found_dropped_.resize(dropped_.tables.size());
}

void RecoveredRowsBuilder::AddToDropped(int32_t table, const RecordRow& row, const PackedRows::Places* places) {
  found_dropped_[static_cast<size_t>(table)].Add(row, places);
}

// Afterwards found_ again holds empty per-table sets and there is no dropped catalog, so
// AddToDropped needs a new SetDropped.
std::unique_ptr<RecoveredData> RecoveredRowsBuilder::Finish(bool complete) {
  auto data = std::make_unique<RecoveredData>();
  data->complete = complete;
  MoveTableSets(catalog_, found_, data->tables);
  for (size_t i = 0; i < lost_.size(); ++i) {
    RecoveredSet set;
    // Set names count from 1 but columns from 0: lost_and_found_1 has the columns c0, c1, and so
    // on.
    set.name = u"lost_and_found_" + platform::ToDecimalU(i + 1);
    for (size_t column = 0; column < lost_[i].pattern.size(); ++column) {
      CatalogColumn entry;
      entry.name = entry.name_as_written = u"c" + platform::ToDecimalU(column);
      set.columns.push_back(entry);
    }
    set.rows = std::move(lost_[i].rows);
    data->lost_and_found.push_back(std::move(set));
  }
  MoveTableSets(dropped_, found_dropped_, data->dropped_tables);
  data->dropped = std::move(dropped_);
  found_.clear();
  found_.resize(catalog_.tables.size());
  lost_.clear();
  dropped_ = {};
  found_dropped_.clear();
  return data;
}

RowStatus StatusOf(RowSource source, const RecordRow& found, const RecordRow* live) {
  // An orphan-page row counts as an older copy only when the live row exists and its values agree;
  // otherwise it is unknown. Any other row is an older copy whenever a live row exists, and
  // deleted otherwise.
  if (source == RowSource::OrphanPage)
    return live != nullptr && SameValues(found, *live) ? RowStatus::OlderCopy : RowStatus::Unknown;
  return live != nullptr ? RowStatus::OlderCopy : RowStatus::Deleted;
}

bool SameValues(const RecordRow& found, const RecordRow& live) {
  // Extra live columns are ignored. For example, 3 found values match a live row of 4 whose first
  // 3 agree.
  if (live.values.size() < found.values.size()) return false;
  for (size_t i = 0; i < found.values.size(); ++i) {
    const Value& value = found.values[i];
    // A value rebuilt, or never read (its bytes lie beyond where the record was
    // cut), says nothing against the live row.
    if (value.uncertain || value.type == ValueType::Absent) continue;
    if (!SameValue(found, value, live, live.values[i])) return false;
  }
  return true;
}

void NoteRowsFound(ReadMonitor& monitor, const RecoveredData& data) {
  // The parentheses count the table sets and the lost-and-found sets; the dropped-table sets get
  // no count of their own.
  monitor.Note(u"Rows found outside the live tables: " + platform::ToDecimalU(data.RowCount()) + u" (" +
               platform::ToDecimalU(data.tables.size()) + u" tables, " +
               platform::ToDecimalU(data.lost_and_found.size()) + u" lost-and-found sets)");
}
