/*
 * Maps each finding kind to the text, caption, icon and flags of its message box, folds some kinds
 * into a shared box group, and formats where a finding was met for the lines that repeat a
 * message. MessageOf and BoxGroup are looked up per finding; a kind whose text is empty shows no
 * box.
 */
#include "session/finding_messages.h"

namespace {

constexpr std::u16string_view kContentMalformed = u"The Database content is not in its appropriate form";
constexpr std::u16string_view kFileCorrupted = u"File is corrupted";
constexpr std::u16string_view kReadError = u"Error in reading";

}  // namespace

// SchemaBadRightMost falls into SchemaBadChild's group and SchemaCellUnreadable into ReadError's;
// every other kind is a group of its own, numbered by its enum value.
int BoxGroup(FindingKind kind) {
  if (kind == FindingKind::SchemaBadRightMost) return static_cast<int>(FindingKind::SchemaBadChild);
  if (kind == FindingKind::SchemaCellUnreadable) return static_cast<int>(FindingKind::ReadError);
  return static_cast<int>(kind);
}

FindingMessage MessageOf(FindingKind kind) {
  switch (kind) {
    case FindingKind::PageSizeInvalid:
      return {u"The Database page_size is invalid", u"File_Page_Size_Error", MessageIcon::None};
    case FindingKind::HeaderMalformed:
      return {kContentMalformed, u"File_Corrupted", MessageIcon::None};
    case FindingKind::BadPageType:
      // An application box with log_first left false, so its first occurrence does not also write
      // its text to the log.
      return {u"Error in page size or in file", {}, MessageIcon::Exclamation, true};
    case FindingKind::SchemaBadChild:
      return {kContentMalformed, u"File_Corrupted", MessageIcon::Information, false, true};
    case FindingKind::SchemaBadRightMost:
      return {u"you choose the wrong file please choose again", u"File_Format_Not_Supported",
              MessageIcon::Information, false, true};
    case FindingKind::SchemaTextWithoutStatement:
      return {u"Endian descriptor is corrupted or file is corrupted", {}, MessageIcon::Exclamation,
              true, true};
    case FindingKind::SchemaTextDamaged:
      return {kFileCorrupted, {}, MessageIcon::Exclamation, true, true};
    case FindingKind::SchemaCellUnreadable:
    case FindingKind::ReadError:
      return {kReadError, {}, MessageIcon::Exclamation, true, true};
    case FindingKind::CellAreaCorrupt:
      return {u"Corruption in file Cell content area", {}, MessageIcon::Exclamation, true};
    case FindingKind::TreeCorrupt:
      return {kFileCorrupted, {}, MessageIcon::Exclamation, true, true};
    case FindingKind::RecordMended:
    case FindingKind::FreeblockChainCorrupt:
    case FindingKind::Logged:
      break;
  }
  // RecordMended, FreeblockChainCorrupt and Logged reach this: empty text means no box, and
  // log_first true sends the finding's text to the log.
  return {{}, {}, MessageIcon::None, false, true};
}

CString FindingPlace(const Finding& finding) {
  // Page 0 means the finding names no page. Page 5 with offset 0 gives " (page 5)"; page 5 with
  // offset 12 gives " (page 5, offset 12)".
  if (finding.page == 0) return {};
  CString where = u" (page " + platform::ToDecimalU(finding.page);
  if (finding.offset != 0) where += u", offset " + platform::ToDecimalU(finding.offset);
  return where + u")";
}
