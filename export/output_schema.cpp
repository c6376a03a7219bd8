/*
 * Creates the output database's tables, indexes, views and triggers, using the engine's authorizer
 * to confine each statement to creating exactly the one expected object. RunGuarded installs
 * Authorize with a Guard while sqlite3_prepare_v2 compiles the statement, then refuses text after
 * it and runs it; Authorize records what the statement creates and denies every action it does not
 * allow. CreateOutputTable tries the stored statement, renamed by WithTableName when the output
 * name differs, falls back to PlainCreateStatement's statement, and then reads back the columns
 * and rowid of the table that was created. CreateOutputObject runs the other kinds under the same
 * guard.
 */
#include "export/output_schema.h"

#include <sqlite3.h>

#include <climits>

#include "catalog/sql_scan.h"
#include "export/value_text.h"

namespace outputschema {

namespace {

using sqlscan::Text;

// State that Authorize reads and fills while one statement is prepared: the kind and create action
// expected, the name it must create and, for indexes and triggers, the test of which tables are
// allowed.
struct Guard {
  Guard(ObjectKind kind, int create_code, std::string_view expected_name,
        const std::function<bool(std::string_view)>* table_allowed = nullptr)
      : kind(kind), create_code(create_code), expected_name(expected_name),
        table_allowed(table_allowed) {}

  ObjectKind kind;
  int create_code;
  std::string_view expected_name;
  const std::function<bool(std::string_view)>* table_allowed = nullptr;
  // Counts the expected create actions; a second one is denied, and RunGuarded requires exactly
  // one.
  int creates = 0;
  std::string created;   // the name the statement creates
  std::string on_table;  // index and trigger: the table it is on
  // Only the first reason is kept; RunGuarded reports it in place of the engine's message.
  std::string denial;
};

bool IsSchemaTable(const char* name) {
  return name != nullptr && (SameName(name, "sqlite_master") || SameName(name, "sqlite_schema"));
}

// The sqlite3_set_authorizer callback; `user` is the Guard, and SQLITE_DENY makes the prepare
// fail.
int Authorize(void* user, int code, const char* arg1, const char* arg2, const char* database,
              const char*) {
  Guard& guard = *static_cast<Guard*>(user);
  auto deny = [&](std::string why) {
    if (guard.denial.empty()) guard.denial = std::move(why);
    return SQLITE_DENY;
  };
  // Any action that names a schema other than main is denied; one that names no schema passes this
  // check.
  if (database != nullptr && std::string_view(database) != "main")
    return deny("it refers to the schema \"" + std::string(database) + "\"");
  // For a create action the engine passes the new object's name in arg1 and, for an index or
  // trigger, its table in arg2.
  if (code == guard.create_code) {
    if (++guard.creates > 1) return deny("it creates more than one object");
    guard.created = arg1 != nullptr ? arg1 : "";
    guard.on_table = arg2 != nullptr ? arg2 : "";
    if (!SameName(guard.created, guard.expected_name))
      return deny("it creates " + QuoteIdentifier(guard.created) + ", not " +
                  QuoteIdentifier(guard.expected_name));
    // An index or trigger needs a test that is set and accepts its table; a null pointer or an
    // empty function denies every one.
    if ((guard.kind == ObjectKind::Index || guard.kind == ObjectKind::Trigger) &&
        !(guard.table_allowed != nullptr && *guard.table_allowed &&
          (*guard.table_allowed)(guard.on_table)))
      return deny("its table " + QuoteIdentifier(guard.on_table) + " is not in the output");
    return SQLITE_OK;
  }
  switch (code) {
    // Writes to the schema table are allowed; any other INSERT or UPDATE is denied.
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
      if (IsSchemaTable(arg1)) return SQLITE_OK;
      break;
    case SQLITE_READ:
      if (IsSchemaTable(arg1)) return SQLITE_OK;
      // A view's or trigger's body may read any table in main.
      if (guard.kind == ObjectKind::View || guard.kind == ObjectKind::Trigger) return SQLITE_OK;
      // A table's CHECK and generated-column expressions read its own columns; an
      // index reads the table it is on.
      if (arg1 != nullptr && guard.creates == 1 &&
          SameName(arg1, guard.kind == ObjectKind::Index ? guard.on_table : guard.created))
        return SQLITE_OK;
      break;
    case SQLITE_FUNCTION:
      return SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      if (guard.kind == ObjectKind::View || guard.kind == ObjectKind::Trigger) return SQLITE_OK;
      break;
    case SQLITE_CREATE_INDEX:
      // A table's UNIQUE and PRIMARY KEY constraints bring automatic indexes.
      if (guard.kind == ObjectKind::Table && guard.creates == 1 && arg1 != nullptr &&
          arg2 != nullptr && sqlscan::MatchesAt<char>(std::string_view(arg1), 0, "sqlite_autoindex_") &&
          SameName(arg2, guard.created))
        return SQLITE_OK;
      break;
    // A reindex action is allowed only when it names the index being created.
    case SQLITE_REINDEX:
      if (guard.kind == ObjectKind::Index && arg1 != nullptr && SameName(arg1, guard.created))
        return SQLITE_OK;
      break;
    default:
      break;
  }
  // Every action not allowed above is denied, with its code in the reason.
  return deny("it does more than create one object (action " + std::to_string(code) + ")");
}

// Prepares `sql` under `guard` and runs it.
bool RunGuarded(sqlite3* db, std::string_view sql, Guard& guard, std::string& error) {
  // The engine stops reading at a NUL, so text after one would never be checked; such text is
  // refused outright.
  if (sql.find('\0') != std::string_view::npos) {
    error = "it holds a NUL character";
    return false;
  }
  // Keeps the length within the int that sqlite3_prepare_v2 takes.
  if (sql.size() > INT_MAX / 2) {
    error = "it is too long";
    return false;
  }
  // The authorizer is consulted while the statement compiles and is cleared right after, so later
  // statements on `db` run without this guard.
  sqlite3_set_authorizer(db, Authorize, &guard);
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int prepared =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (prepared != SQLITE_OK) {
    error = guard.denial.empty() ? sqlite3_errmsg(db) : guard.denial;
    sqlite3_finalize(statement);
    return false;
  }
  // Text holding only space or comments prepares to no statement.
  if (statement == nullptr) {
    error = "it holds no statement";
    return false;
  }
  // Space and semicolons may follow the statement; anything else would be a second statement and
  // is refused.
  size_t pos = tail != nullptr ? static_cast<size_t>(tail - sql.data()) : sql.size();
  for (;;) {
    pos = sqlscan::SkipSpace<char>(sql, pos, sql.size());
    if (pos < sql.size() && sql[pos] == ';') {
      ++pos;
      continue;
    }
    break;
  }
  if (pos < sql.size()) {
    sqlite3_finalize(statement);
    error = "more than one statement follows it";
    return false;
  }
  // Exactly one object of the expected kind must be created.
  if (guard.creates != 1) {
    sqlite3_finalize(statement);
    error = "it creates no object of the expected kind";
    return false;
  }
  // The statement is finalized before its result is checked, so no path leaves it open.
  const int stepped = sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (stepped != SQLITE_DONE) {
    error = sqlite3_errmsg(db);
    return false;
  }
  return true;
}

bool IsWordCharAscii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Unique (ignoring ASCII case) among `taken`, which it joins.
std::string UniqueName(std::string name, std::vector<std::string>& taken) {
  // Linear scan; names are compared ignoring ASCII case.
  auto is_taken = [&](const std::string& candidate) {
    for (const std::string& other : taken) {
      if (SameName(other, candidate)) return true;
    }
    return false;
  };
  if (is_taken(name)) {
    // Suffixes count from 2: "a" then "A" gives "a" and "A_2".
    for (int n = 2;; ++n) {
      std::string candidate = name + "_" + std::to_string(n);
      if (!is_taken(candidate)) {
        name = std::move(candidate);
        break;
      }
    }
  }
  taken.push_back(name);
  return name;
}

}  // namespace

// Wraps the name in double quotes and doubles inner ones: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.push_back('"');
  for (char c : name) {
    quoted.push_back(c);
    if (c == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

bool SameName(std::string_view a, std::string_view b) { return sqlscan::EqualIgnoreCase<char>(a, b); }

// Empty when the name can be used; otherwise the reason.
std::string_view UnusableTableName(std::u16string_view name) {
  if (name.empty()) return "it is empty";
  if (name.find(u'\0') != std::u16string_view::npos) return "it holds a NUL character";
  if (sqlscan::MatchesAt<char16_t>(name, 0, "sqlite_")) return "the engine reserves names beginning sqlite_";
  return {};
}

// True for one or more words of letters, digits and underscores, none starting with a digit and
// none a constraint word, optionally followed by a closing list of one or two signed integers:
// "VARCHAR(10)" and "DECIMAL(10, -2)" pass; "INT PRIMARY KEY", "(5)" and "TEXT(5) X" do not.
bool IsPlainDeclaredType(std::u16string_view type) {
  static constexpr std::string_view kConstraintWords[] = {
      "CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT",
      "COLLATE", "REFERENCES", "GENERATED", "AS", "ON", "KEY"};
  const std::string text = exporttext::ToUtf8(type);
  size_t pos = 0;
  bool any_word = false;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    if (text[pos] == '(') {
      // "(n)" or "(n, m)", signed, and nothing after it.
      const size_t close = text.find(')', pos);
      // The list must follow a word and its ")" must be the last character.
      if (!any_word || close == std::string::npos || close + 1 != text.size()) return false;
      int numbers = 0;
      for (size_t i = pos + 1; i < close;) {
        while (i < close && text[i] == ' ') ++i;
        if (i < close && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t digits = i;
        while (i < close && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) return false;
        ++numbers;
        while (i < close && text[i] == ' ') ++i;
        if (i < close) {
          // Only one comma: a comma after the second number is refused, so at most two numbers.
          if (text[i] != ',' || numbers > 1) return false;
          ++i;
        }
      }
      return numbers >= 1;
    }
    // A word must begin with a letter or underscore; any other character (a quote, a dot, a
    // non-ASCII byte) refuses the type.
    if (!IsWordCharAscii(text[pos]) || (text[pos] >= '0' && text[pos] <= '9')) return false;
    size_t end = pos;
    while (end < text.size() && IsWordCharAscii(text[end])) ++end;
    const std::string_view word(text.data() + pos, end - pos);
    for (std::string_view reserved : kConstraintWords) {
      if (SameName(word, reserved)) return false;
    }
    any_word = true;
    pos = end;
  }
  // An empty or all-space type is not plain.
  return any_word;
}

// Replaces the name after CREATE TABLE and an optional IF NOT EXISTS with `quoted_name`, a
// schema-qualified one included: CREATE TABLE main."t"(a) becomes CREATE TABLE "new"(a). Empty
// when the statement does not begin that way or no name follows.
std::string WithTableName(std::string_view statement, std::string_view quoted_name) {
  const Text<char> text = statement;
  const size_t end = text.size();
  size_t pos = sqlscan::SkipSpace<char>(text, 0, end);
  pos = sqlscan::WordsAt<char>(text, pos, "CREATE TABLE", end);
  if (pos == sqlscan::npos) return {};
  pos = sqlscan::SkipSpace<char>(text, pos, end);
  if (const size_t after = sqlscan::WordsAt<char>(text, pos, "IF NOT EXISTS", end);
      after != sqlscan::npos)
    pos = sqlscan::SkipSpace<char>(text, after, end);
  auto name_end = [&](size_t at) -> size_t {
    if (at >= end) return at;
    // A quoted name is skipped whole, up to its closing quote.
    if (sqlscan::ClosingQuote(text[at]) != 0) return sqlscan::SkipOpaque<char>(text, at, end);
    size_t i = at;
    while (i < end && sqlscan::IsWordChar(text[i])) ++i;
    return i;
  };
  const size_t begin = pos;
  size_t stop = name_end(pos);
  if (stop == begin) return {};
  // A schema-qualified name: schema.name
  if (const size_t dot = sqlscan::SkipSpace<char>(text, stop, end); dot < end && text[dot] == '.') {
    const size_t second = sqlscan::SkipSpace<char>(text, dot + 1, end);
    stop = name_end(second);
    if (stop == second) return {};
  }
  // The text before the name is kept as it was; from the name's start to its end (the schema too)
  // gives way to the new name.
  std::string renamed(statement.substr(0, begin));
  renamed.append(quoted_name);
  renamed.append(statement.substr(stop));
  return renamed;
}

std::string PlainCreateStatement(const CatalogTable& table, std::string_view name) {
  std::string sql = "CREATE TABLE " + QuoteIdentifier(name) + "(";
  std::vector<std::string> taken;
  // A table without known columns still gets one column, named column_1.
  const size_t count = table.columns.empty() ? 1 : table.columns.size();
  for (size_t i = 0; i < count; ++i) {
    std::string column_name;
    if (i < table.columns.size()) {
      CString wide = table.columns[i].name;
      for (char16_t& c : wide) {
        // NUL units become U+FFFD so the name carries no NUL.
        if (c == 0) c = u'\uFFFD';
      }
      column_name = exporttext::ToUtf8(wide);
    }
    // Unnamed columns are numbered by place from 1.
    if (column_name.empty()) column_name = "column_" + std::to_string(i + 1);
    column_name = UniqueName(std::move(column_name), taken);
    if (i > 0) sql.append(", ");
    sql.append(QuoteIdentifier(column_name));
    if (i >= table.columns.size()) continue;
    // A rowid table's key column becomes INTEGER PRIMARY KEY, making it the rowid; another column
    // keeps its declared type only when that is plain, else it gets none.
    if (static_cast<int64_t>(i) == table.key_column && !table.without_rowid) {
      sql.append(" INTEGER PRIMARY KEY");
    } else if (IsPlainDeclaredType(table.columns[i].declared_type)) {
      sql.push_back(' ');
      sql.append(exporttext::ToUtf8(table.columns[i].declared_type));
    }
  }
  sql.push_back(')');
  return sql;
}

CreatedTable CreateOutputTable(sqlite3* db, const CatalogTable& table, std::string_view name) {
  CreatedTable created;
  created.name = std::string(name);
  if (table.is_virtual) {
    created.note = "a virtual table (module " + exporttext::ToUtf8(table.module) +
                   ") is written as a plain table";
  } else if (table.statement.empty()) {
    created.note = "no stored statement";
  } else {
    const std::string stored = exporttext::ToUtf8(table.statement);
    // A stored statement whose name matches ignoring case is run unchanged.
    const bool same = SameName(exporttext::ToUtf8(table.name), name);
    const std::string sql = same ? stored : WithTableName(stored, QuoteIdentifier(name));
    std::string error;
    Guard guard(ObjectKind::Table, SQLITE_CREATE_TABLE, name);
    if (sql.empty()) {
      created.note = "the stored statement does not begin CREATE TABLE and a name";
    } else if (RunGuarded(db, sql, guard, error)) {
      created.from_stored_statement = true;
      created.statement = sql;
    } else {
      created.note = "the stored statement was refused: " + error;
    }
  }
  // The fallback; `note` gathers every reason, separated by "; ".
  if (!created.from_stored_statement) {
    const std::string sql = PlainCreateStatement(table, name);
    std::string error;
    Guard guard(ObjectKind::Table, SQLITE_CREATE_TABLE, name);
    if (!RunGuarded(db, sql, guard, error)) {
      created.note += created.note.empty() ? "" : "; ";
      created.note += "the plain statement failed too: " + error;
      return created;
    }
    created.statement = sql;
  }

  sqlite3_stmt* query = nullptr;
  // table_xinfo lists hidden columns too; hidden values 2 and 3 mark generated columns.
  if (sqlite3_prepare_v2(db, "SELECT name, hidden FROM pragma_table_xinfo(?1, 'main')", -1, &query,
                         nullptr) == SQLITE_OK) {
    // SQLITE_STATIC is fine: `name` outlives the query.
    sqlite3_bind_text64(query, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
    while (sqlite3_step(query) == SQLITE_ROW) {
      OutputColumn column;
      if (const auto* text = sqlite3_column_text(query, 0); text != nullptr)
        column.name.assign(reinterpret_cast<const char*>(text),
                           static_cast<size_t>(sqlite3_column_bytes(query, 0)));
      const int hidden = sqlite3_column_int(query, 1);
      column.generated = hidden == 2 || hidden == 3;
      created.columns.push_back(std::move(column));
    }
  }
  sqlite3_finalize(query);
  query = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1",
                         -1, &query, nullptr) == SQLITE_OK) {
    sqlite3_bind_text64(query, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
    // `wr` is 1 for a WITHOUT ROWID table.
    if (sqlite3_step(query) == SQLITE_ROW) created.has_rowid = sqlite3_column_int(query, 0) == 0;
  }
  sqlite3_finalize(query);
  if (created.has_rowid) {
    // The first of the three rowid names that no column uses, so reading it reaches the rowid and
    // not a column; when all three are taken, `rowid_alias` stays as it was.
    for (std::string_view alias : {"rowid", "_rowid_", "oid"}) {
      bool taken = false;
      for (const OutputColumn& column : created.columns) taken = taken || SameName(column.name, alias);
      if (!taken) {
        created.rowid_alias = std::string(alias);
        break;
      }
    }
  }
  // The table counts as made only when its columns could be read back.
  created.ok = !created.columns.empty();
  if (!created.ok) created.note += "; the created table shows no columns";
  return created;
}

bool CreateOutputObject(sqlite3* db, ObjectKind kind, std::string_view statement,
                        std::string_view name,
                        const std::function<bool(std::string_view table)>& table_allowed,
                        std::string& error) {
  // Any kind other than View or Trigger is checked as an index creation.
  int code = SQLITE_CREATE_INDEX;
  if (kind == ObjectKind::View) code = SQLITE_CREATE_VIEW;
  if (kind == ObjectKind::Trigger) code = SQLITE_CREATE_TRIGGER;
  Guard guard(kind, code, name, &table_allowed);
  return RunGuarded(db, statement, guard, error);
}

}  // namespace outputschema
