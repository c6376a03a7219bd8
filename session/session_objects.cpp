/*
 * Builds the object lists that both faces show from a catalog and a recovery scan, and finds an
 * object by name. ObjectsOfList walks one kind's list backward, making one object per entry with a
 * stored name, or, when names are merged, adding each later-walked entry to the object first made
 * for its name. AllObjects places each table's recovered-rows sets right after that table and puts
 * the lost-and-found sets last. FindObject tries exact trimmed names before names inside one pair
 * of quotes.
 */
#include "session/session_objects.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace {

template <class Entry>
std::vector<SessionObject> ObjectsOfList(ObjectKind kind, const std::vector<Entry>& list,
                                         bool one_per_name) {
  std::vector<SessionObject> made;  // in the order the backward walk makes them
  std::map<CString, size_t> by_name;
  // Walking from the end makes a name's object start at its last entry; entries 0 't', 1 'u', 2
  // 't' give t {2,0} and u {1}, and the reverse then orders them u, t.
  for (size_t j = list.size(); j-- > 0;) {
    if (!list[j].stored_name) continue;
    const CString& name = *list[j].stored_name;
    const auto entry = static_cast<int32_t>(j);
    if (one_per_name) {
      const auto [named, fresh] = by_name.try_emplace(name, made.size());
      if (!fresh) {
        made[named->second].entries.push_back(entry);
        continue;
      }
    }
    SessionObject object;
    object.kind = kind;
    object.name = name;
    object.engine_name = list[j].name;
    object.entry = entry;
    object.entries = {entry};
    object.one_per_name = one_per_name;
    object.catalog = entry;
    made.push_back(std::move(object));
  }
  // Objects of one name per object come last entry first: the list's order is the
  // reverse of the walk's.
  if (one_per_name) std::reverse(made.begin(), made.end());
  return made;
}

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// `text` without one pair of surrounding quotes ([...], "...", `...`), or nothing.
std::optional<std::u16string_view> Unquoted(std::u16string_view text) {
  // Fewer than two characters cannot hold both quotes; without this check, a lone '"' would count
  // as both the opening and the closing quote.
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

std::vector<SessionObject> LiveObjectsOf(const DatabaseCatalog& catalog, bool format2,
                                         ObjectKind kind) {
  // In UTF-16 files only indexes share one object per name.
  const bool one_per_name =
      format2 || catalog.encoding == TextEncoding::Utf8 || kind == ObjectKind::Index;
  switch (kind) {
    case ObjectKind::Table: return ObjectsOfList(kind, catalog.tables, one_per_name);
    case ObjectKind::Index: return ObjectsOfList(kind, catalog.indexes, one_per_name);
    case ObjectKind::View: return ObjectsOfList(kind, catalog.views, one_per_name);
    case ObjectKind::Trigger: return ObjectsOfList(kind, catalog.triggers, one_per_name);
    default: break;
  }
  return {};
}

std::vector<SessionObject> LiveObjects(const DatabaseCatalog& catalog, bool format2) {
  std::vector<SessionObject> objects;
  for (ObjectKind kind : kLiveKinds) {
    std::vector<SessionObject> of_kind = LiveObjectsOf(catalog, format2, kind);
    std::move(of_kind.begin(), of_kind.end(), std::back_inserter(objects));
  }
  return objects;
}

std::vector<SessionObject> RecoveredObjects(const RecoveredData& data) {
  std::vector<SessionObject> objects;
  // Recovered objects keep an empty entries list; catalog holds the set's table index, which
  // AllObjects uses to find the table the set belongs to.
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
    // Any of the entries matches, not just `entry`, so a set of an earlier entry with the same
    // name still finds the merged object.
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
