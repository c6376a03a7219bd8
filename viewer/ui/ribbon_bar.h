// The ribbon: the application button, one category "Brinemoor" and two unnamed
// panels of large buttons, each a command with a number:
//
//   panel  command        number  text                       tooltip                                      picture
//   1      Open           313     "Open"                     "Open database file"                           0
//   1      Save recovered 315     "Save recovered database"  "Write what was read to a new database file"   2
//   1      Export table   316     "Export table"             "Write the selected table as CSV, JSON or SQL" 3
//   1      Stop           314     "Stop"                     "Stop running process"                         1
//   1      Query          333     "Query"                    "Run SQL over what was read (Ctrl+Shift+Q)"    3
//   1      Search all     341     "Search all tables"        "Find a text or number in every table          drawn
//          tables                                            (Ctrl+Shift+F)"
//   2      Help     319     "Help"     "Help for Quorlex"       8
//   2      About    320     "About"    "About Quorlex"          9
//   2      Upgrade  332     "Upgrade"  "Upgrade"               10
//
// Open also has the key Ctrl+O, Query Ctrl+Shift+Q, Search all tables Ctrl+Shift+F. The
// application button opens its menu, the files
// opened last (numbered, most recent first), or one disabled entry when there are
// none.
#pragma once

#include <QStringList>
#include <QWidget>
#include <map>

#include "viewer/window_messages.h"

class QAction;
class QMenu;
class QTabBar;
class QToolButton;

class RibbonBar : public QWidget {
  Q_OBJECT

 public:
  explicit RibbonBar(QWidget* parent = nullptr);

  // The action of a command; null for a number the ribbon does not have.
  QAction* Action(int command) const;
  // The button that shows a command.
  QToolButton* Button(int command) const;
  QToolButton* ApplicationButton() const { return app_button_; }
  QMenu* ApplicationMenu() const { return app_menu_; }

  // Replaces the recent files the application menu lists.
  void SetRecentFiles(const QStringList& paths);
  QTabBar* Categories() const { return categories_; }

 signals:
  void Command(int command);
  // A recent file was chosen from the application menu.
  void RecentFileChosen(const QString& path);

 private:
  QWidget* BuildPanel(std::initializer_list<int> commands);

  QToolButton* app_button_;
  QMenu* app_menu_;
  QTabBar* categories_;
  std::map<int, QAction*> actions_;
  std::map<int, QToolButton*> buttons_;
};
