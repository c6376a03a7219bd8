#include "format3/sqlite_ver3.h"

void sqlite_ver3::Parse(const CString&) {}
