// Damaged copies of databases made with the sqlite3 program, one class of damage at
// a time, for tests that count the rows that come back against the rows that went
// in.
//
// The maker takes a healthy file, learns from sqlite3 which pages belong to which
// table and what they are (leaf, interior, overflow), and damages its own copy of
// the bytes; the healthy file is never changed. Each damage returns the pages it
// made unreadable, so a test can tell the rows whose cells were lost from the rows
// whose cells are intact.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/format3_pages.h"
#include "tests/support/page_builder.h"

namespace testing_support {

class DamageMaker {
 public:
  // Reads `healthy` (a format 3 file made by sqlite3, with no log beside it).
  explicit DamageMaker(const std::filesystem::path& healthy);

  uint32_t page_size() const { return page_size_; }
  Bytes& image() { return image_; }
  Format3Pages pages() { return Format3Pages(image_, page_size_); }

  // The pages of table or index `name` of kind `kind` ("leaf", "internal",
  // "overflow"), in page number order, as the healthy file has them.
  std::vector<uint32_t> PagesOf(const std::string& name, const std::string& kind) const;
  // The cells on `page` in the healthy file (its leaf cells: its rows).
  uint32_t CellCount(uint32_t page) const;

  // --- damage classes; each gives the pages it made unreadable -----------------
  void ZeroPage(uint32_t page);
  // `count` leaves of `table`, spread over its tree, zeroed.
  std::vector<uint32_t> ZeroLeaves(const std::string& table, size_t count);
  // An overflow page of `table` that is not the last of its chain, zeroed: the
  // chain ends there, before its value does.
  uint32_t ZeroOverflowPage(const std::string& table);
  // How an overflow page's next pointer is altered: 0 (the chain ends early), its
  // own number (a loop), or a leaf page of another table (a wrong page).
  enum class Chain { EndsEarly, Loops, WrongPage };
  // The next pointer of an overflow page of `table` that is not the last of its
  // chain altered so (a leaf of `other` for WrongPage); gives that page. The pages
  // after it stay intact, used by nothing else.
  uint32_t BreakOverflowChain(const std::string& table, Chain how, const std::string& other);
  // The file cut after its first `keep` pages; the pages after it are gone.
  std::vector<uint32_t> Cut(uint32_t keep);

  // How a leaf's cell pointers are torn while its cells stay where they were.
  enum class Tear { Zero, IntoHeader, PastThePage };
  // Every cell pointer of `page` overwritten: its rows are still on the page.
  void TearCellPointers(uint32_t page, Tear how);
  // How a record's header is made to disagree with its cell: the cell's payload
  // length 2 bytes shorter or longer than the record, the length of the record's
  // first text (its second value) one byte longer or shorter, or the width of its
  // first integer (third value) one byte more.
  enum class Header { PayloadShorter, PayloadLonger, TextLonger, TextShorter, NumberWider };
  // Every cell of leaf `page` whose fields are one-byte varints altered so; the
  // number altered.
  uint32_t AlterRecordHeaders(uint32_t page, Header how);

  // How a leaf's freeblock chain is altered while its cells and its freeblocks'
  // bytes stay: its first link onto the start of a live cell, or into the middle of
  // one; the first freeblock's next link into a live cell above it; the first link
  // into the unallocated space after the cell pointer array; the first freeblock's
  // size grown over the two cells after it.
  enum class Freeblocks { FirstOntoCell, FirstIntoCell, NextIntoCell, FirstIntoUnallocated, OverTwoCells };
  // Every leaf of `table` whose chain can be altered so is; gives those pages.
  std::vector<uint32_t> AlterFreeblockChains(const std::string& table, Freeblocks how);

  // Where a child pointer is made to point instead of its own child.
  enum class Redirect { ToItsOwnPage, IntoOtherTable, IntoOtherTablesInterior, PastTheEnd };
  // The middle child pointer of `table`'s root (an interior page) redirected: to the
  // root itself, to a middle leaf of `other` (or an interior page below its root), or
  // past the end of the file. Gives the
  // page it named before, which no pointer reaches now, and sets `target` to the
  // page it names.
  uint32_t RedirectChild(const std::string& table, Redirect how, const std::string& other,
                         uint32_t& target);
  // The root page numbers the schema gives tables `first` and `second` exchanged
  // (sqlite3 edits a copy written to `scratch`, which is read back).
  void SwapRoots(const std::string& first, const std::string& second, const std::filesystem::path& scratch);
  // The roots moved round: each table of `tables` given the next one's root, the
  // last the first's (through sqlite3, as SwapRoots).
  void RotateRoots(const std::vector<std::string>& tables, const std::filesystem::path& scratch);
  // The root page number the schema gives `table` set to `page` (through sqlite3,
  // as SwapRoots).
  void SetRoot(const std::string& table, uint32_t page, const std::filesystem::path& scratch);
  uint32_t RootOf(const std::string& name) const;

  void Write(const std::filesystem::path& file) const;

 private:
  Bytes image_;
  uint32_t page_size_ = 0;
  // (name, kind) -> pages, from the healthy file.
  std::map<std::pair<std::string, std::string>, std::vector<uint32_t>> layout_;
  std::map<uint32_t, uint32_t> cells_;  // page -> cell count, healthy
  std::map<std::string, uint32_t> roots_;  // name -> root page, healthy
};

// The rows of `table` as sqlite3 gives them from `db`, one CSV line each.
std::set<std::string> HealthyRows(const std::filesystem::path& db, const std::string& table);

// What `quorlex-cli rows FILE TABLE` gave: its exit status, the CSV lines without
// the heading, its standard error.
struct CliRows {
  int status = -1;
  std::vector<std::string> rows;
  std::string err;
};
CliRows ReadTableRows(const std::filesystem::path& db, const std::string& table);

// Whether `err` names page `page` ("Page 12", not "Page 123").
bool NamesPage(const std::string& err, uint32_t page);

// Reads each table of `expected` from `db` with `quorlex-cli rows` and expects
// exactly its rows (CSV lines, as HealthyRows gives them), none listed twice and,
// across the tables, none under two of them; the read of table `damaged` to end
// with status 3 (read, with damage) and name page `page`.
void ExpectOwnRows(const std::filesystem::path& db, const std::map<std::string, std::set<std::string>>& expected,
                   const std::string& damaged, uint32_t page);

}  // namespace testing_support
