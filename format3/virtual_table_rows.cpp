/*
 * Reads a virtual table's rows from the ordinary tables that store them, passing each row to
 * `sink` and loading those stored tables through the `load` callback. Full-text tables are read
 * from a content table (an external one named in the schema, or NAME_content), with ColumnMapSink
 * rearranging its columns into the virtual table's order; contentless ones list NAME_docsize ids
 * with every column NULL. R*Tree tables load NAME_node, and NAME_rowid when there are auxiliary
 * columns, into memory by id; RtreeWalk then descends from node 1 and sends one row per leaf cell.
 * A missing stored table gives a logged finding, and other modules give no rows.
 */
#include "format3/virtual_table_rows.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/virtual_table_shape.h"
#include "file_access/byte_order.h"

namespace {

// Deeper than any R*Tree of a file of at most 2^32 pages grows.
constexpr uint32_t kMaxRtreeDepth = 40;

// Folds only ASCII a to z; every other character must match exactly.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A virtual table of that name is refused, so the rows always come from a table stored in the
// file.
const CatalogTable* ShadowTable(const DatabaseCatalog& catalog, const CString& name) {
  const std::optional<size_t> found = catalog.FindTable(name);
  if (!found) return nullptr;
  const CatalogTable& table = catalog.tables[*found];
  return table.is_virtual ? nullptr : &table;
}

// Appends `value` of `from` to `to`, its bytes copied.
void CopyValue(const RecordRow& from, const Value& value, RecordRow& to) {
  // Text and blob values go through AddBytes with `from`'s bytes; other values are appended as
  // they are.
  if (value.type != ValueType::Text && value.type != ValueType::Blob) {
    to.values.push_back(value);
    return;
  }
  to.AddBytes(value.type, from.BytesOf(value), value.cut_short);
  // AddBytes takes only the type, bytes and cut_short, so the uncertain flag is set on the value
  // it appended.
  to.values.back().uncertain = value.uncertain;
}

// Passes each row on with its values rearranged: output column i is the input's
// column `from[i]`, NULL where that is -1.
class ColumnMapSink : public RowSink {
 public:
  ColumnMapSink(RowSink& out, std::vector<int32_t> from) : out_(out), from_(std::move(from)) {}

  void Accept(const RecordRow& row) override {
    // One buffer serves every row; clearing it first keeps the previous row's values out.
    mapped_.Clear();
    mapped_.row_id = row.row_id;
    mapped_.has_row_id = row.has_row_id;
    mapped_.origin = row.origin;
    mapped_.encoding = row.encoding;
    mapped_.complete = row.complete;
    // The output has exactly from_.size() values, whatever the input row's count.
    for (int32_t column : from_) {
      if (column < 0)
        mapped_.AddNull();
      else
        CopyValue(row, row.At(static_cast<size_t>(column)), mapped_);
    }
    out_.Accept(mapped_);
  }

 private:
  RowSink& out_;
  std::vector<int32_t> from_;
  RecordRow mapped_;
};

// The content table's column that holds virtual column `index`: the one named
// "c<index>" followed by anything but a digit; failing that the column after the
// row key at that place.
int32_t ContentColumn(const CatalogTable& content, size_t index) {
  // For index 2 the prefix is "c2".
  const CString prefix = u"c" + platform::ToDecimalU(index);
  for (size_t column = 0; column < content.columns.size(); ++column) {
    const CString& name = content.columns[column].name;
    // The comparison ignores case, so "C2" matches too; the first matching column wins.
    if (name.size() < prefix.size() || !SameNameIgnoringCase(name.substr(0, prefix.size()), prefix))
      continue;
    // "c1" and "c1content" match index 1, but "c12" does not, because a digit follows the prefix.
    if (name.size() == prefix.size() || name[prefix.size()] < u'0' || name[prefix.size()] > u'9')
      return static_cast<int32_t>(column);
  }
  // Column 0 is taken as the row key, so index 0 falls back to column 1; beyond the last column
  // the result is -1 (NULL).
  return index + 1 < content.columns.size() ? static_cast<int32_t>(index + 1) : -1;
}

// -1 when no column has the name, which ColumnMapSink turns into NULL.
int32_t ColumnNamed(const CatalogTable& table, const CString& name) {
  for (size_t column = 0; column < table.columns.size(); ++column) {
    if (SameNameIgnoringCase(table.columns[column].name, name)) return static_cast<int32_t>(column);
  }
  return -1;
}

void ReportMissingShadow(ReadMonitor& monitor, const CatalogTable& table, const CString& shadow) {
  monitor.Report({FindingKind::Logged, 0, 0,
                  u"Virtual table " + table.name + u": its rows are kept in table " + shadow +
                      u", which the file's schema does not hold"});
}

void LoadFtsRows(const DatabaseCatalog& catalog, const CatalogTable& table,
                 const VirtualTableShape& shape, ReadMonitor& monitor, RowSink& sink,
                 const ShadowTableLoader& load) {
  std::vector<int32_t> from(shape.columns.size(), -1);
  // A content table named but empty marks the contentless case.
  if (shape.content_table && shape.content_table->empty()) {
    // Contentless: only the documents' ids are in the file.
    monitor.Note(u"Virtual table " + table.name +
                 u" keeps no text of its own (contentless): its rows are listed by id, every column NULL");
    const CString docsize = table.name + u"_docsize";
    const CatalogTable* ids = ShadowTable(catalog, docsize);
    if (ids == nullptr) return ReportMissingShadow(monitor, table, docsize);
    // `from` is still all -1, so each row keeps only its docsize row id and every column is NULL.
    ColumnMapSink mapped(sink, std::move(from));
    return load(*ids, mapped);
  }
  if (shape.content_table) {
    monitor.Note(u"Virtual table " + table.name + u" keeps its text in table " + *shape.content_table +
                 u": its rows are read from there");
    const CatalogTable* content = ShadowTable(catalog, *shape.content_table);
    if (content == nullptr) return ReportMissingShadow(monitor, table, *shape.content_table);
    // An external content table is matched by column name; virtual columns it lacks read as NULL.
    for (size_t i = 0; i < from.size(); ++i) from[i] = ColumnNamed(*content, shape.columns[i].name);
    ColumnMapSink mapped(sink, std::move(from));
    return load(*content, mapped);
  }
  const CString name = table.name + u"_content";
  const CatalogTable* content = ShadowTable(catalog, name);
  if (content == nullptr) return ReportMissingShadow(monitor, table, name);
  // NAME_content is matched by the c<index> names or by position (ContentColumn).
  for (size_t i = 0; i < from.size(); ++i) from[i] = ContentColumn(*content, i);
  ColumnMapSink mapped(sink, std::move(from));
  load(*content, mapped);
}

// Keeps a copy of each row it is given, by row id.
class RowsById : public RowSink {
 public:
  // A later row with the same id replaces the earlier one.
  void Accept(const RecordRow& row) override { rows.insert_or_assign(row.row_id, row); }
  std::unordered_map<int64_t, RecordRow> rows;
};

class RtreeWalk {
 public:
  RtreeWalk(const CatalogTable& table, const VirtualTableShape& shape, ReadMonitor& monitor, RowSink& sink)
      : table_(table), monitor_(monitor), sink_(sink), integers_(shape.module == VirtualModule::RtreeI32) {
    // One column is the id and the auxiliary columns follow; the rest are coordinates. For
    // example, 5 columns with no auxiliary ones give 4 coordinates and a 24-byte cell (8-byte id +
    // 4 x 4).
    const size_t plain = shape.columns.size() - static_cast<size_t>(shape.auxiliary_columns);
    coordinates_ = plain > 1 ? plain - 1 : 0;
    auxiliary_ = static_cast<size_t>(shape.auxiliary_columns);
    cell_size_ = 8 + 4 * coordinates_;
  }

  void Run(const RowsById& nodes, const RowsById* auxiliary) {
    nodes_ = &nodes;
    auxiliary_rows_ = auxiliary;
    // Node 1 is the root; its first two bytes, big-endian, give the tree's depth.
    const std::string_view root = Blob(1);
    if (root.size() < 4) {
      return Damage(0, u"its root node (node 1) is " + CString(root.empty() ? u"missing" : u"cut short"));
    }
    const uint32_t depth = static_cast<uint32_t>(byte_order::BigEndian(reinterpret_cast<const uint8_t*>(root.data()), 2));
    // The bound caps the recursion in Node; a larger depth is reported and nothing is read.
    if (depth > kMaxRtreeDepth) return Damage(1, u"its root node gives a depth of " + platform::ToDecimalU(depth));
    Node(1, depth);
  }

 private:
  // The blob of node `number`; empty when there is none.
  std::string_view Blob(int64_t number) const {
    const auto found = nodes_->rows.find(number);
    if (found == nodes_->rows.end()) return {};
    const RecordRow& row = found->second;
    const Value& data = row.At(1);
    return data.type == ValueType::Blob ? row.BytesOf(data) : std::string_view{};
  }

  void Damage(int64_t node, const CString& what) {
    const auto found = nodes_->rows.find(node);
    const uint64_t page = found != nodes_->rows.end() ? found->second.origin.page : 0;
    monitor_.Report({FindingKind::Logged, page, 0,
                     u"Virtual table " + table_.name + u": node " + platform::ToDecimal(node) + u" " + what});
  }

  // `level` counts down from the root's depth: at 0 each cell is an entry, above 0 each cell names
  // a child node. visited_ stops loops and nodes shared by two parents.
  void Node(int64_t number, uint32_t level) {
    if (!visited_.insert(number).second) return Damage(number, u"is reached twice");
    const std::string_view blob = Blob(number);
    if (blob.size() < 4) return Damage(number, u"is missing or cut short");
    const auto* bytes = reinterpret_cast<const uint8_t*>(blob.data());
    // Bytes 2..3 hold the cell count; after the 4-byte header, only whole cells that fit the blob
    // are read. A 52-byte blob with 24-byte cells holds 2, so a count of 5 is reported and cut to
    // 2.
    uint64_t count = byte_order::BigEndian(bytes + 2, 2);
    const uint64_t room = (blob.size() - 4) / cell_size_;
    if (count > room) {
      Damage(number, u"says " + platform::ToDecimalU(count) + u" cells; " + platform::ToDecimalU(room) +
                         u" fit its blob");
      count = room;
    }
    for (uint64_t i = 0; i < count; ++i) {
      // A stop request ends this node's loop; each enclosing Node call checks again on its next
      // cell.
      if (monitor_.StopRequested()) return;
      const uint8_t* cell = bytes + 4 + i * cell_size_;
      const auto id = static_cast<int64_t>(byte_order::BigEndian(cell, 8));
      if (level == 0)
        Entry(id, cell + 8, nodes_->rows.at(number).origin);
      else
        Node(id, level - 1);
    }
  }

  void Entry(int64_t id, const uint8_t* coordinates, const RowOrigin& origin) {
    row_.Clear();
    row_.row_id = id;
    row_.has_row_id = true;
    row_.origin = origin;
    row_.AddInteger(id);
    for (size_t i = 0; i < coordinates_; ++i) {
      // Each coordinate is 4 big-endian bytes: a signed 32-bit integer for RtreeI32, otherwise the
      // bit pattern of a float.
      const auto bits = static_cast<uint32_t>(byte_order::BigEndian(coordinates + 4 * i, 4));
      if (integers_) {
        row_.AddInteger(static_cast<int32_t>(bits));
      } else {
        float real;
        std::memcpy(&real, &bits, sizeof real);
        row_.AddReal(static_cast<double>(real));
      }
    }
    AddAuxiliary(id);
    sink_.Accept(row_);
  }

  // NAME_rowid's a0, a1.. follow its rowid and nodeno columns.
  void AddAuxiliary(int64_t id) {
    const RecordRow* stored = nullptr;
    if (auxiliary_rows_ != nullptr) {
      const auto found = auxiliary_rows_->rows.find(id);
      if (found != auxiliary_rows_->rows.end()) stored = &found->second;
    }
    for (size_t i = 0; i < auxiliary_; ++i) {
      if (stored == nullptr)
        row_.AddNull();
      else
        CopyValue(*stored, stored->At(2 + i), row_);
    }
  }

  const CatalogTable& table_;
  ReadMonitor& monitor_;
  RowSink& sink_;
  bool integers_;
  size_t coordinates_ = 0;
  size_t auxiliary_ = 0;
  size_t cell_size_ = 8;
  const RowsById* nodes_ = nullptr;
  const RowsById* auxiliary_rows_ = nullptr;
  std::unordered_set<int64_t> visited_;
  RecordRow row_;
};

void LoadRtreeRows(const DatabaseCatalog& catalog, const CatalogTable& table,
                   const VirtualTableShape& shape, ReadMonitor& monitor, RowSink& sink,
                   const ShadowTableLoader& load) {
  const CString node_name = table.name + u"_node";
  const CatalogTable* node_table = ShadowTable(catalog, node_name);
  if (node_table == nullptr) return ReportMissingShadow(monitor, table, node_name);
  RowsById nodes;
  load(*node_table, nodes);
  RowsById auxiliary;
  // The auxiliary map is passed even when NAME_rowid is missing; it stays empty and every
  // auxiliary column reads NULL.
  const bool has_auxiliary = shape.auxiliary_columns > 0;
  if (has_auxiliary) {
    const CString rowid_name = table.name + u"_rowid";
    if (const CatalogTable* rowid_table = ShadowTable(catalog, rowid_name); rowid_table != nullptr)
      load(*rowid_table, auxiliary);
    else
      ReportMissingShadow(monitor, table, rowid_name);
  }
  // Rows are read from nodes_ only during Run, so `nodes` and `auxiliary` must outlive the walk.
  RtreeWalk walk(table, shape, monitor, sink);
  walk.Run(nodes, has_auxiliary ? &auxiliary : nullptr);
}

}  // namespace

void LoadVirtualTableRows(const DatabaseCatalog& catalog, const CatalogTable& table,
                          ReadMonitor& monitor, RowSink& sink, const ShadowTableLoader& load) {
  const VirtualTableShape shape = VirtualTableShapeOf(table);
  // A shape with no columns yields no rows and no finding.
  if (shape.columns.empty()) return;
  switch (shape.module) {
    case VirtualModule::Fts3:
    case VirtualModule::Fts4:
    case VirtualModule::Fts5:
      return LoadFtsRows(catalog, table, shape, monitor, sink, load);
    case VirtualModule::Rtree:
    case VirtualModule::RtreeI32:
      return LoadRtreeRows(catalog, table, shape, monitor, sink, load);
    // Other modules are not read: no rows, no finding.
    case VirtualModule::Other:
      break;
  }
}
