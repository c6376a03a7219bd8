#include "session/database_source.h"

#include <utility>

#include "file_access/page_size_check.h"
#include "file_access/side_files.h"

namespace {

constexpr int32_t kFormat3 = 2;  // FileSettings::FormatVersion of a format 3 file

using platform::ToDecimalU;

// The page size handed to the log reader: the confirmed one when a database can have
// it, else 0 so that the reader takes the database header's.
uint32_t LogCheckPageSize(int64_t page_size) {
  if (page_size < 0 || !IsDatabasePageSize(static_cast<uint64_t>(page_size))) return 0;
  return static_cast<uint32_t>(page_size);
}

// Why the log's valid frames ended before its end, as a clause about the log ("its
// checksums break at frame 3"); empty when every frame checked out.
CString FrameEndClause(const LogReport& report) {
  const CString frame = ToDecimalU(report.first_invalid_frame);
  switch (report.frame_end) {
    case FrameEnd::NotRead:
    case FrameEnd::EndOfFile: return {};
    case FrameEnd::PartialFrame: return u"its frame " + frame + u" is cut short";
    case FrameEnd::PageNumberZero: return u"its frame " + frame + u" names page 0";
    case FrameEnd::SaltMismatch: return u"its frame " + frame + u" is left from an earlier round of the log";
    case FrameEnd::ChecksumMismatch: return u"its checksums break at frame " + frame;
    case FrameEnd::ReadFailed: return u"its frame " + frame + u" cannot be read";
  }
  return {};
}

// Why a log whose header was refused is ignored.
CString RefusalReason(const LogReport& report) {
  switch (report.status) {
    case LogStatus::Empty: return u"it is empty";
    case LogStatus::TooShort: return u"it is shorter than the 32 bytes of a log header";
    case LogStatus::BadMagic: return u"it does not begin as a write-ahead log";
    case LogStatus::BadVersion: return u"its format version is not 3007000";
    case LogStatus::BadPageSize:
      return u"its page size (" + ToDecimalU(report.page_size) + u") is not one a database can have";
    case LogStatus::PageSizeMismatch:
      return u"its pages are of " + ToDecimalU(report.page_size) +
             u" bytes, not the database's: it belongs to another database";
    case LogStatus::HeaderChecksum: return u"its header's checksum does not match the header";
    case LogStatus::Unreadable: return u"it cannot be read";
    case LogStatus::Applied:
    case LogStatus::NothingCommitted:
    case LogStatus::Missing: break;
  }
  return {};
}

// "N frames kept as evidence (...)" for the frames the shown database does not use;
// empty when there are none.
CString EvidenceNote(const LogReport& report, const CString& log_path) {
  const uint64_t total = report.uncommitted_frames + report.superseded_frames + report.unchecked_frames;
  if (total == 0) return {};
  return log_path + u": " + ToDecimalU(total) + u" frames kept as evidence (" +
         ToDecimalU(report.uncommitted_frames) + u" not committed, " +
         ToDecimalU(report.superseded_frames) + u" replaced by later commits, " +
         ToDecimalU(report.unchecked_frames) + u" past the checksums)";
}

// Whole pages of the database, which begins `offset` bytes into a source of `size`
// bytes. A database that would begin at or past the end has none.
int64_t WholePages(uint64_t size, uint64_t offset, int64_t page_size) {
  if (page_size <= 0 || size <= offset) return 0;
  return static_cast<int64_t>((size - offset) / static_cast<uint64_t>(page_size));
}

void AddNote(std::vector<CString>& notes, CString note) {
  if (!note.empty()) notes.push_back(std::move(note));
}

// The encoding byte of the database header (offset 56 of page 1, big-endian 4
// bytes of which only 1 and 2 concern the probe's flags) as the log gives it,
// when the file's own says none.
uint8_t EncodingFromLog(Reader_WithLog& shown, uint64_t signature_offset) {
  constexpr uint64_t kEncodingField = 56;
  uint8_t in_file[4] = {}, in_log[4] = {};
  if (!shown.database_source().ReadAt(signature_offset + kEncodingField, in_file, 4) ||
      !shown.ReadAt(signature_offset + kEncodingField, in_log, 4))
    return 0;
  const bool file_names_none = in_file[0] == 0 && in_file[1] == 0 && in_file[2] == 0 && in_file[3] == 0;
  const bool log_names_one = in_log[0] == 0 && in_log[1] == 0 && in_log[2] == 0 && (in_log[3] == 1 || in_log[3] == 2);
  return file_names_none && log_names_one ? in_log[3] : 0;
}

void ListFrames(const std::vector<LogFrame>& frames, EvidenceKind kind,
                std::vector<EvidencePage>& pages) {
  for (const LogFrame& frame : frames) pages.push_back({kind, frame.frame, frame.data_offset, frame.page});
}

// Applies the log beside the database unless asked not to, and keeps the frames the
// shown database does not use.
void AttachLog(DatabaseSource& opened, const CString& path, uint64_t signature_offset,
               int64_t page_size, bool read_log) {
  const CString log_path = WriteAheadLogPath(path);
  if (!read_log) {
    if (OpenSideFile(log_path) != nullptr)
      opened.notes.push_back(log_path + u" is not read: the database file is shown alone");
    return;
  }
  const int64_t file_pages = WholePages(opened.source->size, signature_offset, page_size);
  DatabaseWithLog with_log =
      OpenWithLog(std::move(opened.source), path, signature_offset, LogCheckPageSize(page_size));
  opened.source = std::move(with_log.source);
  opened.log = with_log.report;
  AddNote(opened.notes, DescribeLog(opened.log, log_path));
  opened.page_count = WholePages(opened.source->size, signature_offset, page_size);
  if (opened.log.status == LogStatus::Applied) {
    // Every page a sound pair holds is in the file or in a committed frame.
    const uint64_t held = static_cast<uint64_t>(file_pages) + opened.log.pages_from_log;
    if (static_cast<uint64_t>(opened.page_count) > held) {
      opened.notes.push_back(log_path + u": its last commit gives the database " +
                             ToDecimalU(opened.log.database_pages) + u" pages, but the files hold " +
                             ToDecimalU(held) + u"; only the first " + ToDecimalU(held) + u" are read");
      opened.page_count = static_cast<int64_t>(held);
    }
  }
  if (with_log.with_log == nullptr) return;
  if (opened.log.status == LogStatus::Applied)
    opened.encoding_from_log = EncodingFromLog(*with_log.with_log, signature_offset);
  const LogStatus status = opened.log.status;
  if (status != LogStatus::Applied && status != LogStatus::NothingCommitted) return;

  const WriteAheadLog& contents = with_log.with_log->log();
  std::vector<EvidencePage>& pages = opened.evidence.pages;
  ListFrames(contents.uncommitted, EvidenceKind::UncommittedFrame, pages);
  ListFrames(contents.superseded, EvidenceKind::SupersededFrame, pages);
  ListFrames(contents.unchecked, EvidenceKind::UncheckedFrame, pages);
  // The file's own version of each page a committed frame replaces: the oldest
  // version of the page there is, with the rows the log's transactions deleted.
  if (status == LogStatus::Applied && page_size > 0 && opened.log.page_size == page_size) {
    for (const LogFrame& frame : contents.committed) {
      if (frame.page > static_cast<uint64_t>(file_pages)) break;  // sorted by page
      pages.push_back({EvidenceKind::FilePageUnderLog, frame.page,
                       signature_offset + (frame.page - 1) * static_cast<uint64_t>(page_size), frame.page});
      opened.evidence.database_file = &with_log.with_log->database_source();
    }
  }
  if (pages.empty()) return;
  opened.evidence.log = &with_log.with_log->log_source();
  opened.evidence.log_page_size = opened.log.page_size;
  AddNote(opened.notes, EvidenceNote(opened.log, log_path));
}

// Notes the journal beside the database and keeps its page images. The database is
// never rolled back: it is shown as its file has it.
void NoteJournal(DatabaseSource& opened, const CString& path, int64_t page_size) {
  OpenedJournal journal = OpenRollbackJournal(path, LogCheckPageSize(page_size));
  opened.journal = journal.journal.report;
  AddNote(opened.notes, DescribeJournal(opened.journal, RollbackJournalPath(path)));
  if (opened.journal.status != JournalStatus::Read || journal.journal.pages.empty()) return;
  uint64_t record = 0;
  for (const JournalPage& page : journal.journal.pages)
    opened.evidence.pages.push_back({EvidenceKind::JournalPage, ++record, page.data_offset, page.page});
  opened.evidence.journal = std::move(journal.source);
  opened.evidence.journal_page_size = opened.journal.page_size;
}

}  // namespace

CString DescribeLog(const LogReport& report, const CString& log_path) {
  const CString clause = FrameEndClause(report);
  switch (report.status) {
    case LogStatus::Missing: return {};
    case LogStatus::Applied: {
      CString note = ToDecimalU(report.frames_applied) + u" frames of " + log_path +
                     u" applied (last commit at frame " + ToDecimalU(report.last_commit_frame) + u")";
      if (!clause.empty()) note += u"; " + clause;
      return note;
    }
    case LogStatus::NothingCommitted:
      if (!clause.empty()) return log_path + u" is ignored: " + clause + u" before any commit";
      if (report.frames_in_file == 0) return log_path + u" is ignored: it holds no frames";
      return log_path + u" is ignored: it holds no committed transaction";
    default: return log_path + u" is ignored: " + RefusalReason(report);
  }
}

CString DescribeJournal(const JournalReport& report, const CString& journal_path) {
  switch (report.status) {
    case JournalStatus::Missing: return {};
    case JournalStatus::Read: {
      if (report.valid_records == 0)
        return journal_path + u" is left from an interrupted write, but none of its pages checks out";
      CString note = journal_path + u" holds " + ToDecimalU(report.valid_records) +
                     u" pages from before an interrupted write";
      if (report.page_size_differs) note += u" (pages of " + ToDecimalU(report.page_size) + u" bytes)";
      return note + u"; the database is shown as its file has it";
    }
    case JournalStatus::Empty: return journal_path + u" is empty: no write was interrupted";
    case JournalStatus::HeaderWiped:
      return journal_path + u" is left from a write that completed (its header is cleared) and is not used";
    case JournalStatus::TooShort: return journal_path + u" is ignored: it is shorter than a journal header";
    case JournalStatus::BadMagic: return journal_path + u" is ignored: it does not begin as a rollback journal";
    case JournalStatus::BadSectorSize:
      return journal_path + u" is ignored: its sector size is not one a journal can have";
    case JournalStatus::BadPageSize:
      return journal_path + u" is ignored: its page size is not one a database can have";
    case JournalStatus::Unreadable: return journal_path + u" is ignored: it cannot be read";
  }
  return {};
}

DatabaseSource OpenDatabaseSource(const CString& path, int32_t format_version,
                                  uint64_t signature_offset, int64_t page_size, bool read_log) {
  return OpenDatabaseSource(OpenReader(path), path, format_version, signature_offset, page_size,
                            read_log);
}

DatabaseSource OpenDatabaseSource(std::unique_ptr<Reader> source, const CString& path,
                                  int32_t format_version, uint64_t signature_offset,
                                  int64_t page_size, bool read_log) {
  DatabaseSource opened;
  opened.source = std::move(source);
  if (!opened.source) return opened;
  opened.page_count = WholePages(opened.source->size, signature_offset, page_size);
  if (format_version != kFormat3) return opened;
  AttachLog(opened, path, signature_offset, page_size, read_log);
  NoteJournal(opened, path, page_size);
  return opened;
}

DatabaseSource OpenDatabaseSource(const FileSettings& settings) {
  return OpenDatabaseSource(settings.DatabasePath, settings.FormatVersion, settings.SignatureOffset,
                            settings.PageSize, settings.ReadWriteAheadLog);
}

std::vector<PageImage> PageImagesOf(const SideFileEvidence& evidence) {
  std::vector<PageImage> images;
  images.reserve(evidence.pages.size());
  for (const EvidencePage& page : evidence.pages) {
    PageImage image;
    const bool journal = page.kind == EvidenceKind::JournalPage;
    const bool file = page.kind == EvidenceKind::FilePageUnderLog;
    image.source = journal ? RowSource::RollbackJournal : file ? RowSource::FileUnderLog : RowSource::LogFrame;
    image.older = journal || file || page.kind == EvidenceKind::SupersededFrame;
    image.number = journal ? page.page : page.number;
    image.page = page.page;
    image.file = evidence.SourceOf(page);
    image.offset = page.data_offset;
    image.size = evidence.PageSizeOf(page);
    images.push_back(image);
  }
  return images;
}
