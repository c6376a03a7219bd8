// What people see of the findings of one operation (a parse, a table load), in
// the window's boxes and on the command line alike.
//
//   finding                      message                                               box
//   PageSizeInvalid              "The Database page_size is invalid"                   window, no icon, "File_Page_Size_Error"
//   HeaderMalformed              "The Database content is not in its appropriate form" window, no icon, "File_Corrupted"
//   BadPageType                  "Error in page size or in file"                       application
//   SchemaBadChild               "The Database content is not in its appropriate form" window, "File_Corrupted"
//   SchemaBadRightMost           "you choose the wrong file please choose again"       window, "File_Format_Not_Supported"
//   SchemaTextWithoutStatement   "Endian descriptor is corrupted or file is corrupted" application
//   SchemaTextDamaged            "File is corrupted"                                   application
//   SchemaCellUnreadable,
//   ReadError                    "Error in reading"                                    application
//   CellAreaCorrupt              "Corruption in file Cell content area"                application
//   TreeCorrupt                  "File is corrupted"                                   application
//   RecordMended,
//   FreeblockChainCorrupt,
//   Logged                       (none: the finding's text goes to the log)
//
// The first finding of a message in an operation shows its box; the repeats go to
// the Output pane and the log only, with where they were met, so a page of damaged
// cells blocks the work once, not once per cell. A finding whose text says what was
// skipped writes that text to the log (the schema walk's findings always did, and
// so do the pages a tree walk or an overflow chain could not read, so that the log
// names every damaged page).
// The two bad-child findings of the schema walk share one box per operation.
#pragma once

#include <string_view>

#include "catalog/findings.h"
#include "platform/cstring.h"

enum class MessageIcon { None, Information, Exclamation, Question };

struct FindingMessage {
  std::u16string_view text;       // empty: no box
  std::u16string_view caption;    // window boxes
  MessageIcon icon = MessageIcon::None;
  bool application = false;       // the application's box ("Quorlex v18.0", exclamation)
  bool log_first = false;         // the first one also writes its text to the log
};

// The message of a finding's kind, as the table above says.
FindingMessage MessageOf(FindingKind kind);

// Findings of the same box group show one box per operation between them.
int BoxGroup(FindingKind kind);

// Where a finding was met, " (page P, offset O)", for the lines that repeat a
// message; empty when the finding names no page.
CString FindingPlace(const Finding& finding);
