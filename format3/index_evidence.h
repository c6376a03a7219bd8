// What a rowid table's indexes say about the rows a tree holds: each index entry is
// the indexed values of one row followed by its row id, so a page of rows that
// belongs to the table has, at those row ids, the values the index holds. Tables of
// the same columns, which no look at the rows alone tells apart, are told apart so.
//
// Which indexes a table has comes from the schema rows the schema walk read
// (IndexRoot): every row of type "index", automatic ones included, names its root
// and its table (tbl_name, matched to the catalog's tables ignoring ASCII case).
//
// Index b-tree cells (leaf page type 10, interior type 2):
//
//   interior only  4-byte left child page
//   payload length varint, then the record: indexed values ..., row id (last)
//
// Only records whose payload lies wholly on their page are read; values are
// compared as the engine stores them (integers and integral reals alike, texts and
// blobs by their bytes in the database's encoding). An index value agrees with a
// row when one of the row's values (the row id standing for the key column) equals
// it; an expression index's values may agree with nothing, which counts as no
// evidence only when no entry of the sample agrees.
//
// Bounds: the index walks read each page once, 64 levels down
// at most; a sample is the first 16 entries of each index; a full read of a
// table's indexes keeps at most 1,000,000 entries (about 100 MB).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "catalog/database_catalog.h"
#include "file_access/reader.h"
#include "format3/page_geometry.h"
#include "format3/page_header.h"

// An index b-tree as its schema row names it: the root and the table indexed
// (tbl_name, decoded). The automatic indexes of UNIQUE and PRIMARY KEY constraints,
// whose rows hold no statement and have no catalog entry, are among them.
struct IndexRoot {
  CString table;
  uint32_t root = 0;
};

class IndexEvidence {
 public:
  // How the rows of a tree or a page compare with a table's index entries.
  struct Verdict {
    uint32_t agree = 0;     // the row id found, the indexed values among its values
    uint32_t disagree = 0;  // the row id found with other values
    uint32_t missing = 0;   // the row id not found

    uint32_t total() const { return agree + disagree + missing; }
    // Most entries agree: the rows are the table's.
    bool Holds() const { return agree > 0 && 2 * agree > total(); }
    // Something to judge by, and nothing agrees.
    bool Denies() const { return agree == 0 && total() > 0; }
  };

  // The reader and headers are used while the object lives.
  IndexEvidence(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers);

  // Gives each table of `catalog` the `indexes` whose table it is; false when no
  // table has one (nothing to judge by).
  bool UseIndexes(const DatabaseCatalog& catalog, const std::vector<IndexRoot>& indexes);
  bool HasIndexes(size_t table) const { return table < roots_.size() && !roots_[table].empty(); }

  // The first entries of `table`'s indexes looked up in the table tree under `root`.
  Verdict CheckTree(size_t table, uint32_t root);

  // The table leaf `page`'s cells looked up among all of `table`'s index entries.
  Verdict CheckLeaf(size_t table, uint32_t page);

 private:
  struct Entry {
    int64_t row_id = 0;
    std::vector<uint64_t> values;  // hashes of the indexed values
  };
  // A table row's values on its page, hashed, the row id's first.
  struct Row {
    int64_t row_id = 0;
    std::vector<uint64_t> values;
    bool whole = false;  // false: values past the page's part of the record are left out
  };

  bool IsPage(uint32_t page) const;
  // Entries of the index tree under `root`, in key order, until `limit` are read.
  void ReadIndex(uint32_t root, size_t limit, std::vector<Entry>& out);
  // The row `row_id` of the table tree under `root`; false when it is not found.
  bool FindRow(uint32_t root, int64_t row_id, Row& out);
  // The table leaf cell at `at` of a page's `size` bytes `data`: row id and values
  // on the page; with `only`, false at once for a cell of another row id.
  bool ReadTableCell(const uint8_t* data, uint32_t size, uint32_t at, Row& out, const int64_t* only = nullptr) const;
  static bool Agrees(const std::vector<uint64_t>& index_values, const Row& row);

  Reader& source_;
  const PageGeometry& geometry_;
  const std::vector<PageHeader>& headers_;
  std::vector<std::vector<uint32_t>> roots_;  // per catalog table: its indexes' roots
  std::vector<std::vector<Entry>> samples_;   // per catalog table, read on first use
  std::vector<bool> sampled_;
  // Per catalog table, read on first use: row id -> the values of its entries.
  std::vector<std::unordered_map<int64_t, std::vector<uint64_t>>> entries_;
  std::vector<bool> entries_read_;
};
