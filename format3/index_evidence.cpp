/*
 * Reads index b-tree entries as hashed values plus a row id and compares them with the rows of
 * table trees or table leaves. UseIndexes must run first: it sizes every per-table cache and files
 * each index root under its table, and HasIndexes guards the later calls. CheckTree reads a small
 * sample of each index once per table and looks each sampled row id up in the given tree through
 * FindRow. CheckLeaf reads all entries once per table into a row id map and looks each cell of the
 * page up in it. Both count agreeing, disagreeing and missing rows in a Verdict.
 */
#include "format3/index_evidence.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "catalog/sql_scan.h"
#include "file_access/page_view.h"
#include "format3/page_cells.h"
#include "format3/page_types.h"
#include "format3/record_decoder.h"
#include "format3/tree_limits.h"
#include "format3/varint.h"

namespace {

using btree_page::kIndexInterior;
using btree_page::kIndexLeaf;
using btree_page::kTableInterior;
using btree_page::kTableLeaf;
constexpr size_t kSampleEntries = 16;
constexpr size_t kMostEntries = 1'000'000;
// More values than the engine lets a record have: no record of a table or index.
constexpr size_t kMostFields = 2000;

// A record value: its serial type, and where its bytes begin and how many there are in the page
// data.
struct Field {
  uint64_t type = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The fields of the record at `at` whose bytes lie before `end`; a field that runs
// past `end` ends the list (`whole` then false). False when the header itself
// cannot be read.
bool RecordFields(const uint8_t* data, uint32_t end, uint32_t at, std::vector<Field>& out, bool* whole = nullptr) {
  out.clear();
  if (whole != nullptr) *whole = false;
  // A record must start before `end` to be read at all.
  if (at >= end) return false;
  uint64_t header_size = 0;
  const size_t taken = DecodeVarint(data + at, end - at, header_size);
  // The header size counts its own varint, so it can be neither smaller than that varint nor run
  // past `end`.
  if (taken == 0 || header_size < taken || header_size > end - at) return false;
  uint64_t type_at = at + taken;
  uint64_t value_at = at + header_size;
  // At kMostFields values the loop stops with types still unread, so `whole` comes out false.
  while (type_at < at + header_size && out.size() < kMostFields) {
    uint64_t type = 0;
    const size_t width = DecodeVarint(data + type_at, static_cast<size_t>(at + header_size - type_at), type);
    if (width == 0) return false;
    type_at += width;
    const uint64_t length = SerialTypeLength(type);
    // A value that runs past `end` ends the list, but the fields before it are kept and the result
    // is true.
    if (length > end - value_at) return true;
    out.push_back({type, static_cast<uint32_t>(value_at), static_cast<uint32_t>(length)});
    value_at += length;
  }
  if (whole != nullptr) *whole = type_at == at + header_size;
  return true;
}

uint64_t Fnv(uint64_t hash, const uint8_t* bytes, size_t count) {
  // The 64-bit FNV-1a step: xor each byte in, then multiply by the FNV prime.
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ULL;
  return hash;
}

// The tag byte is hashed first, so values of different kinds with equal bytes hash apart: 0 NULL,
// 1 integer, 2 real, 3 and 4 the even and odd types past the reals.
uint64_t HashTagged(uint8_t tag, const uint8_t* bytes, size_t count) {
  return Fnv(Fnv(0xcbf29ce484222325ULL, &tag, 1), bytes, count);
}

uint64_t HashInteger(int64_t value) {
  uint8_t bytes[8];
  // The value's bytes least significant first, so equal integers hash alike whatever width they
  // were stored in.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  return HashTagged(1, bytes, sizeof bytes);
}

// A value as the engine compares it: integers by value (an integral real as the
// integer it equals), other reals by their bits, texts and blobs by their bytes.
uint64_t HashField(const uint8_t* data, const Field& field) {
  const uint8_t* bytes = data + field.offset;
  if (field.type == 0) return HashTagged(0, nullptr, 0);
  // Types 8 and 9 store the constants 0 and 1 with no bytes, and hash as those integers.
  if (field.type == 8 || field.type == 9) return HashInteger(field.type == 9 ? 1 : 0);
  if (field.type <= 6) {
    // Sign extension: starting from all ones when the top bit is set, one byte 0xFF gives -1.
    uint64_t value = (bytes[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
    for (uint32_t i = 0; i < field.length; ++i) value = (value << 8) | bytes[i];
    return HashInteger(static_cast<int64_t>(value));
  }
  if (field.type == 7) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < 8; ++i) bits = (bits << 8) | bytes[i];
    double real = 0;
    std::memcpy(&real, &bits, sizeof real);
    // Only a real within the int64 range is cast, which keeps the conversion defined; 3.0 then
    // hashes as the integer 3.
    if (real >= -9.2e18 && real <= 9.2e18 && real == static_cast<double>(static_cast<int64_t>(real)))
      return HashInteger(static_cast<int64_t>(real));
    return HashTagged(2, bytes, 8);
  }
  // Even serial types hash under tag 3 and odd ones under tag 4, over their stored bytes.
  return HashTagged(field.type % 2 == 0 ? 3 : 4, bytes, field.length);
}

// Gives the integer of an integer-typed field; false for NULL, reals, texts and blobs.
bool IntegerField(const uint8_t* data, const Field& field, int64_t& out) {
  if (field.type == 8 || field.type == 9) {
    out = field.type == 9 ? 1 : 0;
    return true;
  }
  if (field.type == 0 || field.type > 6) return false;
  const uint8_t* bytes = data + field.offset;
  uint64_t value = (bytes[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
  for (uint32_t i = 0; i < field.length; ++i) value = (value << 8) | bytes[i];
  out = static_cast<int64_t>(value);
  return true;
}

// A name as the engine compares names: ASCII case ignored.
std::u16string NameKey(std::u16string_view name) { return sqlscan::UpperCased(name); }

}  // namespace

// Only references are kept, so the reader, geometry and headers must outlive the object.
IndexEvidence::IndexEvidence(Reader& source, const PageGeometry& geometry, const std::vector<PageHeader>& headers)
    : source_(source), geometry_(geometry), headers_(headers) {}

bool IndexEvidence::IsPage(uint32_t page) const {
  // A page is usable only when it is numbered from 1, within both the header list and the page
  // count, and its header is valid.
  return page != 0 && page <= headers_.size() && page <= geometry_.page_count && headers_[page - 1].valid;
}

bool IndexEvidence::UseIndexes(const DatabaseCatalog& catalog, const std::vector<IndexRoot>& indexes) {
  // Every call resets all per-table caches, sized to the catalog's tables.
  roots_.assign(catalog.tables.size(), {});
  samples_.assign(catalog.tables.size(), {});
  sampled_.assign(catalog.tables.size(), false);
  entries_.assign(catalog.tables.size(), {});
  entries_read_.assign(catalog.tables.size(), false);
  std::unordered_map<std::u16string, size_t> by_name;
  // When two table names match ignoring case, emplace keeps the first.
  for (size_t table = 0; table < catalog.tables.size(); ++table)
    by_name.emplace(NameKey(catalog.tables[table].name), table);
  bool any = false;
  for (const IndexRoot& index : indexes) {
    const auto owner = by_name.find(NameKey(index.table));
    // An index whose table is not in the catalog is ignored.
    if (owner == by_name.end()) continue;
    roots_[owner->second].push_back(index.root);
    any = true;
  }
  return any;
}

void IndexEvidence::ReadIndex(uint32_t root, size_t limit, std::vector<Entry>& out) {
  // Children pushed right to left: the leftmost subtree is read first, so that a
  // sample is the index's first entries.
  std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
  std::unordered_set<uint32_t> seen;
  std::vector<uint64_t> values;
  std::vector<uint32_t> children;
  std::vector<Field> fields;
  while (!stack.empty() && out.size() < limit) {
    const auto top = stack.back();
    stack.pop_back();
    const uint32_t page = top.first;
    // `seen` makes a page reached twice, as in a cycle of child pointers, read only once.
    if (!IsPage(page) || top.second >= kMaxTreeDepth || !seen.insert(page).second) continue;
    const PageHeader& header = headers_[page - 1];
    const bool interior = header.page_type == kIndexInterior;
    if (!interior && header.page_type != kIndexLeaf) continue;
    PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
    if (view.data() == nullptr) continue;
    const auto size = static_cast<uint32_t>(view.size());
    const uint64_t array = geometry_.HeaderStart(page) - geometry_.PageStart(page) + (interior ? 12 : 8);
    children.clear();
    // Only the pointers CellPointersOnPage allows for this page are read.
    const uint32_t on_page = CellPointersOnPage(geometry_.usable_size, array, header.cell_count);
    for (uint32_t i = 0; i < on_page && out.size() < limit; ++i) {
      uint32_t cell = 0;
      if (!view.BigEndian16(array + 2 * uint64_t{i}, cell) || cell >= size) continue;
      if (interior) {
        uint32_t child = 0;
        if (!view.BigEndian32(cell, child)) continue;
        children.push_back(child);
        // An interior index cell also holds an entry after its child pointer, and that entry is
        // read too.
        cell += 4;
        if (cell >= size) continue;
      }
      uint64_t payload = 0;
      const size_t taken = DecodeVarint(view.data() + cell, size - cell, payload);
      // Entries that spill onto overflow pages are left out.
      if (taken == 0 || IndexLocalPayloadSize(payload, geometry_.usable_size) != payload) continue;
      const uint32_t record = static_cast<uint32_t>(cell + taken);
      // The record ends at the payload's end, clamped to the page's bytes.
      if (!RecordFields(view.data(), std::min<uint32_t>(size, static_cast<uint32_t>(std::min<uint64_t>(size, record + payload))),
                        record, fields) ||
          fields.size() < 2)
        continue;
      Entry entry;
      // The last field is the row id; an entry whose last field is not an integer is skipped.
      if (!IntegerField(view.data(), fields.back(), entry.row_id)) continue;
      for (size_t f = 0; f + 1 < fields.size(); ++f) entry.values.push_back(HashField(view.data(), fields[f]));
      out.push_back(std::move(entry));
    }
    if (interior) {
      // The right-most child goes last, so pushing in reverse leaves the leftmost child on top of
      // the stack.
      children.push_back(header.right_most_pointer);
      for (auto child = children.rbegin(); child != children.rend(); ++child) stack.emplace_back(*child, top.second + 1);
    }
  }
}

bool IndexEvidence::ReadTableCell(const uint8_t* data, uint32_t size, uint32_t at, Row& out,
                                  const int64_t* only) const {
  TableLeafCellStart start;
  if (!ReadTableLeafCellStart(data, size, at, start)) return false;
  const auto row_id = static_cast<int64_t>(start.row_id);
  if (only != nullptr && row_id != *only) return false;
  const uint32_t record = start.record;
  // The bytes read are the local payload size, clamped to those from the record to the page's end,
  // which is 0 for a record at or past the end.
  const uint64_t local = std::min<uint64_t>(LocalPayloadSize(start.payload, geometry_.usable_size), size - std::min(record, size));
  std::vector<Field> fields;
  // RecordFields sets `out.whole`, and the values kept may be only the leading fields.
  if (!RecordFields(data, static_cast<uint32_t>(record + local), record, fields, &out.whole)) return false;
  out.row_id = row_id;
  out.values.clear();
  out.values.push_back(HashInteger(out.row_id));  // a key column is stored as NULL: the row id stands for it
  for (const Field& field : fields) out.values.push_back(HashField(data, field));
  return true;
}

bool IndexEvidence::FindRow(uint32_t root, int64_t row_id, Row& out) {
  uint32_t page = root;
  for (size_t depth = 0; depth < kMaxTreeDepth && IsPage(page); ++depth) {
    const PageHeader& header = headers_[page - 1];
    const bool interior = header.page_type == kTableInterior;
    if (!interior && header.page_type != kTableLeaf) return false;
    PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
    if (view.data() == nullptr) return false;
    const auto size = static_cast<uint32_t>(view.size());
    const uint64_t array = geometry_.HeaderStart(page) - geometry_.PageStart(page) + (interior ? 12 : 8);
    // When no key is at or above the row id, the right-most child holds it.
    uint32_t next = interior ? header.right_most_pointer : 0;
    const uint32_t on_page = CellPointersOnPage(geometry_.usable_size, array, header.cell_count);
    for (uint32_t i = 0; i < on_page; ++i) {
      uint32_t cell = 0;
      if (!view.BigEndian16(array + 2 * uint64_t{i}, cell) || cell >= size) continue;
      if (!interior) {
        // On a leaf the cells are scanned one by one for the wanted row id.
        if (ReadTableCell(view.data(), size, cell, out, &row_id)) return true;
        continue;
      }
      // The first child whose key is not below the row id holds it.
      uint32_t child = 0;
      uint64_t key = 0;
      if (!view.BigEndian32(cell, child) || cell + 4 >= size ||
          DecodeVarint(view.data() + cell + 4, size - cell - 4, key) == 0)
        continue;
      // Example: keys 10 and 20 and row id 15: 10 is below it, so the child beside key 20 is
      // followed.
      if (static_cast<int64_t>(key) >= row_id) {
        next = child;
        break;
      }
    }
    // A leaf without the row id ends the search.
    if (!interior) return false;
    page = next;
  }
  return false;
}

// By a search among the row's values sorted: a miss ends it, so distinct index
// values cost at most as many searches as the row has values, plus one.
bool IndexEvidence::Agrees(const std::vector<uint64_t>& index_values, const Row& row) {
  // An empty list of index values agrees with any row, since all_of holds over nothing.
  std::vector<uint64_t> sorted = row.values;
  std::sort(sorted.begin(), sorted.end());
  return std::all_of(index_values.begin(), index_values.end(), [&](uint64_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
  });
}

IndexEvidence::Verdict IndexEvidence::CheckTree(size_t table, uint32_t root) {
  Verdict verdict;
  // A table with no indexes gets an empty verdict, which neither holds nor denies.
  if (!HasIndexes(table)) return verdict;
  // The sample is read once per table and reused for every root checked afterwards.
  if (!sampled_[table]) {
    sampled_[table] = true;
    for (uint32_t index : roots_[table]) {
      std::vector<Entry> sample;
      ReadIndex(index, kSampleEntries, sample);
      samples_[table].insert(samples_[table].end(), sample.begin(), sample.end());
    }
  }
  Row row;
  for (const Entry& entry : samples_[table]) {
    if (!FindRow(root, entry.row_id, row))
      ++verdict.missing;
    else if (Agrees(entry.values, row))
      ++verdict.agree;
    else
      ++(row.whole ? verdict.disagree : verdict.missing);
  }
  return verdict;
}

IndexEvidence::Verdict IndexEvidence::CheckLeaf(size_t table, uint32_t page) {
  Verdict verdict;
  if (!HasIndexes(table) || !IsPage(page)) return verdict;
  // All entries are read once per table, up to kMostEntries over all its indexes together.
  if (!entries_read_[table]) {
    entries_read_[table] = true;
    std::vector<Entry> all;
    for (uint32_t index : roots_[table]) ReadIndex(index, kMostEntries, all);
    for (Entry& entry : all) {
      // Entries of one row id from several indexes share one list, and a cell must hold every
      // value in it to agree.
      std::vector<uint64_t>& values = entries_[table][entry.row_id];
      values.insert(values.end(), entry.values.begin(), entry.values.end());
    }
    // Each value once: entries of one row id repeated over a hostile index would
    // otherwise make every cell of that id compare with all of them.
    for (auto& [row_id, values] : entries_[table]) {
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
    }
  }
  const PageHeader& header = headers_[page - 1];
  PageView view(source_, page, geometry_.PageStart(page), geometry_.usable_size);
  const uint64_t array = geometry_.HeaderStart(page) - geometry_.PageStart(page) + 8;
  Row row;
  const uint32_t on_page = CellPointersOnPage(geometry_.usable_size, array, header.cell_count);
  for (uint32_t i = 0; i < on_page; ++i) {
    uint32_t cell = 0;
    // A pointer or cell that cannot be read is skipped and counted in no field of the verdict.
    if (!view.BigEndian16(array + 2 * uint64_t{i}, cell) ||
        !ReadTableCell(view.data(), static_cast<uint32_t>(view.size()), cell, row))
      continue;
    const auto found = entries_[table].find(row.row_id);
    if (found == entries_[table].end())
      ++verdict.missing;
    else if (Agrees(found->second, row))
      ++verdict.agree;
    else
      ++(row.whole ? verdict.disagree : verdict.missing);
  }
  return verdict;
}
