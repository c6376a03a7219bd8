#include "format3/sqlite_ver3.h"

void sqlite_ver3::LoadRows(const CString&, uint32_t, int32_t, const char16_t*, int32_t) {}

uint64_t sqlite_ver3::CountTableRows(uint32_t) { return 0; }

sqlite_ver3::RecordOutcome sqlite_ver3::DecodeTableRecord(uint32_t, uint32_t, uint32_t, int32_t,
                                                          int32_t) {
  return RecordOutcome::RecordDone;
}
