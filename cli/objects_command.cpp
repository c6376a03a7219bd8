// quorlex-cli objects FILE [--json]: the objects that schema discovery puts into
// the tree, in tree order; then what the search for rows outside the live tables
// found: lost-and-found sets, and dropped tables, indexes, views and triggers.
// With --json, a virtual table whose rows the file keeps gives its row count.
#include <string>

#include "cli/command_session.h"
#include "cli/console_open.h"
#include "cli/exit_status.h"

namespace {

const char* KindWord(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Table: return "table";
    case ObjectKind::Index: return "index";
    case ObjectKind::View: return "view";
    case ObjectKind::Trigger: return "trigger";
    case ObjectKind::RecoveredRows: return "recovered";
    case ObjectKind::LostAndFound: break;
  }
  return "lost_and_found";
}

}  // namespace

namespace {

// One dropped object: kind, its place in its list, name; its statement (on one
// line in the plain form) and, for a table, its root page and recovered rows.
void AddDropped(std::string& out, bool json, bool& first, const char* kind, size_t entry, const CString& name,
                const CString& statement, const std::string& table_fields) {
  if (json) {
    out += first ? "\n  " : ",\n  ";
    out += std::string("{\"kind\": \"") + kind + "\", \"name\": " + JsonString(name) +
           ", \"entry\": " + std::to_string(entry) + table_fields + ", \"statement\": " + JsonString(statement) +
           "}";
  } else {
    std::string line = platform::Utf16ToUtf8(statement);
    for (char& c : line) c = (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    out += std::string(kind) + "\t" + std::to_string(entry) + "\t" + platform::Utf16ToUtf8(name) + "\t" + line + "\n";
  }
  first = false;
}

// What the schema's free space still holds of dropped tables, indexes, views and
// triggers.
void AddDroppedObjects(std::string& out, bool json, bool& first, const RecoveredData& recovered) {
  const DatabaseCatalog& dropped = recovered.dropped;
  for (size_t i = 0; i < dropped.tables.size(); ++i) {
    const CatalogTable& table = dropped.tables[i];
    const RecoveredSet* set = recovered.ForDroppedTable(i);
    const std::string fields = ", \"root_page\": " + std::to_string(table.root_page) + ", \"columns\": " +
                               std::to_string(table.columns.size()) +
                               ", \"rows\": " + std::to_string(set != nullptr ? set->rows.size() : 0);
    AddDropped(out, json, first, "dropped_table", i, table.name, table.statement, fields);
  }
  for (size_t i = 0; i < dropped.indexes.size(); ++i)
    AddDropped(out, json, first, "dropped_index", i, dropped.indexes[i].name, dropped.indexes[i].statement, "");
  for (size_t i = 0; i < dropped.views.size(); ++i)
    AddDropped(out, json, first, "dropped_view", i, dropped.views[i].name, dropped.views[i].statement, "");
  for (size_t i = 0; i < dropped.triggers.size(); ++i)
    AddDropped(out, json, first, "dropped_trigger", i, dropped.triggers[i].name, dropped.triggers[i].statement, "");
}

// Counts the rows it is given.
class RowCounter : public RowSink {
 public:
  void Accept(const RecordRow&) override { ++rows; }
  uint64_t rows = 0;
};

// The rows of a virtual table are read from its shadow tables, which list no
// count of their own: `objects` counts them.
std::string VirtualTableRows(DatabaseSession& database, const SessionObject& object, ReadMonitor& monitor) {
  if (object.kind != ObjectKind::Table || object.catalog < 0) return "";
  const auto& tables = database.catalog().tables;
  if (static_cast<size_t>(object.catalog) >= tables.size()) return "";
  const CatalogTable& table = tables[static_cast<size_t>(object.catalog)];
  if (!table.is_virtual || table.columns.empty()) return "";
  RowCounter counter;
  database.LoadRows(table, monitor, counter);
  return ", \"columns\": " + std::to_string(table.columns.size()) + ", \"rows\": " + std::to_string(counter.rows);
}

}  // namespace

int RunObjectsCommand(const CommandArguments& args) {
  const auto line = ParseCommandLine(args, 1, true, "objects FILE [--json]");
  if (!line) return 2;
  ConsoleProgress progress(false);
  ConsoleMonitor monitor(progress, line->verbose);
  const std::unique_ptr<DatabaseSession> database = OpenForConsole(line->operands[0], monitor);
  if (!database) return 1;
  // Rows found outside the live trees that fit no table are listed too: readable
  // with `rows`.
  ScanOnConsole(*database, monitor);
  const RecoveredData* recovered = database->recovered();

  std::string out = line->json ? "[" : "";
  bool first = true;
  for (const SessionObject& object : database->Objects()) {
    // A table's recovered rows are had with `rows --recovered`.
    if (object.kind == ObjectKind::RecoveredRows) continue;
    const std::string entry = std::to_string(object.entry);
    if (line->json) {
      out += first ? "\n  " : ",\n  ";
      out += std::string("{\"kind\": \"") + KindWord(object.kind) + "\", \"name\": " +
             JsonString(object.name) + ", \"entry\": " + entry;
      if (object.kind == ObjectKind::LostAndFound && recovered != nullptr) {
        const RecoveredSet& set = recovered->lost_and_found[static_cast<size_t>(object.entry)];
        out += ", \"columns\": " + std::to_string(set.columns.size()) +
               ", \"rows\": " + std::to_string(set.rows.size());
      }
      out += VirtualTableRows(*database, object, monitor);
      out += "}";
    } else {
      out += std::string(KindWord(object.kind)) + "\t" + entry + "\t" +
             platform::Utf16ToUtf8(object.name) + "\n";
    }
    first = false;
  }
  if (recovered != nullptr) AddDroppedObjects(out, line->json, first, *recovered);
  if (line->json) out += first ? "]\n" : "\n]\n";
  PrintOut(out);
  return FinishRead(monitor.damage());
}
