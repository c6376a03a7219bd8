// The per-file settings the probe determines and the session copies at Open.
#pragma once

#include <cstdint>

#include "platform/cstring.h"

struct FileSettings {
  CString DatabasePath;
  uint64_t SignatureOffset = 0;  // where the database (its signature) begins
  int32_t FormatVersion = 0;     // 0 not detected, 1 format 2.1, 2 format 3
  int64_t PageSize = 0;          // 0 unknown
  bool TextIsUtf8 = false;
  bool TextIsUtf16 = false;      // UTF-16 little-endian
  // Show a format 3 database as of the last commit in its write-ahead log
  // (`NAME-wal`); false reads the database file alone.
  bool ReadWriteAheadLog = true;
  // No usable format 3 header was found, but the file's pages read as b-tree pages
  // of `PageSize` bytes: it is read as a format 3 database whose header is lost.
  bool Headerless = false;
};
