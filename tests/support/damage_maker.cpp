/*
 * Keeps a copy of a healthy sqlite3 file's bytes, together with maps learned from sqlite3 itself:
 * dbstat gives each page's owner, kind and cell count, and sqlite_schema gives each root. Byte
 * damages find their targets through those maps and through Format3Pages views over the copy, and
 * edit only the copy. Schema damages write the copy out, let sqlite3 edit that scratch file and
 * read it back. Write saves the result. The free functions read tables back through sqlite3 and
 * quorlex-cli and compare the row sets, including a check that no row turns up under two tables.
 */
#include "tests/support/damage_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace testing_support {

DamageMaker::DamageMaker(const std::filesystem::path& healthy) : image_(ReadBytes(healthy)) {
  // The first 100 bytes are the file header; a shorter file cannot hold the page size at offset
  // 16.
  if (image_.size() < 100) throw std::runtime_error("no database: " + healthy.string());
  page_size_ = GetBigEndian16(image_, 16);
  // The header stores a page size of 65536 as 1, because 16 bits cannot hold it.
  if (page_size_ == 1) page_size_ = 65536;
  // The sqlite3 program prints one "name|pagetype|pageno|ncell" line for each page, its fields
  // separated by bars.
  std::istringstream rows(Sqlite(healthy, "SELECT name, pagetype, pageno, ncell FROM dbstat;"));
  for (std::string line; std::getline(rows, line);) {
    std::istringstream fields(line);
    std::string name, kind, page, cells;
    std::getline(fields, name, '|');
    std::getline(fields, kind, '|');
    std::getline(fields, page, '|');
    std::getline(fields, cells, '|');
    // A line without a page number adds nothing.
    if (page.empty()) continue;
    const auto number = static_cast<uint32_t>(std::stoul(page));
    layout_[{name, kind}].push_back(number);
    // A missing cell count is taken as 0; a page listed again replaces its earlier count.
    cells_[number] = cells.empty() ? 0 : static_cast<uint32_t>(std::stoul(cells));
  }
  // Sorting makes PagesOf return pages in page number order, which the spreading in ZeroLeaves and
  // the first-match searches over overflow pages rely on.
  for (auto& [key, list] : layout_) std::sort(list.begin(), list.end());
  // Only objects with a b-tree have rootpage > 0, so views and triggers get no root.
  std::istringstream roots(Sqlite(healthy, "SELECT name, rootpage FROM sqlite_schema WHERE rootpage > 0;"));
  for (std::string line; std::getline(roots, line);) {
    const size_t bar = line.find('|');
    // The name is everything before the first bar; a line without a bar is skipped.
    if (bar != std::string::npos) roots_[line.substr(0, bar)] = static_cast<uint32_t>(std::stoul(line.substr(bar + 1)));
  }
}

uint32_t DamageMaker::RootOf(const std::string& name) const {
  const auto found = roots_.find(name);
  // An unknown name throws instead of giving a page number.
  if (found == roots_.end()) throw std::runtime_error("no root for " + name);
  return found->second;
}

std::vector<uint32_t> DamageMaker::PagesOf(const std::string& name, const std::string& kind) const {
  const auto found = layout_.find({name, kind});
  // An unknown (name, kind) pair gives an empty list, not an error.
  return found == layout_.end() ? std::vector<uint32_t>{} : found->second;
}

uint32_t DamageMaker::CellCount(uint32_t page) const {
  const auto found = cells_.find(page);
  // A page dbstat did not list counts 0 cells.
  return found == cells_.end() ? 0 : found->second;
}

void DamageMaker::ZeroPage(uint32_t page) {
  // Pages are numbered from 1, so page 1 starts at byte 0; with 4096-byte pages, page 3 covers
  // bytes 8192 to 12287. The product is taken in size_t.
  const size_t start = size_t{page - 1} * page_size_;
  std::fill(image_.begin() + static_cast<std::ptrdiff_t>(start),
            image_.begin() + static_cast<std::ptrdiff_t>(start + page_size_), 0);
}

std::vector<uint32_t> DamageMaker::ZeroLeaves(const std::string& table, size_t count) {
  const std::vector<uint32_t> leaves = PagesOf(table, "leaf");
  // The picks are evenly spaced indices that never include 0, so at least count + 1 leaves are
  // needed for count distinct picks.
  if (leaves.size() < count + 1) throw std::runtime_error("too few leaves in " + table);
  std::vector<uint32_t> zeroed;
  for (size_t i = 0; i < count; ++i) {
    // With 10 leaves and count 2, the indices are 1*10/3 = 3 and 2*10/3 = 6.
    const uint32_t page = leaves[(i + 1) * leaves.size() / (count + 1)];
    ZeroPage(page);
    zeroed.push_back(page);
  }
  return zeroed;
}

uint32_t DamageMaker::ZeroOverflowPage(const std::string& table) {
  // A page whose first four bytes name a next page is inside its chain.
  for (uint32_t page : PagesOf(table, "overflow")) {
    if (GetBigEndian32(image_, size_t{page - 1} * page_size_) == 0) continue;
    // The lowest-numbered page that names a next page is the one zeroed.
    ZeroPage(page);
    return page;
  }
  // Every overflow page of the table ends its chain, so the table has no chain of two or more
  // pages.
  throw std::runtime_error("no overflow chain of two pages in " + table);
}

uint32_t DamageMaker::BreakOverflowChain(const std::string& table, Chain how, const std::string& other) {
  for (uint32_t page : PagesOf(table, "overflow")) {
    const size_t at = size_t{page - 1} * page_size_;
    if (GetBigEndian32(image_, at) == 0) continue;
    uint32_t next = 0;
    // `next` stays 0 for EndsEarly.
    if (how == Chain::Loops) next = page;
    // at(0) throws when `other` has no leaves.
    if (how == Chain::WrongPage) next = PagesOf(other, "leaf").at(0);
    // Written big-endian: byte i takes bits 31-8i down to 24-8i, so 0x00000102 becomes 00 00 01
    // 02.
    for (int i = 0; i < 4; ++i) image_.at(at + i) = static_cast<uint8_t>(next >> (24 - 8 * i));
    return page;
  }
  throw std::runtime_error("no overflow chain of two pages in " + table);
}

std::vector<uint32_t> DamageMaker::Cut(uint32_t keep) {
  std::vector<uint32_t> gone;
  // The division rounds down, so a trailing partial page is not counted.
  const auto pages = static_cast<uint32_t>(image_.size() / page_size_);
  for (uint32_t page = keep + 1; page <= pages; ++page) gone.push_back(page);
  // When `keep` is at least the page count, `gone` is empty; when it is above it, resize pads the
  // image with zero bytes.
  image_.resize(size_t{keep} * page_size_);
  return gone;
}

void DamageMaker::TearCellPointers(uint32_t page, Tear how) {
  Format3Pages view = pages();
  // The count is read from the page's own header, which the loop leaves alone, so each of the
  // original cells gets a pointer.
  const uint32_t count = view.CellCount(page);
  for (uint32_t cell = 0; cell < count; ++cell) {
    uint16_t bogus = 0;
    switch (how) {
      case Tear::Zero: bogus = 0; break;
      // Page 1 carries the 100-byte file header before its b-tree header, so offsets 100 to 107
      // land in that 8-byte page header; on other pages offsets 0 to 7 do the same.
      case Tear::IntoHeader: bogus = static_cast<uint16_t>(page == 1 ? 100 + cell % 8 : cell % 8); break;
      case Tear::PastThePage:
        // Offsets start at the page size and step by 7, so 4096-byte pages get 4096, 4103, 4110
        // and so on, capped to the 16-bit field.
        bogus = static_cast<uint16_t>(std::min<uint32_t>(page_size_ + 7 * cell, 0xFFFF));
        break;
    }
    view.SetCellOffset(page, cell, bogus);
  }
}

std::vector<uint32_t> DamageMaker::AlterFreeblockChains(const std::string& table, Freeblocks how) {
  Format3Pages view = pages();
  std::vector<uint32_t> altered;
  for (uint32_t page : PagesOf(table, "leaf")) {
    const size_t start = view.PageStart(page);
    // The two bytes at offset 1 of the page header hold the first freeblock's offset; 0 means the
    // page has none.
    const uint32_t first = GetBigEndian16(image_, view.HeaderStart(page) + 1);
    std::vector<uint32_t> cells;
    for (uint32_t cell = 0; cell < view.CellCount(page); ++cell) cells.push_back(view.CellOffset(page, cell));
    std::sort(cells.begin(), cells.end());
    // The cells above the first freeblock, lowest first.
    const auto above = std::upper_bound(cells.begin(), cells.end(), first);
    const size_t above_count = static_cast<size_t>(cells.end() - above);
    // A page with no freeblock or no cells is left alone and is not listed.
    if (first == 0 || cells.empty()) continue;
    // With 5 sorted cells this is index 2, the third-lowest offset.
    const uint32_t middle = cells[cells.size() / 2];
    switch (how) {
      case Freeblocks::FirstOntoCell: view.SetFirstFreeblock(page, static_cast<uint16_t>(middle)); break;
      // Five bytes past the start of the cell, so the link lands inside it.
      case Freeblocks::FirstIntoCell: view.SetFirstFreeblock(page, static_cast<uint16_t>(middle + 5)); break;
      case Freeblocks::NextIntoCell:
        if (above_count == 0) continue;
        // A freeblock's first two bytes hold its next link. With cells above it at 900, 1000 and
        // 1100, above_count is 3, the middle pick is 1000 and the link becomes 1003.
        PutBigEndian16(image_, start + first, above[static_cast<std::ptrdiff_t>(above_count / 2)] + 3);
        break;
      case Freeblocks::FirstIntoUnallocated:
        view.SetFirstFreeblock(page, static_cast<uint16_t>(view.GapStart(page)));
        break;
      case Freeblocks::OverTwoCells:
        if (above_count < 2) continue;
        // Bytes 2 and 3 of a freeblock hold its size; with `first` 800 and the second cell above
        // it at 1000, the size becomes 204, so the block ends at 1004, inside that cell.
        PutBigEndian16(image_, start + first + 2, above[1] + 4 - first);
        break;
    }
    // Only pages that actually received a break are listed, because each `continue` skips this
    // step.
    altered.push_back(page);
  }
  return altered;
}

uint32_t DamageMaker::AlterRecordHeaders(uint32_t page, Header how) {
  Format3Pages view = pages();
  const uint32_t count = view.CellCount(page);
  uint32_t altered = 0;
  for (uint32_t cell = 0; cell < count; ++cell) {
    // CellOffset is relative to the start of the page.
    const size_t payload_at = view.PageStart(page) + view.CellOffset(page, cell);
    size_t at = payload_at + 1;  // past the payload length, when it is one byte
    while (image_.at(at) & 0x80) ++at;  // past the row id
    // The row id's last byte is the first one without its top bit; the record's header-size byte
    // follows it.
    const size_t header_at = at + 1;
    // header size, then the serial types of id, the text, the integer
    const size_t text_at = header_at + 2;
    const size_t number_at = header_at + 3;
    uint8_t& payload = image_.at(payload_at);
    uint8_t& text = image_.at(text_at);
    uint8_t& number = image_.at(number_at);
    // Any of these bytes with its top bit set starts a multi-byte varint, so such cells are
    // skipped and each edit stays one byte without moving anything.
    if ((payload | image_.at(header_at) | image_.at(header_at + 1) | text | number) & 0x80) continue;
    switch (how) {
      case Header::PayloadShorter:
        // The payload must stay at least the header size plus 2.
        if (payload < image_.at(header_at) + 2) continue;
        payload = static_cast<uint8_t>(payload - 2);
        break;
      case Header::PayloadLonger:
        // At most 125, so the result is at most 127 and is still a one-byte varint.
        if (payload > 125) continue;
        payload = static_cast<uint8_t>(payload + 2);
        break;
      case Header::TextLonger:
        // Odd serial types from 13 up are text of length (t-13)/2, so adding 2 adds one byte: 23
        // (5 bytes) becomes 25 (6 bytes).
        if (text < 13 || text % 2 == 0 || text > 125) continue;
        text = static_cast<uint8_t>(text + 2);
        break;
      case Header::TextShorter:
        // At least 15, so the result is still a text type: 15 (1 byte) becomes 13 (empty).
        if (text < 15 || text % 2 == 0) continue;
        text = static_cast<uint8_t>(text - 2);
        break;
      case Header::NumberWider:
        // Serial types 1 to 3 are 1- to 3-byte integers, so 3 becomes 4, a 4-byte integer.
        if (number < 1 || number > 3) continue;
        number = static_cast<uint8_t>(number + 1);
        break;
    }
    // Only cells actually edited are counted.
    ++altered;
  }
  return altered;
}

uint32_t DamageMaker::RedirectChild(const std::string& table, Redirect how, const std::string& other,
                                    uint32_t& target) {
  Format3Pages view = pages();
  const uint32_t root = RootOf(table);
  // Type 5 is an interior table b-tree page; a root that is a leaf, or an index root, throws.
  if (view.Type(root) != 5) throw std::runtime_error("the root of " + table + " is no interior page");
  // With 7 cells this picks cell 3.
  const uint32_t cell = view.CellCount(root) / 2;
  const uint32_t was = view.Child(root, cell);
  switch (how) {
    case Redirect::ToItsOwnPage: target = root; break;
    case Redirect::IntoOtherTable: {
      const std::vector<uint32_t> leaves = PagesOf(other, "leaf");
      if (leaves.empty()) throw std::runtime_error("no leaves in " + other);
      target = leaves[leaves.size() / 2];
      break;
    }
    case Redirect::IntoOtherTablesInterior: {
      std::vector<uint32_t> interior = PagesOf(other, "internal");
      // std::erase removes the root from the list, so the target is an interior page below it.
      std::erase(interior, RootOf(other));
      if (interior.empty()) throw std::runtime_error("no interior page below the root of " + other);
      target = interior[interior.size() / 2];
      break;
    }
    // 100 pages beyond the last page, well outside the file.
    case Redirect::PastTheEnd: target = view.page_count() + 100; break;
  }
  view.SetChild(root, cell, target);
  // The old child is returned; the new target goes back through the reference.
  return was;
}

void DamageMaker::SwapRoots(const std::string& first, const std::string& second,
                            const std::filesystem::path& scratch) {
  // The current image, with any byte damage so far, is written first and replaced by the edited
  // file afterwards, so earlier damage survives. The maps still describe the healthy file, so
  // RootOf keeps giving the old roots.
  Write(scratch);
  const std::string a = std::to_string(RootOf(first));
  const std::string b = std::to_string(RootOf(second));
  // The row whose root is `a` gets `b`, and the other row named gets `a`, so the two roots are
  // exchanged.
  Sqlite(scratch, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage = CASE rootpage WHEN " + a +
                      " THEN " + b + " ELSE " + a + " END WHERE name IN ('" + first + "', '" + second + "');");
  image_ = ReadBytes(scratch);
}

void DamageMaker::RotateRoots(const std::vector<std::string>& tables, const std::filesystem::path& scratch) {
  Write(scratch);
  std::string cases;
  // For tables a, b and c, a gets b's root, b gets c's root and c gets a's root, all taken from
  // the healthy file.
  for (size_t i = 0; i < tables.size(); ++i)
    cases += " WHEN '" + tables[i] + "' THEN " + std::to_string(RootOf(tables[(i + 1) % tables.size()]));
  Sqlite(scratch, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage = CASE name" + cases +
                      " ELSE rootpage END WHERE type = 'table';");
  image_ = ReadBytes(scratch);
}

void DamageMaker::SetRoot(const std::string& table, uint32_t page, const std::filesystem::path& scratch) {
  Write(scratch);
  // `page` is written as given; it is not checked against the file.
  Sqlite(scratch, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage = " + std::to_string(page) +
                      " WHERE name = '" + table + "';");
  image_ = ReadBytes(scratch);
}

void DamageMaker::Write(const std::filesystem::path& file) const { WriteBytes(file, image_); }

std::set<std::string> HealthyRows(const std::filesystem::path& db, const std::string& table) {
  // With -csv each row is one CSV line; the set drops the order and any duplicate rows.
  const std::vector<std::string> lines = OutputLines(Sqlite(db, "SELECT * FROM " + table + ";", "-csv"));
  return {lines.begin(), lines.end()};
}

CliRows ReadTableRows(const std::filesystem::path& db, const std::string& table) {
  CliRows read;
  std::string out;
  read.status = RunCli({"rows", db.string(), table}, &out, &read.err);
  read.rows = OutputLines(out);
  // The first line of the output is the heading.
  if (!read.rows.empty()) read.rows.erase(read.rows.begin());
  return read;
}

bool NamesPage(const std::string& err, uint32_t page) {
  const std::string name = "Page " + std::to_string(page);
  // Every occurrence is tried, so "Page 123" followed later by "Page 12" still matches the second
  // one.
  for (size_t at = err.find(name); at != std::string::npos; at = err.find(name, at + 1)) {
    const size_t after = at + name.size();
    // A match counts only when the name is followed by the end of the text or by a non-digit.
    if (after == err.size() || !std::isdigit(static_cast<unsigned char>(err[after]))) return true;
  }
  return false;
}

void ExpectOwnRows(const std::filesystem::path& db, const std::map<std::string, std::set<std::string>>& expected,
                   const std::string& damaged, uint32_t page) {
  std::set<std::string> all_rows;
  size_t expected_total = 0;
  for (const auto& [table, rows_in] : expected) {
    SCOPED_TRACE(table);
    std::string out, err;
    const int status = RunCli({"rows", db.string(), table}, &out, &err);
    if (table == damaged) {
      EXPECT_EQ(status, 3) << err;
      EXPECT_TRUE(NamesPage(err, page)) << page << "\n" << err;
    }
    std::vector<std::string> rows = OutputLines(out);
    if (!rows.empty()) rows.erase(rows.begin());  // the heading
    const std::set<std::string> got(rows.begin(), rows.end());
    EXPECT_EQ(got, rows_in) << err;
    // A list longer than its set means some row was listed twice.
    EXPECT_EQ(rows.size(), got.size()) << "rows listed twice";
    // If any row appears under two tables, the union falls short of expected_total.
    all_rows.insert(got.begin(), got.end());
    expected_total += rows_in.size();
  }
  // None of one table's rows under another: the sets add up.
  EXPECT_EQ(all_rows.size(), expected_total);
}

}  // namespace testing_support
