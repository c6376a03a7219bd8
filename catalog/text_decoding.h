// Display texts of stored UTF-8 values.
#pragma once

#include <string_view>

#include "platform/cstring.h"

// The text up to its first zero byte, decoded as UTF-8 when it holds at least one
// valid multi-byte sequence, else as the ANSI code page (Windows-1252), so text
// stored in a legacy single-byte encoding shows its characters rather than U+FFFD.
CString Utf8ToDisplayText(std::string_view bytes);
// Same, appended to `out`.
void AppendUtf8ToDisplayText(std::string_view bytes, CString& out);
