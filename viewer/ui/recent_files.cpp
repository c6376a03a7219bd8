/*
 * Keeps the recent-files list under one settings key. Load reads it and tidies it, WithFirst
 * reorders a copy in memory, and Add and Remove read the list, change it and write it back. Every
 * call goes to the store afresh, so no list is held between calls.
 */
#include "viewer/ui/recent_files.h"

#include <QSettings>

namespace recent_files {
namespace {

constexpr char kKey[] = "RecentFiles";

QSettings Store() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
}

void Save(const QStringList& list) {
  QSettings settings = Store();
  settings.setValue(QString::fromLatin1(kKey), list);
}

}  // namespace

QStringList Load() {
  QStringList list;
  // A hand-edited store may hold anything: empty entries and repeats go, the cut
  // is kept.
  for (const QString& path : Store().value(QString::fromLatin1(kKey)).toStringList()) {
    if (!path.isEmpty() && !list.contains(path)) list.push_back(path);
  }
  // The tidying comes before the cut: a stored list of ten distinct paths loads as its first
  // eight.
  if (list.size() > kMaxCount) list.resize(kMaxCount);
  return list;
}

QStringList WithFirst(QStringList list, const QString& path) {
  list.removeAll(path);
  list.prepend(path);
  if (list.size() > kMaxCount) list.resize(kMaxCount);
  return list;
}

void Add(const QString& path) {
  if (path.isEmpty()) return;
  Save(WithFirst(Load(), path));
}

void Remove(const QString& path) {
  QStringList list = Load();
  // Nothing is written when the path was not in the list.
  if (list.removeAll(path) > 0) Save(list);
}

}  // namespace recent_files
