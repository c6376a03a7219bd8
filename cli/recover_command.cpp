// quorlex-cli recover FILE OUT.db [--force]: a new database holding everything read
// of FILE's tables, written through the database engine (export/recovered_database.h).
// The run's report (one line per table, what was skipped and why) goes to standard
// output; the output is refused when it is FILE (any path or link to it) or exists
// and --force is not given. Exit status 0 also for a damaged FILE.
#include <string>
#include <vector>

#include "cli/command_session.h"
#include "cli/opened_database.h"
#include "cli/recovered_tables.h"
#include "export/atomic_output_file.h"
#include "export/output_schema.h"
#include "export/recovered_database.h"

namespace {

constexpr const char* kUsage = "recover FILE OUT.db [--force]";

// Progress of the whole run on one bar: each table's share, filled as its rows
// are read. Everything else goes to the command's monitor.
class RecoverMonitor final : public ReadMonitor {
 public:
  static constexpr uint64_t kTableShare = 1000;

  RecoverMonitor(ConsoleMonitor& console, size_t tables) : console_(console) {
    console_.progress().SetRange(std::max<uint64_t>(tables, 1) * kTableShare);
  }

  void StartTable(size_t index) {
    table_ = index;
    range_ = 0;
    console_.progress().SetPosition(table_ * kTableShare);
  }

  bool StopRequested() override { return console_.StopRequested(); }
  void SetProgressRange(uint64_t upper) override { range_ = upper; }
  void SetProgressPosition(uint64_t position) override {
    const uint64_t within = range_ == 0 ? 0 : std::min(position, range_) * kTableShare / range_;
    console_.progress().SetPosition(table_ * kTableShare + within);
  }
  void Note(const CString& line) override { console_.Note(line); }
  void Report(const Finding& finding) override { console_.Report(finding); }

 private:
  ConsoleMonitor& console_;
  uint64_t table_ = 0;
  uint64_t range_ = 0;
};

// The read file and the side files the engine keeps beside a database: none of
// them may become the output.
std::vector<std::string> InputPaths(const std::string& file) {
  return {file, file + "-journal", file + "-wal", file + "-shm"};
}

CatalogTable RecoveredTableOf(const RecoveredSet& set, const CString& name) {
  CatalogTable table;
  table.name = table.name_as_written = name;
  for (CatalogColumn column : set.columns) {
    column.is_row_key = false;
    column.generated = GeneratedColumn::No;
    table.columns.push_back(std::move(column));
  }
  for (const auto& [column_name, type] :
       {std::pair{u"original_rowid", u"INTEGER"}, std::pair{u"origin", u"TEXT"}}) {
    CatalogColumn column;
    column.name = column.name_as_written = column_name;
    column.declared_type = type;
    column.affinity = AffinityOfDeclaredType(type);
    table.columns.push_back(std::move(column));
  }
  table.statement = platform::Utf8ToUtf16(
      outputschema::PlainCreateStatement(table, platform::Utf16ToUtf8(name)));
  return table;
}

}  // namespace

RecoveredTables WithRecoveredTables(const DatabaseCatalog& live, const RecoveredData* found) {
  RecoveredTables out{live, {}};
  if (found == nullptr) return out;
  for (const RecoveredSet& set : found->tables) {
    out.catalog.tables.push_back(RecoveredTableOf(set, set.name + u"__recovered"));
    out.sets.push_back(&set);
  }
  for (const RecoveredSet& set : found->lost_and_found) {
    out.catalog.tables.push_back(RecoveredTableOf(set, set.name));
    out.sets.push_back(&set);
  }
  return out;
}

void RecoveredRowsWithOrigin::Accept(const RecordRow& row) {
    row_.Clear();
    row_.encoding = row.encoding;
    row_.origin = row.origin;
    for (size_t column = 0; column < columns_; ++column) {
      const Value& value = row.At(column);
      if (value.type == ValueType::Text || value.type == ValueType::Blob)
        row_.AddBytes(value.type, row.BytesOf(value), value.cut_short);
      else
        row_.values.push_back(value);
    }
    if (row.has_row_id)
      row_.AddInteger(row.row_id);
    else
      row_.AddNull();
    const std::string origin = platform::Utf16ToUtf8(DescribeOrigin(row));
    // The origin is UTF-8 whatever the file's encoding: a row keeps one encoding,
    // so a UTF-16 row's origin is converted to it.
    if (row.encoding == TextEncoding::Utf8) {
      row_.AddBytes(ValueType::Text, origin);
    } else {
      const CString wide = DescribeOrigin(row);
      std::string bytes;
      for (char16_t unit : wide) {
        const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        if (row.encoding == TextEncoding::Utf16BigEndian) {
          bytes += high;
          bytes += low;
        } else {
          bytes += low;
          bytes += high;
        }
      }
      row_.AddBytes(ValueType::Text, bytes);
    }
    row_.has_row_id = false;
    out_.Accept(row_);
}

int RunRecoverCommand(const CommandArguments& arguments) {
  CommandArguments args = arguments;
  const bool force = TakeSwitch(args, "--force");
  const auto line = ParseCommandLine(args, 2, false, kUsage);
  if (!line) return 2;
  const std::string& file = line->operands[0];
  const std::string& output = line->operands[1];

  RecoverOptions options;
  options.force = force;
  options.input_paths = InputPaths(file);
  // Refused before the file is read, so that a long parse is not wasted.
  if (const std::string why = CheckOutputPath(output, options.input_paths, force); !why.empty()) {
    PrintError("no recovered database written: " + why);
    return 1;
  }

  ConsoleProgress progress(true);
  ConsoleMonitor console(progress, line->verbose);
  const std::unique_ptr<OpenedDatabase> database = OpenedDatabase::Open(file, console);
  if (!database) return 1;

  // Rows found outside the live trees go into tables of their own, never into the
  // live tables: TABLE__recovered and lost_and_found_N.
  database->ScanForRecoverable(console);
  const RecoveredTables recovered = WithRecoveredTables(database->catalog(), database->recovered());
  const DatabaseCatalog& catalog = recovered.catalog;
  const size_t live_tables = database->catalog().tables.size();
  RecoverMonitor monitor(console, catalog.tables.size());
  // One operation: a box shows once for the whole run, its repeats are logged.
  console.BeginOperation();
  size_t next_table = 0;
  const auto read_rows = [&](const CatalogTable& table, RowSink& sink) {
    const auto index = static_cast<size_t>(&table - catalog.tables.data());
    if (index < live_tables) {
      database->LoadRows(database->catalog().tables[index], monitor, sink);
      return;
    }
    if (index - live_tables < recovered.sets.size()) {
      RecoveredRowsWithOrigin rows(sink, table.columns.size() - 2);
      SendRecoveredRows(*recovered.sets[index - live_tables], rows);
    }
  };
  const auto report = [&](const CString& text) {
    progress.Clear();
    PrintOut(platform::Utf16ToUtf8(text) + "\n");
  };
  const auto tables_done = [&](size_t done, size_t) {
    next_table = done;
    monitor.StartTable(next_table);
  };
  const RecoverResult result =
      WriteRecoveredDatabase(catalog, read_rows, output, options, report, {}, tables_done);
  progress.Clear();
  if (!result.ok) {
    PrintError("no recovered database written" +
               (result.error.empty() ? std::string() : ": " + platform::Utf16ToUtf8(result.error)));
    return 1;
  }
  PrintOut("Recovered database written: " + output + " (" + std::to_string(result.tables_written) +
           " tables, " + std::to_string(result.rows_written) + " rows)\n");
  return 0;
}
