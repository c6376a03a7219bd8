#include "format3/sqlite_ver3.h"

#include "format3/database_header.h"
#include "format3/header_checks.h"
#include "format3/page_header_scan.h"
#include "format3/record_text_encoding.h"
#include "format3/recovery_scan.h"
#include "format3/schema_discovery.h"

namespace {

// By the header's encoding numbers, from 1.
constexpr const char16_t* kEncodingNames[] = {u"UTF-8", u"UTF-16 little-endian", u"UTF-16 big-endian"};

// The encoding the header of the side files' copy of page 1 declares; 0 with no
// such copy, or one whose header is not a database header.
uint8_t EncodingOfImageOfPageOne(std::span<const PageImage> images, uint64_t page_size) {
  const PageImage* image = ImageOfPageOne(images, page_size);
  DatabaseHeader header;
  if (image == nullptr || !header.Read(*image->file, image->offset) || !header.SignatureMatches()) return 0;
  const uint8_t encoding = header.TextEncodingField();
  return encoding >= 1 && encoding <= 3 ? encoding : 0;
}

}  // namespace

// Header checks, page geometry and the page-header scan, then the schema walk. A
// check that fails ends the parse with its finding before anything is recorded;
// once the schema is searched, whatever was found is kept.
ParseOutcome sqlite_ver3::Parse(ReadContext& context) {
  Reader& source = context.source;
  ReadMonitor& monitor = context.monitor;
  claims_ = TreeClaims();
  index_roots.clear();

  // A lost header is not read at all: its bytes, whatever they are now, say nothing.
  DatabaseHeader header;
  if (!headerless_ && !header.Read(source, context.signature_offset)) {
    monitor.Report(HeaderUnreadable(FindingKind::ReadError, context.signature_offset,
                                    u"the file is not read"));
    return ParseOutcome::Rejected;
  }
  PageGeometry geometry;
  uint64_t trailing_bytes = 0;
  switch (CheckGeometry(header, context.page_size, context.signature_offset, source.size, geometry,
                        trailing_bytes, headerless_)) {
    case GeometryVerdict::PageSizeInvalid:
      monitor.Report({FindingKind::PageSizeInvalid, 1, 16, {}});
      return ParseOutcome::Rejected;
    case GeometryVerdict::ContentMalformed:
      monitor.Report({FindingKind::HeaderMalformed, 1, 0, {}});
      return ParseOutcome::Rejected;
    case GeometryVerdict::Usable:
      break;
  }
  if (context.page_count > 0 && static_cast<uint64_t>(context.page_count) < geometry.page_count)
    geometry.page_count = static_cast<uint64_t>(context.page_count);
  geometry_ = geometry;
  if (headerless_) {
    monitor.Report({FindingKind::TreeCorrupt, 1, 0,
                    u"Page 1: the database header is lost; the file is read as a database of " +
                        platform::ToDecimalU(geometry.page_size) +
                        u"-byte pages, as its pages agree, with nothing taken from the header"});
  } else if (header.PageSizeField() != geometry.page_size) {
    monitor.Report({FindingKind::Logged, 1, 16,
                    u"The header's page size field says " + platform::ToDecimalU(header.PageSizeField()) +
                        u"; pages of " + platform::ToDecimalU(geometry.page_size) +
                        u" bytes are read, the size confirmed for the file"});
  }
  if (!headerless_ && header.PageCountIsDeclaredValid() && header.PageCountField() != 0 &&
      header.PageCountField() != geometry.page_count) {
    monitor.Report({FindingKind::Logged, 1, 28,
                    u"The header counts " + platform::ToDecimalU(header.PageCountField()) +
                        u" pages; the file holds " + platform::ToDecimalU(geometry.page_count) +
                        u" whole pages, which are read"});
  }
  if (trailing_bytes != 0) {
    monitor.Report({FindingKind::Logged, 0, 0,
                    u"The last " + platform::ToDecimalU(trailing_bytes) +
                        u" bytes of the file do not fill a page and are not read"});
  }

  // The confirmed encoding wins over the header's; the dialog has no choice for
  // big-endian UTF-16, which only the header can declare.
  uint8_t encoding = header.TextEncodingField();
  if (TextIsUtf8) encoding = 1;
  if (TextIsUtf16) encoding = 2;
  if (headerless_ && encoding == 0) {
    // A side file's copy of page 1 still has the header; else the schema texts, if
    // page 1 still holds them; else the texts of the rows. A database whose texts
    // say nothing is most likely UTF-8.
    encoding = EncodingOfImageOfPageOne(context.page_images, geometry_.page_size);
    if (encoding == 0) encoding = EncodingOfSchemaTexts(source, geometry_);
    if (encoding == 0) {
      encoding = EncodingOfRecordTexts(source, geometry_);
      if (encoding != 0)
        monitor.Report({FindingKind::Logged, 1, 56,
                        u"No schema text tells the text encoding; the rows' texts read as " +
                            CString(kEncodingNames[encoding - 1]) + u", which is used"});
    }
    if (encoding == 0) encoding = 1;
    if (encoding == 1) TextIsUtf8 = true;
  }
  if (encoding < 1 || encoding > 3) {
    if (const uint8_t found = EncodingOfSchemaTexts(source, geometry_); found != 0) {
      monitor.Report({FindingKind::Logged, 1, 56,
                      u"The database header names no known text encoding (" +
                          platform::ToDecimalU(encoding) + u"); the schema texts read as " +
                          kEncodingNames[found - 1] + u", which is used"});
      encoding = found;
      // As the header's own choice would have been confirmed, for the rows walk.
      if (found == 1) TextIsUtf8 = true;
    }
  }
  TextBranch branch = TextBranch::Utf8;
  switch (encoding) {
    case 1: branch = TextBranch::Utf8; break;
    case 2:
      branch = TextBranch::Utf16LittleEndian;
      TextIsUtf16 = true;  // the header's choice, for the readers of the wide lists
      break;
    case 3:
      branch = TextBranch::Utf16BigEndian;
      TextIsUtf16BigEndian = true;
      break;
    default:
      monitor.Report({FindingKind::Logged, 1, 56,
                      u"The database header names no known text encoding (" +
                          platform::ToDecimalU(encoding) + u"); the schema is not searched"});
      return ParseOutcome::Read;
  }
  catalog.encoding = text_encoding();

  const bool utf8 = branch == TextBranch::Utf8;
  if (utf8) monitor.SetProgressRange(ProgressRangeOfScan(geometry_));
  monitor.Note(utf8 ? u"File page_header is reading" : u"Reading File page header ");
  ScanPageHeaders(source, geometry_, monitor, utf8, page_headers);
  CheckReservedBytes(source, monitor);
  if (utf8) monitor.Note(u"Searching File DDL ");
  SchemaDiscovery(*this, monitor, source, geometry_, branch, context.page_images).Run();
  claims_.Build(source, geometry_, page_headers, catalog, index_roots, header, text_encoding(), monitor);
  return ParseOutcome::Read;
}

void sqlite_ver3::ScanForRecoverable(ReadContext& context) {
  recovered_.reset();
  if (geometry_.page_size == 0 || page_headers.empty()) return;
  context.monitor.Note(u"Searching the file for rows outside the live tables");
  recovered_ = RecoveryScan(*this, context.source, context.monitor, context.page_images, context.shared_source).Run();
}

// Cells that run into the area the header reserves at the end of every page say the
// reserved count was damaged: the end of the furthest cell is where the usable area
// ends.
void sqlite_ver3::CheckReservedBytes(Reader& source, ReadMonitor& monitor) {
  const uint64_t furthest = FurthestCellEnd(source, geometry_, page_headers);
  if (furthest <= geometry_.usable_size || furthest > geometry_.page_size) return;
  monitor.Report({FindingKind::Logged, 1, 20,
                  u"Cells run to byte " + platform::ToDecimalU(furthest) + u" of their pages, into the " +
                      platform::ToDecimalU(geometry_.page_size - geometry_.usable_size) +
                      u" bytes the header reserves at the end of every page; " +
                      platform::ToDecimalU(geometry_.page_size - furthest) +
                      u" reserved bytes, as the pages agree, are assumed"});
  geometry_.usable_size = furthest;
}
