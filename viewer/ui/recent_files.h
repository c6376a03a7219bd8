// The files opened last, most recent first, kept in the application's settings
// (the same QSettings store as the look) so that they outlive the run.
#pragma once

#include <QString>
#include <QStringList>

// Where the application's settings live: QSettings(organization, application).
inline constexpr char kSettingsOrganization[] = "Quorlexv18.0";
inline constexpr char kSettingsApplication[] = "Quorlex";

namespace recent_files {

inline constexpr int kMaxCount = 8;

// The stored list, most recent first, at most kMaxCount paths.
QStringList Load();
// Puts `path` first (once), keeps the first kMaxCount, stores the list.
void Add(const QString& path);
// Takes `path` out of the stored list.
void Remove(const QString& path);

// The list with `path` put first: any earlier entry of it removed, cut to
// kMaxCount.
QStringList WithFirst(QStringList list, const QString& path);

}  // namespace recent_files
