#include "format3/sqlite_ver3.h"

#include "format3/database_header.h"
#include "format3/page_header_scan.h"
#include "format3/schema_discovery.h"
#include "format3/schema_report.h"

namespace {

constexpr std::u16string_view kPageSizeMessage = u"The Database page_size is invalid";
constexpr std::u16string_view kPageSizeCaption = u"File_Page_Size_Error";
constexpr std::u16string_view kMalformedMessage = u"The Database content is not in its appropriate form";
constexpr std::u16string_view kMalformedCaption = u"File_Corrupted";

void ShowHeaderMessage(Host& host, std::u16string_view text, std::u16string_view caption) {
  host.ShowMessage({CString(text), CString(caption), MessageIcon::None, MessageButtons::Ok, false});
}

}  // namespace

// Header checks, page geometry and the page-header scan, then the schema walk and
// the report to the tree. A check that fails ends the parse with its message before
// anything is recorded; once the schema is searched, whatever was found is reported.
void sqlite_ver3::Parse(const CString&) {
  if (main_window == nullptr) return;
  Host& host = *main_window;
  Reader* source = host.ByteSource();
  if (source == nullptr) return;
  SessionState& session = host.Session();
  load_row_counter = 0;

  DatabaseHeader header;
  header.Read(*source, session.SignatureOffset);
  PageGeometry geometry;
  uint64_t trailing_bytes = 0;
  switch (CheckGeometry(header, session.PageSize, session.SignatureOffset, source->size, geometry,
                        trailing_bytes)) {
    case GeometryVerdict::PageSizeInvalid:
      return ShowHeaderMessage(host, kPageSizeMessage, kPageSizeCaption);
    case GeometryVerdict::ContentMalformed:
      return ShowHeaderMessage(host, kMalformedMessage, kMalformedCaption);
    case GeometryVerdict::Usable:
      break;
  }
  if (session.PageCount > 0 && static_cast<uint64_t>(session.PageCount) < geometry.page_count)
    geometry.page_count = static_cast<uint64_t>(session.PageCount);
  geometry_ = geometry;
  if (trailing_bytes != 0) {
    host.AppendLogLine(u"The last " + platform::ToDecimalU(trailing_bytes) +
                       u" bytes of the file do not fill a page and are not read");
  }

  // The confirmed encoding wins over the header's; the dialog has no choice for
  // big-endian UTF-16, which only the header can declare.
  uint8_t encoding = header.TextEncoding();
  if (TextIsUtf8) encoding = 1;
  if (TextIsUtf16) encoding = 2;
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
      host.AppendLogLine(u"The database header names no known text encoding (" +
                         platform::ToDecimalU(encoding) + u"); the schema is not searched");
      return ReportSchemaToTree(*this, host);
  }

  const bool utf8 = branch == TextBranch::Utf8;
  if (utf8) host.SetProgressRange(ProgressRangeOfScan(geometry_));
  host.AppendLogLine(utf8 ? u"File page_header is reading" : u"Reading File page header ");
  ScanPageHeaders(*source, geometry_, host, utf8, page_headers);
  if (utf8) host.AppendLogLine(u"Searching File DDL ");
  SchemaDiscovery(*this, host, *source, geometry_, branch).Run();
  ReportSchemaToTree(*this, host);
}
