#include "session/session_objects.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

#include "catalog/create_statement.h"
#include "catalog/text_decoding.h"

namespace {

template <class Char>
ItemSpan SpanOf(ObjectKind kind, std::basic_string_view<Char> entry) {
  switch (kind) {
    case ObjectKind::Table: return TableItemSpan<Char>(entry);
    case ObjectKind::Index: return IndexItemSpan<Char>(entry);
    case ObjectKind::View: return ViewItemSpan<Char>(entry);
    default: break;
  }
  return TriggerItemSpan<Char>(entry);
}

// The name cut from list entry `entry`, or nothing when it lacks its kind's word.
std::optional<CString> NameOf(ObjectKind kind, std::string_view entry, bool format2) {
  if (format2) {
    const CString text = Utf8ToDisplayText(entry);
    const ItemSpan item = SpanOf<char16_t>(kind, text);
    if (!item.found) return std::nullopt;
    return text.substr(item.span.begin, item.span.size());
  }
  const ItemSpan item = SpanOf<char>(kind, entry);
  if (!item.found) return std::nullopt;
  return platform::Utf8ToUtf16(entry.substr(item.span.begin, item.span.size()));
}
std::optional<CString> NameOf(ObjectKind kind, std::u16string_view entry, bool) {
  const ItemSpan item = SpanOf<char16_t>(kind, entry);
  if (!item.found) return std::nullopt;
  return CString(entry.substr(item.span.begin, item.span.size()));
}

// The catalog entry of statement-list entry `entry` of `kind`, or -1.
int32_t CatalogEntryOf(const DatabaseCatalog& catalog, ObjectKind kind, int32_t entry) {
  if (entry < 0) return -1;
  auto at = static_cast<size_t>(entry);
  size_t size = 0;
  switch (kind) {
    case ObjectKind::Table: size = catalog.tables.size(); break;
    case ObjectKind::Index:
      // An index has one entry per indexed column.
      if (at >= catalog.index_entry_owner.size() || catalog.index_entry_owner[at] < 0) return -1;
      at = static_cast<size_t>(catalog.index_entry_owner[at]);
      size = catalog.indexes.size();
      break;
    case ObjectKind::View: size = catalog.views.size(); break;
    case ObjectKind::Trigger: size = catalog.triggers.size(); break;
    default: return -1;
  }
  return at < size ? static_cast<int32_t>(at) : -1;
}

CString EngineNameOf(const DatabaseCatalog& catalog, ObjectKind kind, int32_t at) {
  if (at < 0) return {};
  const auto i = static_cast<size_t>(at);
  switch (kind) {
    case ObjectKind::Table: return catalog.tables[i].name;
    case ObjectKind::Index: return catalog.indexes[i].name;
    case ObjectKind::View: return catalog.views[i].name;
    case ObjectKind::Trigger: return catalog.triggers[i].name;
    default: return {};
  }
}

template <class String>
std::vector<SessionObject> ObjectsOfList(const DatabaseCatalog& catalog, ObjectKind kind,
                                         const std::vector<String>& list, bool one_per_name,
                                         bool format2) {
  std::vector<SessionObject> made;  // in the order the backward walk makes them
  std::map<CString, size_t> by_name;
  for (size_t j = list.size(); j-- > 0;) {
    std::optional<CString> name = NameOf(kind, list[j], format2);
    if (!name) continue;
    const auto entry = static_cast<int32_t>(j);
    if (one_per_name) {
      const auto [named, fresh] = by_name.try_emplace(*name, made.size());
      if (!fresh) {
        made[named->second].entries.push_back(entry);
        continue;
      }
    }
    SessionObject object;
    object.kind = kind;
    object.name = std::move(*name);
    object.entry = entry;
    object.entries = {entry};
    object.one_per_name = one_per_name;
    object.catalog = CatalogEntryOf(catalog, kind, entry);
    object.engine_name = EngineNameOf(catalog, kind, object.catalog);
    made.push_back(std::move(object));
  }
  // Objects of one name per object come last entry first: the list's order is the
  // reverse of the walk's.
  if (one_per_name) std::reverse(made.begin(), made.end());
  return made;
}

template <class String>
const std::vector<String>& ListOf(const std::vector<String>& tables,
                                  const std::vector<String>& indexes,
                                  const std::vector<String>& views,
                                  const std::vector<String>& triggers, ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Table: return tables;
    case ObjectKind::Index: return indexes;
    case ObjectKind::View: return views;
    default: break;
  }
  return triggers;
}

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// `text` without one pair of surrounding quotes ([...], "...", `...`), or nothing.
std::optional<std::u16string_view> Unquoted(std::u16string_view text) {
  if (text.size() < 2) return std::nullopt;
  const char16_t open = text.front();
  const char16_t close = text.back();
  if ((open == u'[' && close == u']') || (open == u'"' && close == u'"') ||
      (open == u'`' && close == u'`'))
    return text.substr(1, text.size() - 2);
  return std::nullopt;
}

constexpr ObjectKind kLiveKinds[] = {ObjectKind::Table, ObjectKind::Index, ObjectKind::View,
                                     ObjectKind::Trigger};

}  // namespace

std::vector<SessionObject> LiveObjectsOf(const sqlite_base& parser, bool format2, ObjectKind kind) {
  const DatabaseCatalog& catalog = parser.catalog;
  if (!format2 && parser.UsesWideLists()) {
    // In UTF-16 files only indexes share one object per name.
    return ObjectsOfList(catalog, kind,
                         ListOf(parser.table_sql_w, parser.index_sql_w, parser.view_sql_w,
                                parser.trigger_sql_w, kind),
                         kind == ObjectKind::Index, false);
  }
  return ObjectsOfList(
      catalog, kind,
      ListOf(parser.table_sql, parser.index_sql, parser.view_sql, parser.trigger_sql, kind), true,
      format2);
}

std::vector<SessionObject> LiveObjects(const sqlite_base& parser, bool format2) {
  std::vector<SessionObject> objects;
  for (ObjectKind kind : kLiveKinds) {
    std::vector<SessionObject> of_kind = LiveObjectsOf(parser, format2, kind);
    std::move(of_kind.begin(), of_kind.end(), std::back_inserter(objects));
  }
  return objects;
}

std::vector<SessionObject> RecoveredObjects(const RecoveredData& data) {
  std::vector<SessionObject> objects;
  auto add = [&objects](ObjectKind kind, const RecoveredSet& set, size_t i) {
    SessionObject object;
    object.kind = kind;
    object.name = set.name;
    object.engine_name = set.name;
    object.entry = static_cast<int32_t>(i);
    object.catalog = set.table;
    objects.push_back(std::move(object));
  };
  for (size_t i = 0; i < data.tables.size(); ++i)
    add(ObjectKind::RecoveredRows, data.tables[i], i);
  for (size_t i = 0; i < data.lost_and_found.size(); ++i)
    add(ObjectKind::LostAndFound, data.lost_and_found[i], i);
  return objects;
}

const SessionObject* TableObjectOf(const std::vector<SessionObject>& live, int32_t table) {
  for (const SessionObject& object : live) {
    if (object.kind != ObjectKind::Table) continue;
    if (std::find(object.entries.begin(), object.entries.end(), table) != object.entries.end())
      return &object;
  }
  return nullptr;
}

std::vector<SessionObject> AllObjects(std::vector<SessionObject> live,
                                      const std::vector<SessionObject>& recovered) {
  std::vector<SessionObject> all;
  all.reserve(live.size() + recovered.size());
  for (const SessionObject& object : live) {
    all.push_back(object);
    if (object.kind != ObjectKind::Table) continue;
    for (const SessionObject& set : recovered)
      if (set.kind == ObjectKind::RecoveredRows && TableObjectOf(live, set.catalog) == &object)
        all.push_back(set);
  }
  for (const SessionObject& set : recovered)
    if (set.kind == ObjectKind::LostAndFound) all.push_back(set);
  return all;
}

std::u16string_view TrimmedName(std::u16string_view name) {
  while (!name.empty() && IsWhiteSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsWhiteSpace(name.back())) name.remove_suffix(1);
  return name;
}

const SessionObject* FindObject(const std::vector<SessionObject>& objects, ObjectKind kind,
                                std::u16string_view name) {
  for (const SessionObject& object : objects)
    if (object.kind == kind && TrimmedName(object.name) == name) return &object;
  for (const SessionObject& object : objects)
    if (object.kind == kind && Unquoted(TrimmedName(object.name)) == name) return &object;
  return nullptr;
}
