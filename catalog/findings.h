// Findings: the damage a reader met, as data.
//
// A reader records each finding the moment it meets it and goes on (or ends the
// page, the record or the operation, as the finding's kind says). It says where
// (page, offset within the page) and what was skipped; the viewer side decides what
// people see of it (a message box, a line in the Output pane and the log).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/cstring.h"

enum class FindingKind : uint8_t {
  // The header's page size cannot be used; the parse ends.
  PageSizeInvalid,
  // The header's fields contradict the file; the parse ends.
  HeaderMalformed,
  // A page whose type byte is no b-tree page type.
  BadPageType,
  // A child pointer of the schema tree that names no page of the file.
  SchemaBadChild,
  // Page 1's right-most pointer names no page of the file.
  SchemaBadRightMost,
  // A schema text in which no CREATE statement was found.
  SchemaTextWithoutStatement,
  // A schema text whose statement could not be analysed (cut short, a view without AS).
  SchemaTextDamaged,
  // A schema cell that could not be read.
  SchemaCellUnreadable,
  // A record's overflow page number names no page: the record is abandoned.
  CellAreaCorrupt,
  // A read that failed or an overflow chain that loops: the page is abandoned.
  ReadError,
  // A child page of a table tree that cannot be followed (0, beyond the file, read
  // already, too deep).
  TreeCorrupt,
  // A record of a live tree whose header disagrees with its cell: read as the
  // consistent reading that fits the cell, its guessed values marked uncertain, or
  // given back incomplete. The page was read; its rows are not sure.
  RecordMended,
  // A leaf's freeblock chain that leads into a live cell or out of the page's free
  // space: the cells were read whole, the chain only as far as it was sound.
  FreeblockChainCorrupt,
  // Damage that only goes to the log (the finding's text says what).
  Logged,
};

struct Finding {
  FindingKind kind = FindingKind::Logged;
  uint64_t page = 0;    // 0 when the finding concerns no one page
  uint64_t offset = 0;  // within the page
  // What was skipped, as the log says it; empty when only the kind's message is shown.
  CString skipped;
};
