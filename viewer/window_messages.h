// The numbers of the main window's commands and of the messages it is sent. The
// ribbon's buttons carry the command numbers; the progress bar's range and position
// and a click on an object's label in the tree arrive as the messages. Plain
// constants, so code without Qt can use them too.
#pragma once

// The ribbon's commands.
enum RibbonCommand : int {
  kOpenCommand = 313,
  kStopCommand = 314,
  kSaveRecoveredCommand = 315,
  kExportTableCommand = 316,
  kHelpCommand = 319,
  kAboutCommand = 320,
  kUpgradeCommand = 332,
  kQueryCommand = 333,
  kSearchCommand = 341,  // Search all tables
};

// The messages.
enum WindowMessage : int {
  kProgressPositionMessage = 0x405,  // the progress bar's position
  kProgressRangeMessage = 0x406,     // the progress bar's range, 0 .. upper
  kLoadTableMessage = 0x496,         // a click on an object's label: load it
};
