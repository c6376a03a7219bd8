// The ribbon: the application button, one category "Brinemoor" and two unnamed
// panels of large buttons, each a command with a number:
//
//   panel  command  number  text       tooltip                picture
//   1      Open     313     "Open"     "Open database file"     0
//   1      Stop     314     "Stop"     "Stop running process"   1
//   2      Help     319     "Help"     "Help for Quorlex"       8
//   2      About    320     "About"    "About Quorlex"          9
//   2      Upgrade  332     "Upgrade"  "Upgrade"               10
#pragma once

#include <QWidget>
#include <map>

class QAction;
class QTabBar;
class QToolButton;

enum RibbonCommand : int {
  kOpenCommand = 313,
  kStopCommand = 314,
  kHelpCommand = 319,
  kAboutCommand = 320,
  kUpgradeCommand = 332,
};

class RibbonBar : public QWidget {
  Q_OBJECT

 public:
  explicit RibbonBar(QWidget* parent = nullptr);

  // The action of a command; null for a number the ribbon does not have.
  QAction* Action(int command) const;
  // The button that shows a command.
  QToolButton* Button(int command) const;
  QToolButton* ApplicationButton() const { return app_button_; }
  QTabBar* Categories() const { return categories_; }

 signals:
  void Command(int command);

 private:
  QWidget* BuildPanel(std::initializer_list<int> commands);

  QToolButton* app_button_;
  QTabBar* categories_;
  std::map<int, QAction*> actions_;
  std::map<int, QToolButton*> buttons_;
};
