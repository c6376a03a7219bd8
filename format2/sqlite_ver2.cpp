#include "format2/sqlite_ver2.h"

void sqlite_ver2::Parse(const CString&) {}

void sqlite_ver2::LoadRows(const CString&, uint32_t, int32_t, const char16_t*, int32_t) {}
