/*
 * Builds the ribbon from a table of commands: one QAction per entry, keyed by its command number,
 * that re-emits Command with that number. The panels' tool buttons take those actions as default
 * actions, so a button, its shortcut and its tooltip all belong to one action. The application
 * button opens a menu of recent files, which SetRecentFiles rebuilds; each entry emits
 * RecentFileChosen with its path. Action and Button look a command up by number and return null
 * for one the ribbon lacks.
 */
#include "viewer/ui/ribbon_bar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "viewer/ui/pictures.h"

namespace {

// One ribbon command: its number, its Latin-1 label and tooltip, and a picture index handed to
// pictures::RibbonIcon.
struct CommandSpec {
  int command;
  const char* text;
  const char* tooltip;
  int picture;
};

// The panels pick commands by number, so the order here is not the order of the buttons.
constexpr CommandSpec kCommands[] = {
    {kOpenCommand, "Open", "Open database file", pictures::kOpenPicture},
    {kSaveRecoveredCommand, "Save recovered database", "Write what was read to a new database file",
     pictures::kSaveRecoveredPicture},
    {kExportTableCommand, "Export table", "Write the selected table as CSV, JSON or SQL",
     pictures::kExportTablePicture},
    {kStopCommand, "Stop", "Stop running process", pictures::kStopPicture},
    {kQueryCommand, "Query", "Run SQL over what was read (Ctrl+Shift+Q)", pictures::kExportTablePicture},
    {kSearchCommand, "Search all tables", "Find a text or number in every table (Ctrl+Shift+F)",
     pictures::kSearchPicture},
    {kHelpCommand, "Help", "Help for Quorlex", pictures::kHelpPicture},
    {kAboutCommand, "About", "About Quorlex", pictures::kAboutPicture},
    {kUpgradeCommand, "Upgrade", "Upgrade", pictures::kUpgradePicture},
};

// The button's fixed size is 4 pixels larger than its icon in each direction: 46 by 46.
constexpr int kAppButtonSize = 42;
constexpr int kLargePicture = 32;

}  // namespace

RibbonBar::RibbonBar(QWidget* parent)
    : QWidget(parent),
      app_button_(new QToolButton(this)),
      app_menu_(new QMenu(app_button_)),
      categories_(new QTabBar(this)) {
  setObjectName(QStringLiteral("Ribbon"));
  // Without this attribute a plain QWidget does not paint a style-sheet background.
  setAttribute(Qt::WA_StyledBackground, true);
  for (const CommandSpec& entry : kCommands) {
    auto* action = new QAction(pictures::RibbonIcon(entry.picture), QString::fromLatin1(entry.text), this);
    action->setToolTip(QString::fromLatin1(entry.tooltip));
    action->setData(entry.command);
    // The command is captured by value, so each action emits its own number.
    connect(action, &QAction::triggered, this, [this, command = entry.command] { emit Command(command); });
    // emplace keeps the first action if a number appears twice in the table.
    actions_.emplace(entry.command, action);
  }
  // at() throws for a number missing from kCommands, so every command named here and in the panels
  // must be in the table.
  actions_.at(kOpenCommand)->setShortcut(QKeySequence::Open);
  actions_.at(kQueryCommand)->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
  actions_.at(kSearchCommand)->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
  // Search gets a different icon here, replacing the one made from its table entry.
  actions_.at(kSearchCommand)->setIcon(pictures::SearchIcon());

  // The application button: its own picture, no label, no tooltip; a press opens
  // the menu of recent files.
  app_button_->setObjectName(QStringLiteral("ApplicationButton"));
  app_button_->setIcon(QIcon(QString::fromLatin1(pictures::kAppButton)));
  app_button_->setIconSize(QSize(kAppButtonSize, kAppButtonSize));
  app_button_->setFixedSize(kAppButtonSize + 4, kAppButtonSize + 4);
  app_button_->setAutoRaise(true);
  app_button_->setToolTip(QString());
  app_button_->setFocusPolicy(Qt::NoFocus);
  app_button_->setMenu(app_menu_);
  // InstantPopup opens the menu on press; the button has no action of its own.
  app_button_->setPopupMode(QToolButton::InstantPopup);
  // An empty list puts in the one disabled "No recent files" entry.
  SetRecentFiles({});

  categories_->addTab(QStringLiteral("Brinemoor"));
  categories_->setDrawBase(false);
  categories_->setFocusPolicy(Qt::NoFocus);

  auto* top = new QHBoxLayout();
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(4);
  top->addWidget(app_button_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  top->addWidget(categories_, 0, Qt::AlignLeft | Qt::AlignBottom);
  top->addStretch(1);

  auto* category = new QFrame(this);
  category->setObjectName(QStringLiteral("RibbonCategory"));
  auto* panels = new QHBoxLayout(category);
  panels->setContentsMargins(6, 4, 6, 4);
  panels->setSpacing(6);
  // Each panel looks its commands up with at(), so every number listed must be a key of actions_.
  panels->addWidget(BuildPanel({kOpenCommand, kSaveRecoveredCommand, kExportTableCommand, kStopCommand,
                                kQueryCommand, kSearchCommand}));
  auto* separator = new QFrame(category);
  separator->setFrameShape(QFrame::VLine);
  separator->setObjectName(QStringLiteral("RibbonSeparator"));
  panels->addWidget(separator);
  panels->addWidget(BuildPanel({kHelpCommand, kAboutCommand, kUpgradeCommand}));
  auto* end = new QFrame(category);
  end->setFrameShape(QFrame::VLine);
  end->setObjectName(QStringLiteral("RibbonSeparator"));
  panels->addWidget(end);
  // The stretch after the last separator keeps the panels at the left.
  panels->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 0);
  layout->setSpacing(0);
  layout->addLayout(top);
  layout->addWidget(category);
}

QWidget* RibbonBar::BuildPanel(std::initializer_list<int> commands) {
  auto* panel = new QWidget(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  for (int command : commands) {
    auto* button = new QToolButton(panel);
    // The button takes its text, icon, tooltip and enabled state from the action, so disabling the
    // action disables the button too.
    button->setDefaultAction(actions_.at(command));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(kLargePicture, kLargePicture));
    button->setAutoRaise(true);
    button->setMinimumWidth(52);
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    // Each command that a panel shows is recorded here for Button().
    buttons_.emplace(command, button);
  }
  return panel;
}

void RibbonBar::SetRecentFiles(const QStringList& paths) {
  app_menu_->clear();
  if (paths.isEmpty()) {
    app_menu_->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    return;
  }
  for (qsizetype i = 0; i < paths.size(); ++i) {
    // A path may hold '&', which would otherwise mark a mnemonic.
    QString shown = paths[i];
    // For example, "R&D.db" is shown as "R&&D.db", which the menu draws as "R&D.db".
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Entries are numbered from 1, and the "&" makes the number's first digit the entry's
    // mnemonic.
    QAction* action = app_menu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    action->setData(paths[i]);
    // The lambda captures the unescaped path, the same one kept as the action's data.
    connect(action, &QAction::triggered, this, [this, path = paths[i]] { emit RecentFileChosen(path); });
  }
}

// find is used rather than at(), so an unknown number yields null instead of throwing.
QAction* RibbonBar::Action(int command) const {
  const auto it = actions_.find(command);
  return it != actions_.end() ? it->second : nullptr;
}

QToolButton* RibbonBar::Button(int command) const {
  const auto it = buttons_.find(command);
  return it != buttons_.end() ? it->second : nullptr;
}
