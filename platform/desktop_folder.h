// The current user's desktop folder, as the XDG user-dirs convention names it.
#pragma once

#include "platform/cstring.h"

namespace platform {

// $XDG_DESKTOP_DIR, else the DESKTOP entry of ~/.config/user-dirs.dirs, else
// $HOME/Desktop. The folder is created when missing. Empty when no home is known
// or the folder cannot be created.
CString DesktopFolder();

}  // namespace platform
