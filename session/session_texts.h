// The program's own texts that both faces show the same way: the application's
// caption and the boxes an open ends with.
#pragma once

#include <string_view>

#include "platform/cstring.h"

// Caption of the application's message boxes and title of its main window.
inline const CString kAppCaption = u"Quorlex v18.0";

// The database file could not be opened (another program holds it, or it is gone).
inline constexpr std::u16string_view kFileLockedText = u"The Database file used in another prog";
inline constexpr std::u16string_view kFileLockedCaption = u"File_LOCKED";
// No page size was confirmed for the file.
inline constexpr std::u16string_view kNoPageSizeText = u"There is an error to open Database file";
inline constexpr std::u16string_view kNoPageSizeCaption = u"Can't be parsed";
// Every open that got as far as a parser ends with it, whatever the parse found.
inline constexpr std::u16string_view kParseDoneText =
    u"Scanning process for selected file has been completed successfully.";
// What an open that met damage says instead: this, then what was met.
inline constexpr std::u16string_view kParseWhat = u"Scanning process for selected file";
