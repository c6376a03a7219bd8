// Search all tables: a text or a number in every table a query can name (live
// tables, TABLE__recovered, lost_and_found_N), row by row as the readers send them.
//
//   a text     found in a text value holding it, ignoring ASCII case
//   a number   (what reads whole as a decimal integer or real) also found in an
//              integer or real value equal to it; texts are searched as above
// Blobs are not searched. Hits are listed in table order, then row order; each
// names its table, the row's position in what the table sends (the record list's
// order), its row id when it has one, the column, and an excerpt around the match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/query_database.h"

struct SearchHit {
  size_t table = 0;          // entry of the source's Tables()
  std::string table_name;    // UTF-8
  uint64_t row_position = 0; // 0-based, in the order the table's rows are sent
  bool has_row_id = false;
  int64_t row_id = 0;
  size_t column = 0;
  std::string column_name;   // UTF-8
  std::string excerpt;       // UTF-8, the match with some text either side
};

struct SearchResult {
  std::vector<SearchHit> hits;
  bool stopped = false;
  bool limited = false;  // more hits than `max_hits`: the search ended there
};

// Characters of context either side of a match in an excerpt.
inline constexpr size_t kExcerptContext = 24;

SearchResult SearchAllTables(QueryTableSource& source, std::string_view needle, ReadMonitor& monitor,
                             size_t max_hits = 10000);
